/*
 * Checks what a host or an editor can learn from a processor without playing audio: the channel
 * layouts it accepts, its fixed description, its tail length and the state it has at construction,
 * while an editor exists and after destruction. Each test builds its own processor and reads the
 * public methods next to the members behind them. Only the window state from sessionUi() passes
 * from one instance to another, so the test that changes it also resets it.
 */
#include "editor/SessionUi.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// An empty optional adds no bus at all, while Set::disabled() adds a bus without channels. The
// table below needs both forms, because a layout query has to reject each of them.
juce::AudioProcessor::BusesLayout makeLayout (std::optional<Set> in, std::optional<Set> out)
{
    juce::AudioProcessor::BusesLayout l;
    if (in)
        l.inputBuses.add (*in);
    if (out)
        l.outputBuses.add (*out);
    return l;
}
} // namespace

TEST (HostProperties, AcceptsMonoAndStereoButNeverFoldsStereoToMono)
{
    struct Case { std::optional<Set> in, out; bool ok; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { std::nullopt, Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::stereo(), std::nullopt, false },
        { Set::stereo(), Set::quadraphonic(), false },
    };
    VantrelProcessor proc;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in ? c.in->getDescription() : juce::String ("none")) + " -> "
                      + (c.out ? c.out->getDescription() : juce::String ("none")));
        EXPECT_EQ (proc.isBusesLayoutSupported (makeLayout (c.in, c.out)), c.ok);
    }
}

TEST (HostProperties, DescribesAStereoEffectWithoutMidiOrPrograms)
{
    VantrelProcessor proc;
    EXPECT_EQ (proc.getName(), "Tarvo Vantrel");
    EXPECT_TRUE (proc.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (proc.acceptsMidi());
    EXPECT_FALSE (proc.producesMidi());
    EXPECT_FALSE (proc.isMidiEffect());
    EXPECT_TRUE (proc.hasEditor());

    // The checks below dereference getBus(), so a missing bus has to end the test here.
    ASSERT_EQ (proc.getBusCount (true), 1);
    ASSERT_EQ (proc.getBusCount (false), 1);
    EXPECT_EQ (proc.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (proc.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (proc.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (proc.getBus (false, 0)->getDefaultLayout(), Set::stereo());

    EXPECT_EQ (proc.getNumPrograms(), 1);
    EXPECT_EQ (proc.getCurrentProgram(), 0);
    // Index 3 lies outside the single program. The call must leave the current index at 0, and
    // renaming program 0 must not stick.
    proc.setCurrentProgram (3);
    proc.changeProgramName (0, "Renamed");
    EXPECT_EQ (proc.getCurrentProgram(), 0);
    EXPECT_EQ (proc.getProgramName (0), "");
    EXPECT_EQ (proc.getProgramName (5), "");

    EXPECT_EQ (proc.getBypassParameter(), proc.apvts.getParameter ("bypass"));
}

TEST (HostProperties, TailFollowsTheOversamplerLatencyOnceTheRateIsKnown)
{
    VantrelProcessor proc;
    proc.oversamplerLatency = 48.0;
    EXPECT_DOUBLE_EQ (proc.getTailLengthSeconds(), 0.01); // no sample rate yet

    // Sets the rate without a prepare, so the latency of 48 samples written above survives: 48 /
    // 48000 is 1 ms, plus the fixed 5 ms gives 6 ms.
    proc.setRateAndBufferSizeDetails (48000.0, 256);
    EXPECT_DOUBLE_EQ (proc.getTailLengthSeconds(), 48.0 / 48000.0 + 0.005);

    proc.prepareToPlay (48000.0, 256);
    proc.releaseResources();
    // Only the fixed 5 ms remains, as the formula gives for a latency of 0. The 10 ms used without
    // a rate does not come back.
    EXPECT_DOUBLE_EQ (proc.getTailLengthSeconds(), 0.005);
}

TEST (HostProperties, EditorAnnouncesItselfWhileItExists)
{
    VantrelProcessor proc;
    EXPECT_FALSE (proc.editorOpen);
    {
        // The inner scope destroys the editor before the last check, while the processor it
        // belongs to is still alive.
        std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (proc.editorOpen);
    }
    EXPECT_FALSE (proc.editorOpen);
}

TEST (ProcessorLifecycle, UnpreparedInstanceStandsInWithSafeHostValues)
{
    VantrelProcessor proc;
    EXPECT_EQ (proc.maxBlockSize, 512);
    EXPECT_DOUBLE_EQ (proc.osSampleRate, 44100.0);
    EXPECT_EQ (proc.rateClass, 2);
    EXPECT_EQ (proc.maxOsOrder, 2);
    EXPECT_EQ (proc.reportedLatency.load(), proc.getLatencySamples()); // what the first prepare will report
    EXPECT_EQ (proc.effectiveModel[0], -1);
    EXPECT_EQ (proc.effectiveModel[1], -1);
    EXPECT_EQ (proc.lastPlayPosition, -1);
    EXPECT_TRUE (proc.aliveFlag->load());
}

TEST (ProcessorLifecycle, AliveTokenOutlivesTheInstanceAndTurnsFalse)
{
    std::shared_ptr<std::atomic<bool>> token;
    {
        VantrelProcessor proc;
        // Copies the shared pointer, not the flag, so the value can still be read once the
        // processor is gone.
        token = proc.aliveFlag;
        EXPECT_TRUE (token->load());
    }
    EXPECT_FALSE (token->load());
}

TEST (ProcessorLifecycle, NewInstancesTakeTheWindowStateLastStoredByAnEditor)
{
    auto& ui = brui::sessionUi();
    {
        VantrelProcessor before;
        EXPECT_EQ (before.editorScale.load(), 100);
        EXPECT_FALSE (before.row2Expanded.load());
    }
    ui.editorScale = 125;
    ui.row2Expanded = true;
    ui.saved = true;
    VantrelProcessor after;
    EXPECT_EQ (after.editorScale.load(), 125);
    EXPECT_TRUE (after.row2Expanded.load());
    EXPECT_FALSE (after.helpMode.load()); // only the window state is copied
    // A processor built later in the same run would otherwise start at 125 and expanded. The
    // checks above are EXPECTs, so a failed one still reaches this reset.
    ui.saved = false;
    ui.editorScale = 100;
    ui.row2Expanded = false;
}
