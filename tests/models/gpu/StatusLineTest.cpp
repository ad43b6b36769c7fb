// The GPU status line's figures that need no device: the underrun rise across an engine
// rebuild and the names of the paths a stage ran on.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::String valueOf (const juce::String& line, const juce::String& key)
{
    return line.fromFirstOccurrenceOf (" " + key + "=", false, false).upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

TEST (GpuStatusLine, UnderrunRiseIsNeverNegativeWhenRebuiltEnginesCountFromZero)
{
    VantrelProcessor proc;
    auto& snap = proc.gpuDiagSnapshot;

    // What gpuTick leaves from the engines' counters, line by line.
    struct Step { int engineTotal; const char* rise; };
    const Step steps[] = {
        { 7, "7" },
        { 9, "2" },
        { 9, "0" },
        { 1, "1" }, // the engines were rebuilt and have had one underrun since
        { 1, "0" },
        { 4, "3" },
    };
    for (const auto& step : steps)
    {
        snap.underrunTotal = step.engineTotal;
        const auto line = proc.gpuStatusLine();
        EXPECT_EQ (valueOf (line, "dUnder"), step.rise) << line;
    }
}

TEST (GpuStatusLine, EnginePathsNameWhatTheStagesRanOn)
{
    VantrelProcessor proc;
    const struct { int path; const char* name; } cases[] = { { 0, "-" }, { 1, "CPU" }, { 2, "OpenCL" } };
    for (const auto& c : cases)
    {
        proc.gpuDiagSnapshot.tubeEnginePath.store (c.path);
        proc.gpuDiagSnapshot.transEnginePath.store (c.path);
        const auto line = proc.gpuStatusLine();
        EXPECT_EQ (valueOf (line, "engTube"), c.name) << line;
        EXPECT_EQ (valueOf (line, "engTrans"), c.name) << line;
        EXPECT_FALSE (line.contains ("Metal")) << line;
    }
}
