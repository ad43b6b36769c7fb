# Read by ctest after the discovered host tests are defined. The Standalone test drives a real
# window on a bare X server and checks its size after an animated resize; with other tests
# loading every core, the server's late size reports leave the window a few pixels short, so
# it runs while nothing else does.
set_tests_properties([==[host.StandaloneWindow.OpensExpandsOpensTheMenuSwitchesABypassAndQuits]==]
                     PROPERTIES RUN_SERIAL TRUE)
