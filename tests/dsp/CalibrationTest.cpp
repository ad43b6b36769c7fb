/*
 * Checks the input calibration on its own and then its effect on the plugin's parameters. The
 * measurement tests call update with the switch state before measuring, and three seconds of
 * signal must pass before an outcome other than none appears, which is then either a trim or
 * silence. The apply tests skip the measuring: they hand a made-up outcome to apply and read the
 * parameters back.
 */
#include "dsp/InputCalibration.h"
#include "processor/PluginProcessor.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

namespace
{
/** Feeds a stereo signal to the calibration in chunks of the given sizes (cycled). */
struct CalibrationRun
{
    InputCalibration cal;
    double fs = 48000.0;

    CalibrationRun() { cal.prepare (fs); }

    // Returns the last outcome that was not none, or none if the measurement did not finish. The
    // calibration keeps its state between calls, so successive feeds continue one measurement
    // while the switch stays on, although the sine restarts at phase zero.
    InputCalibration::Outcome feed (double amplitude, double seconds, std::vector<int> chunkSizes, int refLevel = 1,
                                    bool switchOn = true)
    {
        const int total = (int) (seconds * fs);
        std::vector<float> l ((size_t) total), r ((size_t) total);
        for (int i = 0; i < total; ++i)
            l[(size_t) i] = r[(size_t) i] = (float) (amplitude * std::sin (tarvo::test::twoPi * 1000.0 * i / fs));
        InputCalibration::Outcome result;
        size_t k = 0;
        for (int pos = 0; pos < total;)
        {
            const int n = std::min (chunkSizes[k++ % chunkSizes.size()], total - pos);
            const float* ch[] = { l.data() + pos, r.data() + pos };
            cal.update (switchOn);
            const auto o = cal.measure<float> (ch, 2, n, refLevel);
            if (o.kind != InputCalibration::Outcome::Kind::none)
                result = o;
            pos += n;
        }
        return result;
    }
};
} // namespace

TEST (Calibration, SineLevelGivesTheTrimToTheReferenceLevel)
{
    struct Case { double amplitude; int refLevel; float expectedDb; };
    // A full-scale sine counts as 0 dB and is brought to -18 dB for reference 1 or -20 dB for
    // reference 0. An amplitude of 0.5 is -6.02 dB, hence -11.98 and -13.98 dB; 0.01 is -40 dB and
    // gives +22 dB.
    const Case cases[] = { { 0.5, 1, -11.98f }, { 0.5, 0, -13.98f }, { 1.0, 1, -18.0f }, { 0.01, 1, 22.0f } };
    for (const auto& c : cases)
    {
        CalibrationRun run;
        const auto o = run.feed (c.amplitude, 3.1, { 512 }, c.refLevel);
        ASSERT_EQ (o.kind, InputCalibration::Outcome::Kind::trim);
        EXPECT_NEAR (o.trimDb, c.expectedDb, 0.01) << c.amplitude << " ref " << c.refLevel;
        EXPECT_EQ (run.cal.getState(), InputCalibration::done);
    }
}

TEST (Calibration, ChunksOfDifferentLengthsWeighTheSame)
{
    // A loud short chunk and a quiet long chunk, alternating: the mean is per chunk.
    InputCalibration cal;
    // At 1000 Hz the three rounds of 10 + 990 samples are exactly three seconds, so the outcome
    // comes with the last quiet chunk. Weighing by samples would give a mean square of 0.01 and a
    // trim near -1 dB.
    cal.prepare (1000.0);
    cal.update (true);
    std::vector<double> loud (10, 1.0), quiet (990, 0.0);
    InputCalibration::Outcome o;
    for (int k = 0; k < 3; ++k)
    {
        const double* a[] = { loud.data(), loud.data() };
        const double* b[] = { quiet.data(), quiet.data() };
        cal.measure<double> (a, 2, 10, 1);
        o = cal.measure<double> (b, 2, 990, 1);
    }
    ASSERT_EQ (o.kind, InputCalibration::Outcome::Kind::trim);
    // mean square 0.5 -> level 1.0 -> 0 dB -> trim -18 dB
    EXPECT_NEAR (o.trimDb, -18.0f, 1e-4);
}

TEST (Calibration, SilenceChangesNoTrimAndOnlySwitchesItOff)
{
    for (double amplitude : { 0.0, 1e-5 })
    {
        CalibrationRun run;
        const auto o = run.feed (amplitude, 3.1, { 256 });
        EXPECT_EQ (o.kind, InputCalibration::Outcome::Kind::silence) << amplitude;
    }
    // Together with the loop above, this places the silence threshold between amplitudes 1e-5 and
    // 2e-4, about -100 and -74 dB.
    CalibrationRun justAbove;
    EXPECT_EQ (justAbove.feed (2e-4, 3.1, { 256 }).kind, InputCalibration::Outcome::Kind::trim);
}

TEST (Calibration, SwitchingOffCancelsAndSwitchingOnStartsAfresh)
{
    CalibrationRun run;
    run.feed (1e-3, 2.0, { 512 }); // two seconds of a quiet signal
    EXPECT_EQ (run.cal.getState(), InputCalibration::measuring);
    run.feed (0.5, 0.01, { 512 }, 1, false);
    EXPECT_EQ (run.cal.getState(), InputCalibration::idle);
    // The new measurement sees only the new signal and needs its full three seconds.
    EXPECT_EQ (run.feed (0.5, 2.9, { 512 }).kind, InputCalibration::Outcome::Kind::none);
    // Brings the time since the restart to 3.1 s. Had the first two seconds still counted, the 2.9
    // s feed would already have produced an outcome.
    const auto o = run.feed (0.5, 0.2, { 512 });
    ASSERT_EQ (o.kind, InputCalibration::Outcome::Kind::trim);
    EXPECT_NEAR (o.trimDb, -11.98f, 0.01);
    run.feed (0.5, 0.01, { 512 }, 1, false);
    EXPECT_EQ (run.cal.getState(), InputCalibration::idle);
}

namespace
{
struct CalibrationApplyFixture : ::testing::Test
{
    VantrelProcessor proc;

    float plain (const char* id) { return proc.apvts.getRawParameterValue (id)->load(); }
    void set (const char* id, float v)
    {
        auto* p = proc.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
};
} // namespace

TEST_F (CalibrationApplyFixture, ResultSetsTheTrimSwitchesOffAndStartsLoudnessMatching)
{
    struct Case { float result, expectedTrim; bool clipPostOutput; };
    // The results are one within the range and one beyond each end, which stop at 24 and -24 dB.
    // With clipPostOutput on, the trim is still applied but loudness matching is not started.
    const Case cases[] = { { -11.98f, -11.98f, false }, { 30.0f, 24.0f, false }, { -30.0f, -24.0f, true } };
    for (const auto& c : cases)
    {
        // The cases share one processor, so each sets its own start: a loudnessMatch left at 1 by
        // the case before would fail the one that expects 0.
        set ("inputTrim", 3.0f);
        set ("compensateGain", 1.0f);
        set ("loudnessMatch", 0.0f);
        set ("clipPostOutput", c.clipPostOutput ? 1.0f : 0.0f);
        InputCalibration::Outcome o;
        o.kind = InputCalibration::Outcome::Kind::trim;
        o.trimDb = c.result;
        InputCalibration::apply (proc.apvts, o);
        EXPECT_NEAR (plain ("inputTrim"), c.expectedTrim, 0.06f) << c.result; // the parameter's 0.1 steps
        EXPECT_EQ (plain ("compensateGain"), 0.0f);
        EXPECT_EQ (plain ("loudnessMatch"), c.clipPostOutput ? 0.0f : 1.0f);
    }
}

TEST_F (CalibrationApplyFixture, SilentMeasurementKeepsTheTrim)
{
    set ("inputTrim", 3.0f);
    set ("compensateGain", 1.0f);
    set ("loudnessMatch", 0.0f);
    InputCalibration::Outcome o;
    o.kind = InputCalibration::Outcome::Kind::silence;
    InputCalibration::apply (proc.apvts, o);
    EXPECT_NEAR (plain ("inputTrim"), 3.0f, 1e-4);
    EXPECT_EQ (plain ("compensateGain"), 0.0f);
    EXPECT_EQ (plain ("loudnessMatch"), 0.0f);
}
