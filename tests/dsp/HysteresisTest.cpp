#include "dsp/HysteresisProcessor.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

#include <vector>

using tarvo::test::sine;
using tarvo::test::toneAmplitude;

namespace
{
struct HysteresisFixture : ::testing::Test
{
    HysteresisProcessor hyst;
    float gate[2] {};

    void prepare (double fs, int channels = 2) { hyst.prepare (fs, channels); }

    HysteresisProcessor::BlockSettings settings (float amount, int subMode = 0, float bloom = 0.0f, bool present = true)
    {
        HysteresisProcessor::BlockSettings s;
        s.enabled = true;
        s.amountTarget = amount;
        s.bloomAmount = bloom;
        s.subMode = subMode;
        s.signalPresent = present;
        return s;
    }

    /** Runs a stereo signal in blocks of 256, channel 0 before channel 1 per sample. */
    template <typename T = float>
    void run (std::vector<T>& l, std::vector<T>& r, float amount, const HysteresisProcessor::BlockSettings& s, int channels = 2)
    {
        for (size_t start = 0; start < l.size(); start += 256)
        {
            hyst.beginBlock (s);
            const size_t end = std::min (l.size(), start + 256);
            for (size_t i = start; i < end; ++i)
            {
                l[i] = hyst.processSample<T> (0, l[i], amount, gate[0]);
                if (channels > 1)
                    r[i] = hyst.processSample<T> (1, r[i], amount, gate[1]);
            }
        }
    }

    static std::vector<float> toFloat (const std::vector<double>& v) { return { v.begin(), v.end() }; }
};
} // namespace

TEST_F (HysteresisFixture, AmountZeroOrDisabledIsTheIdentityAndFreezesTheState)
{
    prepare (88200.0);
    auto l = toFloat (sine (0.5, 40.0, 88200.0, 4000));
    auto r = l;
    const auto original = l;

    run (l, r, 0.0f, settings (0.0f));
    EXPECT_EQ (l, original);
    EXPECT_EQ (r, original);
    EXPECT_EQ (gate[0], 0.0f);
    EXPECT_EQ (hyst.getEnvelope (0), 0.0f);

    auto disabled = settings (1.0f);
    disabled.enabled = false;
    run (l, r, 1.0f, disabled);
    EXPECT_EQ (l, original);
    EXPECT_EQ (gate[0], 0.0f);
    EXPECT_EQ (hyst.getEnvelope (1), 0.0f);
}

TEST_F (HysteresisFixture, AddsAComponentOneOctaveBelowTheBandDrivenByChannelZero)
{
    const double fs = 88200.0;
    prepare (fs);
    const int n = (int) fs * 2;
    auto l = toFloat (sine (0.5, 40.0, fs, n));
    auto r = l;
    const auto dry = l;
    run (l, r, 1.0f, settings (1.0f));

    std::vector<double> added (l.size());
    for (size_t i = 0; i < l.size(); ++i)
        added[i] = (double) l[i] - dry[i];
    const size_t start = (size_t) fs, count = (size_t) fs; // the second second: 20 whole periods of 20 Hz
    const double sub = toneAmplitude (added, 20.0, fs, start, count);
    EXPECT_GT (sub, 0.02) << "no octave-down component";
    EXPECT_EQ (l, r) << "identical channels must stay identical";

    // A mono stage follows its own crossings and produces the same component.
    HysteresisProcessor mono;
    mono.prepare (fs, 1);
    float g = 0.0f;
    std::vector<double> monoAdded (dry.size());
    for (size_t start0 = 0; start0 < dry.size(); start0 += 256)
    {
        mono.beginBlock (settings (1.0f));
        for (size_t i = start0; i < std::min (dry.size(), start0 + 256); ++i)
            monoAdded[i] = mono.processSample<float> (0, dry[i], 1.0f, g) - dry[i];
    }
    EXPECT_NEAR (toneAmplitude (monoAdded, 20.0, fs, start, count), sub, 1e-4);
}

TEST_F (HysteresisFixture, ChannelOneFollowsChannelZerosPolarity)
{
    const double fs = 88200.0;
    prepare (fs);
    // Channel 1 carries a tone the band rejects: its added component still flips with
    // channel 0's crossings, so both channels carry the same sub-octave rhythm.
    auto l = toFloat (sine (0.5, 40.0, fs, (int) fs));
    auto r = toFloat (sine (0.5, 40.0, fs, (int) fs, 0.3));
    run (l, r, 1.0f, settings (1.0f));
    EXPECT_EQ (hyst.getPolarityGain (0), hyst.getPolarityGain (1));
}

TEST_F (HysteresisFixture, GateOpensInFiveAndClosesInTwentyMilliseconds)
{
    struct Case { bool present; float start; double tauSeconds; };
    const Case cases[] = { { true, 0.0f, 0.005 }, { false, 1.0f, 0.020 } };
    for (const auto& c : cases)
        for (double fs : { 44100.0, 192000.0 })
        {
            prepare (fs, 1);
            gate[0] = c.start;
            hyst.beginBlock (settings (1.0f, 0, 0.0f, c.present));
            const int tau = (int) std::lround (c.tauSeconds * fs);
            for (int i = 0; i < tau; ++i)
                hyst.processSample<float> (0, 0.1f, 1.0f, gate[0]);
            const float expected = c.present ? 1.0f - std::exp (-1.0f) : std::exp (-1.0f);
            EXPECT_NEAR (gate[0], expected, 2e-3) << "present " << c.present << " fs " << fs;
        }
}

TEST_F (HysteresisFixture, LowPassCornerFollowsTheAmountWithAThreshold)
{
    prepare (96000.0);
    EXPECT_EQ (hyst.getLowPassHz(), -1.0f);
    hyst.beginBlock (settings (0.0f));
    EXPECT_NEAR (hyst.getLowPassHz(), 63.2f, 1e-4);
    hyst.beginBlock (settings (1.0f));
    EXPECT_NEAR (hyst.getLowPassHz(), 126.4f, 1e-4);
    hyst.beginBlock (settings (1.0f - 0.001f)); // 0.06 Hz: keeps the design
    EXPECT_NEAR (hyst.getLowPassHz(), 126.4f, 1e-4);
    hyst.beginBlock (settings (0.5f));
    EXPECT_NEAR (hyst.getLowPassHz(), 94.8f, 1e-4);
    // The design is a Butterworth at that corner.
    EXPECT_NEAR (hyst.getLowPass (0, 0).magnitudeAt (94.8, 96000.0), std::sqrt (0.5), 1e-6);
}

TEST_F (HysteresisFixture, BloomCornerRestsAtFiveHertzOnASilentBand)
{
    prepare (48000.0);
    std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
    run (l, r, 1.0f, settings (1.0f, 2, 1.0f));
    EXPECT_NEAR (hyst.getBloomCorner (0), 5.0, 1e-9);
    for (float v : l)
        ASSERT_EQ (v, 0.0f);
}

// At high oversampled rates the 31.5 Hz high-pass sits within a few 1e-4 of z = 1: its
// single-precision design loses the K^2 term and can put a pole on or outside the unit
// circle. The stage designs and runs the band in double precision.
TEST_F (HysteresisFixture, BandFiltersStayStableAtTheHighestOversampledRates)
{
    for (double fs : { 352800.0, 384000.0, 705600.0, 768000.0 })
    {
        const auto hp = HysteresisProcessor::highPassDesign (fs);
        tarvo::DoubleBiquad design;
        design.setCoefficients (hp);
        EXPECT_LT (design.poleRadius(), 1.0 - 1e-6) << fs;
        EXPECT_NEAR (design.magnitudeAt (31.5, fs), std::sqrt (0.5), 1e-4) << fs;
        EXPECT_LT (design.magnitudeAt (3.0, fs), 0.01) << fs;

        // The same formula in single precision, as a plain float stage would compute it.
        const float r = 1.0f / (float) fs;
        const float k = std::tan (98.960175f * r);
        const float c = 1.0f / (1.0f + 1.4142135f * k + k * k);
        tarvo::DoubleBiquad single;
        single.setCoefficients ({ c, -2.0f * c, c, 1.0, c * (2.0f * k * k - 2.0f), c * (1.0f - 1.4142135f * k + k * k) });
        if (fs == 705600.0)
        {
            EXPECT_GE (single.poleRadius(), design.poleRadius()) << "the float design is expected to be worse";
        }
    }

    // 176.4 kHz at 4x: a second of a 40 Hz tone keeps the output bounded and periodic.
    const double fs = 705600.0;
    prepare (fs);
    const int n = (int) fs;
    auto l = toFloat (sine (0.5, 40.0, fs, n));
    auto r = l;
    run (l, r, 1.0f, settings (1.0f, 2));
    float peak = 0.0f;
    for (float v : l)
        peak = std::max (peak, std::abs (v));
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 1.0f);
    std::vector<double> added (l.size());
    const auto dry = sine (0.5, 40.0, fs, n);
    for (size_t i = 0; i < l.size(); ++i)
        added[i] = l[i] - dry[i];
    EXPECT_GT (toneAmplitude (added, 20.0, fs, (size_t) (fs / 2), (size_t) (fs / 2)), 0.02);
}

TEST_F (HysteresisFixture, DoubleRunsTheSameRoutineAsFloat)
{
    const double fs = 96000.0;
    HysteresisProcessor a, b;
    a.prepare (fs, 2);
    b.prepare (fs, 2);
    float ga[2] {}, gb[2] {};
    const auto in = sine (0.7, 55.0, fs, 20000);
    for (size_t start = 0; start < in.size(); start += 128)
    {
        a.beginBlock (settings (0.8f, 1, 0.5f));
        b.beginBlock (settings (0.8f, 1, 0.5f));
        for (size_t i = start; i < start + 128 && i < in.size(); ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float yf = a.processSample<float> (c, (float) in[i], 0.8f, ga[c]);
                const double yd = b.processSample<double> (c, (double) (float) in[i], 0.8f, gb[c]);
                ASSERT_NEAR (yf, yd, 1e-6);
            }
    }
}

TEST_F (HysteresisFixture, BloomOffCrossfadesInsteadOfTurningTheLowBandOver)
{
    // The bloom's all-pass, with its sign inverted, turns the lowest frequencies over: at DC
    // the result is minus the input. Switching it off (knob to 0, or the amount ramping down)
    // must cross over to the input, not jump there.
    const double fs = 96000.0;
    prepare (fs);
    std::vector<float> l ((size_t) fs, 0.4f), r = l;
    run (l, r, 0.5f, settings (0.5f, 2, 0.5f));
    ASSERT_NEAR (l.back(), -0.4f, 0.02f);

    for (auto off : { settings (0.5f, 2, 0.0f), settings (0.0f, 2, 0.5f) })
    {
        std::vector<float> before ((size_t) fs, 0.4f), rb = before;
        run (before, rb, 0.5f, settings (0.5f, 2, 0.5f)); // bloom fully in again
        std::vector<float> x ((size_t) (fs * 0.1), 0.4f), rx = x;
        // amount 0 with the bloom up: the stage runs while the bloom fades out
        run (x, rx, off.amountTarget, off);
        float worst = std::abs (x[0] - before.back());
        for (size_t i = 1; i < x.size(); ++i)
            worst = std::max (worst, std::abs (x[i] - x[i - 1]));
        // -0.4 to 0.4 over the 20 ms crossfade
        EXPECT_LE (worst, 0.8f / (float) (0.02 * fs) * 1.5f);
        EXPECT_NEAR (x.back(), 0.4f, 1e-3f);
    }
}
