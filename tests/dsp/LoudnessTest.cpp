/*
 * Drives the loudness measurement with synthetic tones whose output is a scaled copy of the input,
 * so the expected level difference follows from the gain alone. Each chunk first passes on the
 * switch, then measures the input, then the output, whose call returns the outcome. A measurement
 * completes after about three seconds and holds its state until an update with the switch off
 * returns it to idle. The last tests skip the measuring and hand finished outcomes to the step
 * that writes the processor's parameters.
 */
#include "dsp/LoudnessMatch.h"
#include "processor/PluginProcessor.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

namespace
{
struct LoudnessRun
{
    LoudnessMatch lm;
    double fs = 48000.0;
    // Counts samples across calls of feed, so the tone runs on without a jump when a test feeds it
    // in several parts.
    double phase = 0.0;

    LoudnessRun() { lm.prepare (fs); }

    /** Runs chunks of a tone (sum of 100 Hz and 3 kHz) with the output scaled by outGain. */
    LoudnessMatch::Outcome feed (double inAmp, double outGain, double seconds, bool switchOn = true, int chunk = 480)
    {
        LoudnessMatch::Outcome result;
        // The loop below rounds this up to whole chunks: 0.01 s is 480 samples, exactly one
        // default chunk, enough to deliver a single switch-off.
        const int total = (int) (seconds * fs);
        std::vector<double> in ((size_t) chunk), out ((size_t) chunk);
        for (int pos = 0; pos < total; pos += chunk)
        {
            for (int i = 0; i < chunk; ++i, phase += 1.0)
            {
                in[(size_t) i] = inAmp * (0.5 * std::sin (tarvo::test::twoPi * 100.0 * phase / fs)
                                          + 0.5 * std::sin (tarvo::test::twoPi * 3000.0 * phase / fs));
                out[(size_t) i] = in[(size_t) i] * outGain;
            }
            const double* ic[] = { in.data(), in.data() };
            const double* oc[] = { out.data(), out.data() };
            lm.update (switchOn);
            lm.measureInput<double> (ic, 2, chunk);
            const auto o = lm.measureOutput<double> (oc, 2, chunk);
            // Later chunks return none again, so the outcome is kept when it appears rather than
            // read after the last chunk.
            if (o.kind != LoudnessMatch::Outcome::Kind::none)
                result = o;
        }
        return result;
    }
};
} // namespace

TEST (Loudness, DifferenceOfTheWeightedLevels)
{
    struct Case { double outGain; float expectedDb; };
    // The difference is input minus output: a gain of 0.5 gives 20 log10 (1 / 0.5) = +6.02 dB. A
    // gain of 0.01 would give +40 dB, but the result stops at 24.
    const Case cases[] = { { 0.5, 6.02f }, { 2.0, -6.02f }, { 1.0, 0.0f }, { 0.01, 24.0f } };
    for (const auto& c : cases)
    {
        LoudnessRun run;
        const auto o = run.feed (0.5, c.outGain, 3.05);
        ASSERT_EQ (o.kind, LoudnessMatch::Outcome::Kind::difference) << c.outGain;
        EXPECT_NEAR (o.differenceDb, c.expectedDb, 0.02) << c.outGain;
        EXPECT_EQ (run.lm.getState(), LoudnessMatch::done);
        EXPECT_NEAR (run.lm.getResultDb(), c.expectedDb, 0.02);
    }
}

TEST (Loudness, SilenceReportsNoResultAndFreesTheMachine)
{
    struct Case { double inAmp, outGain; };
    // Silent input, silent output, and a tone peaking near -100 dBFS on both sides, which must
    // count as silence although its samples are not zero.
    const Case cases[] = { { 0.0, 1.0 }, { 0.5, 0.0 }, { 1e-5, 1.0 } };
    for (const auto& c : cases)
    {
        LoudnessRun run;
        const auto o = run.feed (c.inAmp, c.outGain, 3.05);
        EXPECT_EQ (o.kind, LoudnessMatch::Outcome::Kind::silence);
        EXPECT_EQ (run.lm.getState(), LoudnessMatch::noResult);
        EXPECT_EQ (run.lm.getResultDb(), 0.0f);
        run.feed (0.5, 1.0, 0.01, false);
        EXPECT_EQ (run.lm.getState(), LoudnessMatch::idle);
    }
}

TEST (Loudness, SwitchingOffCancelsAndARestartUsesFreshFiltersAndSums)
{
    LoudnessRun run;
    run.feed (0.5, 4.0, 2.0); // two seconds with the output 12 dB up
    EXPECT_EQ (run.lm.getState(), LoudnessMatch::measuring);
    run.feed (0.5, 1.0, 0.01, false);
    EXPECT_EQ (run.lm.getState(), LoudnessMatch::idle);
    // Had the cancelled two seconds still counted, the outcome would arrive after about one more
    // second, and their gain of 4 would pull the difference well below 6.02 dB.
    EXPECT_EQ (run.feed (0.5, 0.5, 2.9).kind, LoudnessMatch::Outcome::Kind::none);
    const auto o = run.feed (0.5, 0.5, 0.2);
    ASSERT_EQ (o.kind, LoudnessMatch::Outcome::Kind::difference);
    EXPECT_NEAR (o.differenceDb, 6.02f, 0.05);
    run.feed (0.5, 1.0, 0.01, false);
    EXPECT_EQ (run.lm.getState(), LoudnessMatch::idle);
}

TEST (Loudness, FloatPathMatchesDouble)
{
    LoudnessMatch a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);
    a.update (true);
    b.update (true);
    std::vector<float> f (441);
    std::vector<double> d (441);
    LoudnessMatch::Outcome oa, ob;
    // 301 chunks of 10 ms make 3.01 s, just long enough for a measurement to finish.
    for (int k = 0; k < 301; ++k)
    {
        for (int i = 0; i < 441; ++i)
            d[(size_t) i] = f[(size_t) i] = (float) (0.3 * std::sin (0.05 * (k * 441 + i)));
        const float* fc[] = { f.data() };
        const double* dc[] = { d.data() };
        a.measureInput<float> (fc, 1, 441);
        b.measureInput<double> (dc, 1, 441);
        // Scaling in place turns the input buffers into the output, so the input has to be
        // measured first. A factor of 0.25 is exact in binary and adds no rounding difference
        // between the paths.
        for (auto& v : f) v *= 0.25f;
        for (auto& v : d) v *= 0.25;
        const auto ra = a.measureOutput<float> (fc, 1, 441);
        const auto rb = b.measureOutput<double> (dc, 1, 441);
        if (ra.kind != LoudnessMatch::Outcome::Kind::none)
            oa = ra;
        if (rb.kind != LoudnessMatch::Outcome::Kind::none)
            ob = rb;
    }
    ASSERT_EQ (oa.kind, LoudnessMatch::Outcome::Kind::difference);
    EXPECT_NEAR (oa.differenceDb, ob.differenceDb, 1e-3);
    EXPECT_NEAR (oa.differenceDb, 12.04f, 0.01);
}

namespace
{
struct LoudnessApplyFixture : ::testing::Test
{
    VantrelProcessor proc;
    float plain (const char* id) { return proc.apvts.getRawParameterValue (id)->load(); }
    void set (const char* id, float v)
    {
        auto* p = proc.apvts.getParameter (id);
        // The host-facing setter takes a normalised value, while plain reads the parameter back in
        // its own units.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
};
} // namespace

TEST_F (LoudnessApplyFixture, DifferenceMovesTheOutputTrimWithinItsRange)
{
    struct Case { float trim, difference, expected; };
    // The difference is added to the trim and held to ±24 dB: 20 + 6 = 26 ends at 24, while 3 -
    // 1.5 stays 1.5.
    const Case cases[] = { { 0.0f, 6.0f, 6.0f }, { 20.0f, 6.0f, 24.0f }, { -20.0f, -6.0f, -24.0f }, { 3.0f, -1.5f, 1.5f } };
    for (const auto& c : cases)
    {
        set ("outputTrim", c.trim);
        // Applying an outcome switches matching off, so each case has to switch it on again for
        // the last check to mean anything.
        set ("loudnessMatch", 1.0f);
        LoudnessMatch::Outcome o;
        o.kind = LoudnessMatch::Outcome::Kind::difference;
        o.differenceDb = c.difference;
        LoudnessMatch::apply (proc.apvts, o);
        EXPECT_NEAR (plain ("outputTrim"), c.expected, 0.06f);
        EXPECT_EQ (plain ("loudnessMatch"), 0.0f);
    }
}

TEST_F (LoudnessApplyFixture, SilenceLeavesTheTrimAndSwitchesMatchingOff)
{
    set ("outputTrim", 4.0f);
    set ("loudnessMatch", 1.0f);
    LoudnessMatch::Outcome o;
    o.kind = LoudnessMatch::Outcome::Kind::silence;
    LoudnessMatch::apply (proc.apvts, o);
    EXPECT_NEAR (plain ("outputTrim"), 4.0f, 1e-4);
    EXPECT_EQ (plain ("loudnessMatch"), 0.0f);
}
