/*
 * Checks the clipper in stages: the mapping from controls to curve arguments, the curve and its
 * antiderivative, the FIR tables, then the finished output, its meters and its aliasing. Most
 * cases pass settings through mapControls and feed the result to ClipperRun, which calls the
 * clipper one sample at a time and carries its memory from call to call. Order 0 samples the curve
 * directly and serves as the exact reference; orders 1 and 2, for 2x and 4x, add the FIR. Expected
 * values come from closed formulas, numerical integration or the naive clip.
 */
#include "dsp/AntiAliasedClipper.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <vector>

using namespace tarvo;
using namespace tarvo::clipper;

namespace
{
/** One clipper slot and channel with its memory, driven like the render drives it. */
struct ClipperRun
{
    // Set args and order before the first sample: the memory below carries over between calls and
    // nothing here clears it, so each independent case needs a new ClipperRun.
    Arguments args;
    int order = 0;
    double prevX = 0.0;
    // The longest table, at order 1, has 64 taps: the current value plus 63 earlier ones.
    double history[63] {};
    float meterL = 0.0f, meterR = 0.0f;

    template <typename T = double>
    T step (T x, int channel = 0)
    {
        // Order 0 yields a table of length 0, so the same call serves all three orders.
        const auto& fir = firTableForOrder (order);
        return processClipperADAA<T> (x, args.drive, args.kneePos, args.kneeNeg, args.ceilNeg, args.gainPos,
                                      args.gainNeg, prevX, history, fir.coeffs, fir.length, order, meterL, meterR,
                                      channel);
    }

    // Continues from the memory left by earlier steps, so the start of the output still contains
    // the filter's run-in.
    std::vector<double> run (const std::vector<double>& in)
    {
        std::vector<double> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = step (in[i]);
        return out;
    }
};

// The two mute flags keep their defaults here; the mapping test sets them afterwards from its own
// table.
Controls controls (float ceiling, float character, float driveDb, float symmetry, bool bias = false)
{
    Controls c;
    c.ceiling = ceiling;
    c.character = character;
    c.driveDb = driveDb;
    c.symmetry = symmetry;
    c.biasMode = bias;
    return c;
}
} // namespace

TEST (ClipperMapping, KneesCeilingsAndSymmetry)
{
    struct Case
    {
        // The label goes into the failure trace, since all the cases share the same assertions.
        const char* what;
        Controls in;
        bool muteCh, muteSym;
        double drive, gainPos, gainNeg, ceilNeg, kneePos, kneeNeg;
    };
    // The mapped values are linear factors: the soft knee at -6 dB is about 0.501 and the lowest
    // ceiling, -24 dB, about 0.063. The curve itself works with a ceiling of 1, so a lower ceiling
    // raises the drive and lowers the output gains by the same factor. Ceiling 50 (-12 dB) with 12
    // dB of drive therefore gives 24 dB into the curve, about 15.8, and gains of about 0.251.
    const double soft = std::pow (10.0, -6.0 / 20.0);
    const double c24 = std::pow (10.0, -24.0 / 20.0);
    const Case cases[] = {
        { "hard knee at character 10", controls (100, 10, 0, 0), false, false, 1, 1, 1, 1, 1.0, 1.0 },
        { "soft knee 6 dB down at character 0", controls (100, 0, 0, 0), false, false, 1, 1, 1, 1, soft, soft },
        { "muted character is the soft knee", controls (100, 10, 0, 0), true, false, 1, 1, 1, 1, soft, soft },
        { "ceiling 0 is -24 dB", controls (0, 10, 0, 0), false, false, 1 / c24, c24, c24, 1, 1.0, 1.0 },
        { "drive over ceiling", controls (50, 10, 12, 0), false, false, std::pow (10.0, 24.0 / 20.0),
          std::pow (10.0, -12.0 / 20.0), std::pow (10.0, -12.0 / 20.0), 1, 1.0, 1.0 },
        { "full asymmetry lowers the negative ceiling", controls (100, 10, 0, 100), false, false, 1, 1, 1,
          1 / 1.1, 1.0, 1 / 1.1 },
        { "muted symmetry", controls (100, 10, 0, 100), false, true, 1, 1, 1, 1, 1.0, 1.0 },
        { "bias mode scales the negative half", controls (100, 0, 0, 100, true), false, false, 1, 1, 1 / 1.1, 1,
          soft, soft },
    };
    for (const auto& c : cases)
    {
        auto in = c.in;
        in.muteCharacter = c.muteCh;
        in.muteSymmetry = c.muteSym;
        const auto a = mapControls (in);
        SCOPED_TRACE (c.what);
        // The drive ranges from 1 to about 15.8 in this table, so its tolerance is relative; the
        // other values are at most 1 and take an absolute one.
        EXPECT_NEAR (a.drive, c.drive, 1e-4 * c.drive);
        EXPECT_NEAR (a.gainPos, c.gainPos, 1e-5);
        EXPECT_NEAR (a.gainNeg, c.gainNeg, 1e-5);
        EXPECT_NEAR (a.ceilNeg, c.ceilNeg, 1e-5);
        EXPECT_NEAR (a.kneePos, c.kneePos, 1e-5);
        EXPECT_NEAR (a.kneeNeg, c.kneeNeg, 1e-5);
    }
}

TEST (ClipperCurve, HardAndSoftKneesAtOneX)
{
    // The order stays at 0 throughout this test, so a result depends on the current sample alone
    // and the probes can follow one another on one object.
    ClipperRun hard;
    hard.args = mapControls (controls (100, 10, 0, 0));
    EXPECT_DOUBLE_EQ (hard.step (0.7), 0.7);
    EXPECT_DOUBLE_EQ (hard.step (1.8), 1.0);
    EXPECT_DOUBLE_EQ (hard.step (-3.0), -1.0);

    ClipperRun soft;
    soft.args = mapControls (controls (100, 0, 0, 0));
    const double k = soft.args.kneePos;
    EXPECT_DOUBLE_EQ (soft.step (0.5), 0.5);                       // below the knee: linear
    // Above the knee a tanh fills the space left up to the ceiling. With k at about 0.501, an
    // input of 0.601 gives 0.501 + 0.499 * tanh(0.2), about 0.600; the slope is 1 at the knee, so
    // the two pieces join smoothly.
    EXPECT_NEAR (soft.step (k + 0.1), k + (1 - k) * std::tanh (0.1 / (1 - k)), 1e-12);
    EXPECT_LT (soft.step (0.9), 0.9);                               // bent before the ceiling
    EXPECT_NEAR (soft.step (50.0), 1.0, 1e-12);

    // Full asymmetry, bias off: small signals untouched on both sides, the negative peak
    // clips at 1/1.1.
    ClipperRun asym;
    asym.args = mapControls (controls (100, 10, 0, 100));
    EXPECT_DOUBLE_EQ (asym.step (-0.5), -0.5);
    EXPECT_NEAR (asym.step (-5.0), -1.0 / 1.1, 1e-6);
    EXPECT_DOUBLE_EQ (asym.step (5.0), 1.0);

    // Bias on: the negative half mirrors the positive half scaled by 1/1.1, at every size.
    ClipperRun bias;
    bias.args = mapControls (controls (100, 0, 0, 100, true));
    for (double x : { 0.1, 0.4, 0.6, 0.9, 1.5, 4.0 })
    {
        const double pos = bias.step (x);
        const double neg = bias.step (-x);
        EXPECT_NEAR (neg, -pos / 1.1, 1e-6) << x;
    }
}

TEST (ClipperCurve, AntiderivativeIsTheIntegralOfTheCurveEverywhere)
{
    struct Shape { double kp, kn, cn; };
    // The shapes cover equal and unequal halves, a fully hard knee, and knees so close to the
    // ceiling that the tanh section almost vanishes.
    const Shape shapes[] = { { 0.501, 0.501, 1.0 }, { 0.501, 0.4, 0.909 }, { 1.0, 1.0, 1.0 },
                             { 0.999, 0.9, 0.9 }, { 0.9999, 0.5, 0.5 } };
    for (const auto& s : shapes)
    {
        // Simpson's rule on a fine grid from 0 to each probe point.
        for (double x : { -25.0, -3.0, -0.95, -0.3, 0.2, 0.7, 1.3, 6.0, 40.0 })
        {
            // Simpson's rule needs an even number of intervals. A negative x makes h negative too,
            // which gives the integral from 0 to x its correct sign.
            const int n = 20000;
            const double h = x / n;
            double acc = curve (0.0, s.kp, s.kn, s.cn) + curve (x, s.kp, s.kn, s.cn);
            for (int i = 1; i < n; ++i)
                acc += (i % 2 ? 4.0 : 2.0) * curve (i * h, s.kp, s.kn, s.cn);
            const double integral = acc * h / 3.0;
            // The values are compared directly, not as differences, so the antiderivative must
            // also be 0 at 0. The tolerance grows with the length of the interval.
            EXPECT_NEAR (antiderivative (x, s.kp, s.kn, s.cn), integral, 1e-6 * std::max (1.0, std::abs (x)))
                << "kp " << s.kp << " kn " << s.kn << " x " << x;
        }
        // Where the log-cosh gives way to its asymptote (|u| = 20) the two branches meet.
        const double w = 1.0 - s.kp;
        // A positive knee at the ceiling leaves no tanh section, so w is 0 and there is no
        // asymptote to test.
        if (w > 1e-10)
        {
            const double edge = s.kp + 20.0 * w;
            // The two points lie so close together that the curve's own area between them is
            // negligible: for a knee of 0.501 the edge is near 10.5 and the gap about 2e-11, well
            // below the 1e-9 allowed. A larger difference means the branches are offset, which
            // would put a step into the clipper's output.
            EXPECT_NEAR (antiderivative (edge * (1 - 1e-12), s.kp, s.kn, s.cn),
                         antiderivative (edge * (1 + 1e-12), s.kp, s.kn, s.cn), 1e-9);
        }
    }
}

TEST (ClipperFir, TablesFollowTheInverseOfTheAdaaMeanAndStopAboveTheHostBand)
{
    struct Case { int order; double passEdge, passTol, stopFrom, dcGain; };
    // Frequencies are in cycles per oversampled sample, so the host's Nyquist frequency is 0.25 at
    // 2x and 0.125 at 4x; those are the passband edges. The stopband starts higher, leaving a
    // transition band that is not checked.
    const Case cases[] = { { 1, 0.25, 1.2e-5, 0.344, 1.0000117 }, { 2, 0.125, 4.2e-4, 0.25, 0.9995804 } };
    for (const auto& c : cases)
    {
        const auto& t = firTableForOrder (c.order);
        ASSERT_EQ (t.length, c.order == 1 ? 64 : 32);
        EXPECT_NEAR (firDcGain (t), c.dcGain, 1e-7);
        auto magnitude = [&] (double f)
        {
            std::complex<double> acc;
            for (int k = 0; k < t.length; ++k)
            {
                // The filter is symmetric and only the first half of the table is read: with 64
                // taps, tap 40 uses coefficient 23.
                const int j = k < t.length / 2 ? k : t.length - 1 - k;
                acc += t.coeffs[j] * std::polar (1.0, -test::twoPi * f * k);
            }
            return std::abs (acc);
        };
        // Averaging two neighbouring samples attenuates by cos(pi f), so the filter has to boost
        // by the inverse: 1 at DC and about 1.414 at 0.25, the edge at 2x.
        for (double f = 0.0; f <= c.passEdge + 1e-12; f += c.passEdge / 16)
            EXPECT_NEAR (magnitude (f), 1.0 / std::cos (M_PI * f), c.passTol * 1.5) << "order " << c.order << " f " << f;
        // 0.001 is 60 dB down, checked up to the Nyquist frequency of the oversampled rate.
        for (double f = c.stopFrom; f <= 0.5; f += 0.002)
            EXPECT_LT (magnitude (f), 0.001) << "order " << c.order << " f " << f;
    }
    EXPECT_EQ (firTableForOrder (0).length, 0);
}

TEST (ClipperOutput, NeverExceedsTheCeilingAtAnyOrder)
{
    struct Case { float ceiling, character, drive, symmetry; bool bias; };
    const Case cases[] = { { 100, 10, 24, 0, false }, { 100, 0, 24, 100, false }, { 50, 5, 18, 100, true },
                           { 0, 10, 24, 50, false }, { 75, 2, 6, 30, true } };
    for (int order = 0; order <= 2; ++order)
        for (const auto& c : cases)
        {
            ClipperRun run;
            run.order = order;
            run.args = mapControls (controls (c.ceiling, c.character, c.drive, c.symmetry, c.bias));
            // The curve's limits are 1 and -ceilNeg before the output gains. Unbiased asymmetry
            // lowers ceilNeg, bias mode lowers gainNeg, so the product covers both: full asymmetry
            // at ceiling 100 gives a floor of about -0.909.
            const double ceil = run.args.gainPos;
            const double floorNeg = -run.args.ceilNeg * run.args.gainNeg;
            // Square-ish bursts, a sweep and full-scale steps: the worst cases for FIR overshoot.
            std::mt19937 rng ((unsigned) (order * 100 + (int) c.ceiling));
            std::uniform_real_distribution<double> uniform (-2.0, 2.0);
            for (int i = 0; i < 20000; ++i)
            {
                // The sweep is the default; the conditions below replace it in two of every three
                // 300-sample sections. The memory runs on across the joins, so the filter also
                // meets the abrupt changes between the signals.
                double x = std::sin (0.002 * i * i * 1e-3) * 2.0;
                if ((i / 300) % 3 == 0)
                    x = (i / 37) % 2 ? 1.0 : -1.0;
                if ((i / 300) % 3 == 1)
                    x = uniform (rng);
                const double y = run.step (x);
                ASSERT_LE (y, ceil + 1e-12) << "order " << order << " sample " << i;
                ASSERT_GE (y, floorNeg - 1e-12) << "order " << order << " sample " << i;
            }
        }
}

TEST (ClipperOutput, ConstantInputSettlesToTheCurveTimesTheFirGain)
{
    for (int order = 0; order <= 2; ++order)
        for (double x : { 0.3, -0.45, 0.8, -2.0, 3.0 })
        {
            ClipperRun run;
            run.order = order;
            run.args = mapControls (controls (100, 0, 0, 100));
            double y = 0.0;
            // 200 samples exceed the longest filter, so by the end its memory holds nothing but
            // the constant's curve value.
            for (int i = 0; i < 200; ++i)
                y = run.step (x);
            const double fx = curve (x * run.args.drive, run.args.kneePos, run.args.kneeNeg, run.args.ceilNeg);
            const double gain = order == 0 ? 1.0 : firDcGain (firTableForOrder (order));
            // The clamp acts before the output gains, hence the limits 1 and -ceilNeg. At 4x an
            // input of 0.3 lies below the knee and comes out as 0.3 * 0.99958, about 0.29987.
            double expected = order == 0 ? fx : std::clamp (fx * gain, -run.args.ceilNeg, 1.0);
            expected *= expected >= 0 ? run.args.gainPos : run.args.gainNeg;
            EXPECT_NEAR (y, expected, 1e-12) << "order " << order << " x " << x;
        }
}

TEST (ClipperOutput, FloatAndDoubleAreTheSamePath)
{
    // Separate objects keep the two memories apart, and order 1 takes both types through the
    // filter as well as the curve.
    ClipperRun f, d;
    f.order = d.order = 1;
    f.args = d.args = mapControls (controls (80, 3, 12, 60));
    const auto in = test::sine (0.8, 3000.0, 88200.0, 2000);
    for (double x : in)
    {
        const float yf = f.step<float> ((float) x);
        // The double path gets the value already rounded to float, so the comparison measures the
        // processing and not the rounding of the input.
        const double yd = d.step<double> ((double) (float) x);
        ASSERT_NEAR (yf, yd, 1e-6);
    }
    EXPECT_FLOAT_EQ (f.meterL, d.meterL);
}

TEST (ClipperMeter, ReportsTheStaticGainReductionPerChannel)
{
    ClipperRun run;
    run.args = mapControls (controls (100, 10, 0, 0));
    run.step (0.0, 0);
    EXPECT_EQ (run.meterL, 0.0f); // silence: no update
    run.step (2.0, 0);
    // The reduction is 1 minus output over input: 1 - 1/2 here. The next input, 1.25, would give
    // only 0.2 and must not replace it; -4 on the other channel gives 0.75.
    EXPECT_NEAR (run.meterL, 0.5f, 1e-6);
    run.step (1.25, 0);
    EXPECT_NEAR (run.meterL, 0.5f, 1e-6); // maxima are kept
    run.step (-4.0, 1);
    EXPECT_NEAR (run.meterR, 0.75f, 1e-6);
    EXPECT_NEAR (run.meterL, 0.5f, 1e-6);
}

namespace
{
/** In-band aliasing of a clipped 5 kHz sine at the oversampled rate: power of the
    components below the host Nyquist frequency that are not harmonics of 5 kHz, relative
    to the power of the in-band harmonics (dB). */
double inBandAliasingDb (const std::vector<double>& y, double fsOs, double hostNyquist, size_t start, size_t count)
{
    double harmonic = 0.0, alias = 0.0;
    // With a 5 kHz tone at 88.2 or 176.4 kHz, every folded harmonic lands on a multiple of 200 Hz,
    // so this grid finds them all. At 2x, for example, the 17th harmonic at 85 kHz folds to 3.2
    // kHz.
    for (double f = 200.0; f < hostNyquist; f += 200.0)
    {
        const double a = test::toneAmplitude (y, f, fsOs, start, count);
        // The exact comparison works because f takes only whole-number values, which a double
        // holds without rounding.
        if (std::fmod (f, 5000.0) == 0.0)
            harmonic += a * a;
        else
            alias += a * a;
    }
    return 10.0 * std::log10 (alias / harmonic);
}
} // namespace

TEST (ClipperAliasing, AntiAliasedClipBeatsANaiveClipOfTheSameCurve)
{
    struct Case { int order; float character; double minImprovementDb; };
    // Hard clip (character 10) and the default soft knee, both driven 24 dB into the curve.
    // Measured: about 8 dB less aliasing at 2x and 12 to 14 dB less at 4x.
    const Case cases[] = { { 1, 10, 6.0 }, { 2, 10, 10.0 }, { 1, 5, 6.0 }, { 2, 5, 10.0 } };
    for (const auto& c : cases)
    {
        // Both clippers receive the same input at the oversampled rate, so the difference between
        // them comes from the processing alone. 24 dB of drive takes the 0.5 sine to a peak of
        // about 7.9, far beyond the ceiling of 1.
        const double fsOs = 44100.0 * (1 << c.order);
        const size_t settle = 4000, count = (size_t) (fsOs / 200.0) * 4; // whole periods of 200 Hz
        const auto in = test::sine (0.5, 5000.0, fsOs, (int) (settle + count));

        ClipperRun aa, naive;
        aa.order = c.order;
        aa.args = naive.args = mapControls (controls (100, c.character, 24, 0));
        const auto yAa = aa.run (in);
        const auto yNaive = naive.run (in); // order 0: the curve sampled directly

        const double aliasAa = inBandAliasingDb (yAa, fsOs, 22050.0, settle, count);
        const double aliasNaive = inBandAliasingDb (yNaive, fsOs, 22050.0, settle, count);
        std::cout << "[ clipper  ] " << (1 << c.order) << "x, character " << c.character
                  << ": in-band aliasing " << aliasAa << " dB (ADAA + FIR) vs " << aliasNaive << " dB (naive)\n";
        // The required margins sit below the measured improvements, so small numerical differences
        // do not fail the test.
        EXPECT_LT (aliasAa, aliasNaive - c.minImprovementDb) << (1 << c.order) << "x character " << c.character;
    }
}
