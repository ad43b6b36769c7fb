// Hosts may read the latency before they prepare the plug-in (JUCE's VST3 host reads it while
// activating and hears of a later change only on its own message thread): an unprepared
// instance must already report what its first prepare will.

#include "../dsp/ChainTestSupport.h"

using namespace tarvo::test;

TEST (LatencyBeforePrepare, NewInstanceReportsWhatItsFirstPrepareWill)
{
    Chain ch;
    const int expected = expectedReportedLatency (1, 512); // the default is 2x
    ASSERT_GT (expected, 0);
    EXPECT_EQ (ch.proc.getLatencySamples(), expected);
    EXPECT_EQ (ch.proc.reportedLatency.load(), expected);

    ch.proc.prepareToPlay (48000.0, 256);
    EXPECT_EQ (ch.proc.getLatencySamples(), expected) << "the prepare must agree";
    ch.proc.releaseResources();
}

TEST (LatencyBeforePrepare, OversamplingChangedBeforePrepareIsReportedAtOnce)
{
    // As a host restoring a session before it activates the plug-in would do.
    const struct { float order; int expected; } cases[] = {
        { 0.0f, 0 }, { 2.0f, expectedReportedLatency (2, 512) }, { 1.0f, expectedReportedLatency (1, 512) },
    };
    Chain ch;
    auto* oversample = ch.proc.apvts.getParameter ("oversample");
    ASSERT_NE (oversample, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        oversample->setValueNotifyingHost (oversample->convertTo0to1 (c.order));
        EXPECT_EQ (ch.proc.getLatencySamples(), c.expected);

        Chain prepared;
        prepared.proc.apvts.getParameter ("oversample")->setValueNotifyingHost (oversample->convertTo0to1 (c.order));
        prepared.proc.prepareToPlay (44100.0, 128);
        EXPECT_EQ (prepared.proc.getLatencySamples(), c.expected) << "what the prepare reports";
        prepared.proc.releaseResources();
    }
}
