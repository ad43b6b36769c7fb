// State restores through the built LV2 bundle while it processes, as a host that reloads a
// session during playback does, and as JUCE's LV2 host does on every prepare (it builds a
// new plug-in instance and restores the state into it) while the plug-in's own threads,
// its parameter timer among them, keep running. No crash, no sanitizer report, and the
// last state restored is the one in force.
#include "HostFixture.h"

#include <cmath>
#include <map>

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

// A host (and a validator) may leave a switch or a choice between its steps, say 0.13 on an
// Off switch. The session stores the step; after a restore the host must read back that
// step's value, not whatever it had set before or since. The changes in between stay on the
// stored step (0.13 -> 0.31 on an Off switch), so the restore moves no plain value: the
// normalised one must still come back to the step.
class RestoredValueTest : public ::testing::TestWithParam<Format>
{
};

TEST_P (RestoredValueTest, SwitchesAndChoicesReadBackTheStoredStep)
{
    struct Row
    {
        const char* id;
        double offStep, changed;
        int choices;
    };
    const Row rows[] = {
        { "invertPolarity", 0.13, 0.31, 2 }, { "deltaMonitor", 0.45, 0.05, 2 }, { "hpfTight", 0.6, 0.93, 2 },
        { "clipperPos", 0.87, 0.52, 2 },     { "tubeBypass", 0.71, 0.96, 2 },  { "oversample", 0.3, 0.6, 3 },
        { "lpfScale", 0.8, 0.9, 3 },         { "hystSubLPF", 0.2, 0.1, 3 },
    };

    ScratchHome scratch;
    const auto stateFile = scratch.file ("state.bin");
    std::vector<std::string> args;
    for (const auto& r : rows)
        args.insert (args.end(), { "--set-norm", std::string (r.id) + "=" + std::to_string (r.offStep) });
    args.insert (args.end(), { "--save-state", stateFile });
    for (const auto& r : rows)
        args.insert (args.end(), { "--set-norm", std::string (r.id) + "=" + std::to_string (r.changed) });
    args.insert (args.end(), { "--load-state", stateFile, "--info" });

    const auto result = scratch.renderWith (GetParam(), args);
    ASSERT_TRUE (result.ok()) << result.describe();

    std::map<std::string, double> readBack;
    for (const auto& record : parseRecords (result.out))
        if (record.kind == "param")
            readBack[record.get ("id")] = std::stod (record.get ("value"));

    for (const auto& r : rows)
    {
        const double steps = r.choices - 1;
        const double stored = std::round (r.offStep * steps) / steps;
        ASSERT_EQ (readBack.count (r.id), 1u) << r.id;
        EXPECT_NEAR (readBack[r.id], stored, 1.0e-6) << r.id << " set to " << r.offStep;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, RestoredValueTest, ::testing::Values (Format::vst3, Format::lv2), formatParamName);
