// State restores through the built LV2 bundle while it processes, as a host that reloads a
// session during playback does, and as JUCE's LV2 host does on every prepare (it builds a
// new plug-in instance and restores the state into it) while the plug-in's own threads,
// its parameter timer among them, keep running. No crash, no sanitizer report, and the
// last state restored is the one in force.
#include "HostFixture.h"

using namespace tarvo::hosttest;

TEST (StateRestore, RepeatedRestoresWhileProcessingThroughTheLv2)
{
    ScratchHome scratch;
    const auto r = scratch.renderWith (Format::lv2, { "--set", "tubeDrive=73", "--set", "dryWet=60", "--set", "hysteresis=7",
                                                      "--state-cycles", "32", "--block", "256" });
    ASSERT_TRUE (r.ok()) << r.describe();
    EXPECT_NE (r.out.find ("state_cycles=32"), std::string::npos) << r.out;
    for (const char* report : { "ThreadSanitizer", "AddressSanitizer", "runtime error" })
        EXPECT_EQ (r.err.find (report), std::string::npos) << r.err.substr (0, 4000);
}
