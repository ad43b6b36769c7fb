# Read by ctest after the discovered host tests are defined. The Standalone test and the
# jalv.gtk3 session drive real windows and check their sizes after animated resizes; with
# other tests loading every core, the X server's late size reports leave a window a few
# pixels short and the animations stall, so they run while nothing else does.
set_tests_properties([==[host.StandaloneWindow.OpensExpandsOpensTheMenuSwitchesABypassAndQuits]==]
                     [==[host.JalvWindow.FollowsEverySizeCarriesASessionAndEndsCleanlyOverTheSaveDialog]==]
                     PROPERTIES RUN_SERIAL TRUE)
