#include "ChainTestSupport.h"
#include "diagnostics/DiagLogger.h"
#include "support/ScratchFolder.h"

using namespace tarvo::test;

TEST (PrepareAndLatency, EveryRateAndBlockSizeBuildsTheChainAndReportsOneLatencyFor2xAnd4x)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int blocks[] = { 1, 333, 4096 };
    for (double rate : rates)
        for (int block : blocks)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            Chain ch;
            const int expected = expectedReportedLatency (1, block);
            for (int order = 0; order <= 2; ++order)
            {
                ch.prepare (rate, block, order);
                auto& p = ch.proc;
                for (size_t o = 0; o < 3; ++o)
                {
                    EXPECT_NE (p.chainFloat.oversamplers[o], nullptr);
                    EXPECT_NE (p.chainDouble.oversamplers[o], nullptr);
                }
                EXPECT_EQ (p.osOrder, order);
                EXPECT_EQ (p.getLatencySamples(), order == 0 ? 0 : expected);
                EXPECT_EQ (p.reportedLatency.load(), p.getLatencySamples());
                EXPECT_EQ (p.osSampleRate, rate * (1 << order));
                EXPECT_EQ (p.rateClass, rate >= 176400.0 ? 2 : (rate >= 88200.0 ? 1 : 0));
                if (order > 0)
                {
                    // Render delay plus pad is the reported latency at both oversampled orders.
                    EXPECT_EQ (p.osSessions[(size_t) order].latency + p.osLatencyPad, p.maxOsLatency);
                    EXPECT_EQ (p.osSessions[(size_t) order].latency, expectedOsLatency (order, block));
                }
                else
                {
                    EXPECT_EQ (p.osLatencyPad, 0);
                }
            }
            // One short block at the last prepare: the chain runs at this size and rate.
            auto out = ch.runConstant (0.25, block);
            for (auto& channel : out)
                for (float v : channel)
                    ASSERT_TRUE (std::isfinite (v));
        }
}

TEST (PrepareAndLatency, SessionPadsRoundTheOversampledPathUpToWholeHostSamples)
{
    for (int order = 1; order <= 2; ++order)
    {
        int pad = -1, firLength = 0;
        double fir[32] {};
        const int factor = 1 << order;
        const int latency = VantrelProcessor::computeOsSessionLatency (order, 512, &pad, &firLength, fir, order == 1 ? 64 : 32);
        EXPECT_EQ (firLength, order == 1 ? 64 : 32);
        EXPECT_GE (pad, 0);
        EXPECT_LT (pad, factor);
        EXPECT_EQ (latency, expectedOsLatency (order, 512));
        // The FIR has unity gain at DC within its design tolerance.
        double sum = 0.0;
        for (double c : fir)
            sum += 2.0 * c;
        EXPECT_NEAR (sum, 1.0, 1.0e-3);
        if (order == 2)
            for (int k = 16; k < 32; ++k)
                EXPECT_EQ (fir[k], 0.0);
    }
}

TEST (PrepareAndLatency, ReleaseFreesTheOversamplersAndAnUnpreparedChainStillPassesAudio)
{
    Chain ch;
    ch.prepare (48000.0, 128, 2);
    ch.proc.releaseResources();
    for (size_t o = 0; o < 3; ++o)
    {
        EXPECT_EQ (ch.proc.chainFloat.oversamplers[o], nullptr);
        EXPECT_EQ (ch.proc.chainDouble.oversamplers[o], nullptr);
    }
    EXPECT_EQ (ch.proc.chainFloat.activeOversampler, nullptr);
    EXPECT_NEAR (ch.proc.getTailLengthSeconds(), 0.005, 1e-12);
    EXPECT_EQ (ch.proc.getLatencySamples(), expectedReportedLatency (2, 128)); // the report stays

    // Without oversamplers the render is skipped, the rest of the chunk still runs.
    for (int k = 0; k < 8; ++k)
        for (auto& channel : ch.runConstant (0.5))
            for (float v : channel)
                ASSERT_TRUE (std::isfinite (v));

    ch.prepare (48000.0, 128, 2);
    EXPECT_NE (ch.proc.chainFloat.activeOversampler, nullptr);
}

TEST (PrepareAndLatency, PrepareReportsTheOrderTheAudioPathWillUse)
{
    struct Case { bool autoOs; bool offline; int chosen; int expectedOrder; };
    const Case cases[] = {
        { true, false, 0, 0 },  // auto oversampling only counts while the host bounces
        { true, true, 0, 2 },
        { false, true, 1, 1 },
        { false, false, 2, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.autoOs) + (c.offline ? " offline" : " realtime"));
        Chain ch;
        ch.neutral();
        ch.proc.bounceAutoOS = c.autoOs;
        ch.proc.setNonRealtime (c.offline);
        ch.prepare (44100.0, 64, c.chosen);
        EXPECT_EQ (ch.proc.osOrder, c.expectedOrder);
        EXPECT_EQ (ch.proc.getLatencySamples(), expectedReportedLatency (c.expectedOrder, 64));
        const int posted = ch.proc.postedLatency;
        ch.runConstant (0.5);
        // No order switch on the first block: no silent chunk, no new latency.
        EXPECT_EQ (ch.proc.osOrder, c.expectedOrder);
        EXPECT_EQ (ch.proc.postedLatency, posted);
        EXPECT_EQ (ch.proc.muteBlocksRemaining, 1); // the dry start of the prepare, counted once
    }
}

TEST (PrepareAndLatency, OrderSwitchReportsLatencyOnTheMessageThreadOnlyWhenTheTotalChanges)
{
    Chain ch;
    ch.neutral();
    ch.prepare (48000.0, 64, 0);
    EXPECT_EQ (ch.proc.getLatencySamples(), 0);
    const int oversampled = expectedReportedLatency (1, 64);

    ch.set (P::oversample, 1.0f);
    ch.runConstant (0.1);
    EXPECT_EQ (ch.proc.reportedLatency.load(), oversampled);
    EXPECT_EQ (ch.proc.getLatencySamples(), 0); // not yet: the host hears it on the message thread
    pumpMessages();
    EXPECT_EQ (ch.proc.getLatencySamples(), oversampled);

    ch.proc.setLatencySamples (-7); // a marker: a second report would overwrite it
    ch.set (P::oversample, 2.0f);
    ch.runConstant (0.1);
    pumpMessages();
    EXPECT_EQ (ch.proc.osOrder, 2);
    EXPECT_EQ (ch.proc.getLatencySamples(), -7);
    EXPECT_EQ (ch.proc.reportedLatency.load(), oversampled);

    ch.set (P::oversample, 0.0f);
    ch.runConstant (0.1);
    pumpMessages();
    EXPECT_EQ (ch.proc.getLatencySamples(), 0);
}

TEST (PrepareAndLatency, ALatencyReportPostedByADestroyedProcessorDoesNothing)
{
    // Every report that runs logs a "latency" event; a second instance keeps the logger
    // running and shows that the message loop did deliver reports.
    auto& log = tarvo::DiagLogger::get();
    ASSERT_EQ (log.instanceCount.load(), 0);
    const ScratchFolder scratch ("tarvo-latency-report");
    const juce::File folder (scratch.path());
    log.setLogDirectoryForTesting (folder.getChildFile ("Logs"));
    // The logger must not keep pointing into the folder once it is gone, even after a failure.
    struct ResetLogDirectory
    {
        ~ResetLogDirectory() { tarvo::DiagLogger::get().setLogDirectoryForTesting (juce::File()); }
    } resetLogDirectory;

    const int oversampled = expectedReportedLatency (1, 64);
    auto survivor = std::make_unique<Chain>();
    auto gone = std::make_unique<Chain>();
    for (auto* ch : { survivor.get(), gone.get() })
    {
        ch->neutral();
        ch->prepare (48000.0, 64, 0);
    }

    gone->set (P::oversample, 1.0f);
    gone->runConstant (0.1);
    ASSERT_EQ (gone->proc.reportedLatency.load(), oversampled);
    ASSERT_EQ (gone->proc.getLatencySamples(), 0); // posted, not yet delivered
    gone.reset(); // the posted report still waits in the queue

    survivor->set (P::oversample, 2.0f);
    survivor->runConstant (0.1);
    pumpMessages();
    EXPECT_EQ (survivor->proc.getLatencySamples(), oversampled);

    survivor.reset(); // the last instance: the logger writes everything and closes the file
    const auto files = folder.getChildFile ("Logs").findChildFiles (juce::File::findFiles, false, "Tarvo_diag_*.csv");
    ASSERT_EQ (files.size(), 1);
    juce::StringArray lines;
    lines.addLines (files[0].loadFileAsString());
    int reports = 0;
    for (const auto& line : lines)
        if (line.startsWith ("EVENT,") && line.contains (",latency,"))
        {
            ++reports;
            EXPECT_TRUE (line.trimEnd().endsWith (",samples=" + juce::String (oversampled))) << line;
        }
    EXPECT_EQ (reports, 1) << "only the living instance's report may run";
}

TEST (PrepareAndLatency, UnusableRatesGiveAWorkingChain)
{
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        Chain ch;
        ch.proc.prepareToPlay (rate, 64);
        for (int k = 0; k < 6; ++k)
            for (auto& channel : ch.runConstant (0.7, 64))
                for (float v : channel)
                    ASSERT_TRUE (std::isfinite (v));
        EXPECT_EQ (ch.proc.hostSampleRate, 44100.0);
    }
}

TEST (PrepareAndLatency, RepeatedPrepareRedesignsTheHighPassForTheCurrentTightSetting)
{
    Chain ch;
    ch.neutral();
    ch.set (P::hpfBypass, 0.0f);
    ch.set (P::hpfTight, 0.0f);
    ch.set (P::hpfResonance, 30.0f);
    ch.prepare (44100.0, 64, 0);
    ch.runConstant (0.1);
    ch.set (P::hpfTight, 1.0f);
    ch.runConstant (0.1);

    // A new rate while tight stays on: the first chunk must use the tight design at that rate.
    ch.prepare (96000.0, 64, 0);
    ch.runConstant (0.1);
    auto& p = ch.proc;
    const float q = 0.707f + 0.3f * (p.tubeHpfBaseQ - 0.707f);
    const auto want = juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass (96000.0, (double) p.tubeHpfFc, (double) q);
    const auto* got = p.baseRateHpf[0].coefficients->getRawCoefficients();
    const double wantNorm[5] { want[0] / want[3], want[1] / want[3], want[2] / want[3], want[4] / want[3], want[5] / want[3] };
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (got[k], wantNorm[k], 1e-12) << k;
    EXPECT_FLOAT_EQ (p.tubeHpfQ, q);
}
