// The reference stage models with memory: their quasi-static curves against the static
// characteristic, the tube's bias shift and recovery, the transformer's low-frequency
// saturation, and stability at the rates the plug-in runs at.

#include "tools/resgen/ReferenceStage.h"
#include "tools/resgen/StaticMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
namespace ch = tarvo::characteristic;
namespace ref = tarvo::reference;
using ch::Stage;

// Total harmonic distortion (harmonics 2..9 over the fundamental) of the settled output
// for a sine of frequency f and amplitude a, over whole periods.
double thd (Stage stage, double knob, double f, double a, double rate)
{
    ref::ReferenceStage model (stage, rate);
    const auto settle = static_cast<long> (0.5 * rate);
    const auto periods = static_cast<long> (std::ceil (0.25 * f));
    const auto length = static_cast<long> (std::lround (static_cast<double> (periods) * rate / f));
    std::complex<double> h[10] = {};
    for (long n = 0; n < settle + length; ++n)
    {
        const double phase = 2.0 * M_PI * f * static_cast<double> (n) / rate;
        const double y = model.process (a * std::sin (phase), knob);
        if (n >= settle)
            for (int k = 1; k < 10; ++k)
                h[k] += y * std::polar (1.0, -k * phase);
    }
    double harmonics = 0.0;
    for (int k = 2; k < 10; ++k)
        harmonics += std::norm (h[k]);
    return std::sqrt (harmonics) / std::abs (h[1]);
}
} // namespace

TEST (ReferenceStage, QuasiStaticCurveIsTheCharacteristic)
{
    // Transformer: measured mid-band, where the flux is too small to reach the core's
    // knee and the averaging of the two halves cancels the play hysteresis: the curve is
    // the characteristic up to the interpolation of the measurement.
    //
    // Tube: where the grid never conducts (g x + b below the threshold) the curve is the
    // characteristic. Above it the grid current clamps the positive peaks: the bias shift
    // only lowers the output, and not below the output at the conduction threshold. Just
    // below the threshold the falling half still carries the charge's release, and just
    // above it the charge lags the slow sine a little: within 1e-3 there.
    constexpr int points = 513;
    for (Stage stage : { Stage::tube, Stage::transformerA, Stage::transformerB })
        for (double knob : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "stage " << static_cast<int> (stage) << " knob " << knob);
            const auto curve = ref::measureStaticCurve (stage, knob, points);
            const double g = ch::detail::driveFactor (stage, knob);
            const double bias = 0.1 + 0.3 * knob;
            const double clampLevel = ch::makeUpFactor (stage, knob)
                                    * (std::tanh (ref::constants::gridThreshold) - std::tanh (bias));
            int clamped = 0;
            for (int i = 0; i < points; ++i)
            {
                const double x = -1.0 + 2.0 * i / (points - 1);
                const double expected = ch::evaluate (stage, x, knob);
                const double y = curve[static_cast<size_t> (i)];
                const double grid = g * x + bias;
                if (stage == Stage::tube && grid > ref::constants::gridThreshold - 0.25)
                {
                    clamped += grid > ref::constants::gridThreshold ? 1 : 0;
                    EXPECT_LE (y, expected + 1e-5) << "x " << x;
                    EXPECT_GE (y, std::min (expected, clampLevel) - 1e-3) << "x " << x;
                }
                else
                {
                    EXPECT_NEAR (y, expected, 1e-4) << "x " << x;
                }
            }
            // The clamp appears only at high drive: none up to the middle of the knob.
            if (knob <= 0.5)
            {
                EXPECT_EQ (clamped, 0);
            }
            if (stage == Stage::tube && knob == 1.0)
            {
                EXPECT_GT (clamped, points / 4);
            }
        }
}

TEST (ReferenceStage, TubeBiasShiftsAfterABurstAndRecoversWithItsTimeConstant)
{
    for (double rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        ref::ReferenceStage model (Stage::tube, rate);
        const double knob = 1.0;
        const auto burst = static_cast<long> (0.05 * rate);
        double shiftAfter5ms = 0.0;
        for (long n = 0; n < burst; ++n)
        {
            model.process (0.8 * std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (n) / rate), knob);
            if (n == static_cast<long> (0.005 * rate))
                shiftAfter5ms = model.biasShift();
        }
        const double shift = model.biasShift();
        ASSERT_GT (shift, 0.5);
        // Grid current charges the capacitor within a few cycles of the burst.
        EXPECT_GT (shiftAfter5ms, 0.8 * shift);

        // In the silence after it the shifted bias shows as an offset of the output that
        // returns to zero as the capacitor recovers.
        const double makeUp = ch::makeUpFactor (Stage::tube, knob);
        const double bias = 0.4;
        long n = 0;
        double y = 0.0;
        while (model.biasShift() > shift / std::exp (1.0) && n < static_cast<long> (rate))
        {
            y = model.process (0.0, knob);
            ++n;
            // (once the Miller low-pass has rung out)
            if (n > static_cast<long> (0.001 * rate))
            {
                EXPECT_NEAR (y, makeUp * (std::tanh (bias - model.biasShift()) - std::tanh (bias)), 1e-12);
            }
        }
        EXPECT_LT (y, -0.05);
        // The recovery time constant documented in docs/MODELS.md: 20 ms.
        const double tau = static_cast<double> (n) / rate;
        EXPECT_NEAR (tau, 0.020, 0.2 * 0.020);
        for (long i = 0; i < static_cast<long> (0.5 * rate); ++i)
            y = model.process (0.0, knob);
        EXPECT_LT (std::abs (y), 1e-6);
    }
}

TEST (ReferenceStage, TransformerSaturatesMoreAsFrequencyFalls)
{
    // Equal level (-6 dBFS) and knob, one octave apart: the flux doubles with each octave
    // down, so the distortion rises, and pattern B, linear for longer, rises more steeply.
    double riseA = 0.0;
    for (Stage stage : { Stage::transformerA, Stage::transformerB })
    {
        SCOPED_TRACE (static_cast<int> (stage));
        const double at120 = thd (stage, 0.5, 120.0, 0.5, 48000.0);
        const double at60 = thd (stage, 0.5, 60.0, 0.5, 48000.0);
        const double at30 = thd (stage, 0.5, 30.0, 0.5, 48000.0);
        const double midBand = thd (stage, 0.5, 1000.0, 0.5, 48000.0);
        EXPECT_GT (at60, 1.2 * at120);
        EXPECT_GT (at30, 2.0 * at60);
        EXPECT_GE (at120, midBand);
        if (stage == Stage::transformerA)
            riseA = at30 / at60;
        else
        {
            EXPECT_GT (at30 / at60, riseA);
            EXPECT_LT (at60, thd (Stage::transformerA, 0.5, 60.0, 0.5, 48000.0));
        }
    }
}

TEST (ReferenceStage, MillerLowPassIsTheSameAtEveryRate)
{
    // Within 0.25 dB of the analog one-pole below 20 kHz at 44.1 kHz, within 0.01 dB from
    // 88.2 kHz up, at the lowest and the highest corner.
    for (double knob : { 0.0, 1.0 })
        for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            ref::OnePoleLowPass lp;
            const double corner = ref::millerCornerHz (knob);
            lp.design (corner, rate);
            EXPECT_LT (std::abs (lp.p), 1.0);
            for (double f = 0.0; f <= 20000.0; f += 500.0)
            {
                const auto z = std::polar (1.0, -2.0 * M_PI * f / rate);
                const double digital = 20.0 * std::log10 (std::abs (lp.g * (1.0 + lp.q * z) / (1.0 - lp.p * z)));
                const double analog = -10.0 * std::log10 (1.0 + (f / corner) * (f / corner));
                EXPECT_NEAR (digital, analog, rate < 80000.0 ? 0.25 : 0.01) << "knob " << knob << " rate " << rate << " f " << f;
            }
        }
    EXPECT_NEAR (ref::millerCornerHz (0.0), 40000.0, 1e-9);
    EXPECT_NEAR (ref::millerCornerHz (1.0), 13000.0, 1e-9);
}

TEST (ReferenceStage, FiniteAndSettlingForAnyInputAtEveryRate)
{
    for (Stage stage : { Stage::tube, Stage::transformerA, Stage::transformerB })
        for (double rate : { 44100.0, 192000.0 })
            for (double knob : { 0.0, 1.0 })
            {
                SCOPED_TRACE (testing::Message() << "stage " << static_cast<int> (stage) << " rate " << rate << " knob " << knob);
                ref::ReferenceStage model (stage, rate);
                const double bound = 2.0 * ch::makeUpFactor (stage, knob);
                uint32_t noise = 12345;
                const auto check = [&] (double x) {
                    const double y = model.process (x, knob);
                    ASSERT_TRUE (std::isfinite (y)) << "input " << x;
                    ASSERT_LE (std::abs (y), bound) << "input " << x;
                };
                for (int i = 0; i < 2000; ++i)
                {
                    noise = noise * 1664525u + 1013904223u;
                    check (20.0 * (static_cast<double> (noise) / 4294967296.0 - 0.5));
                }
                for (double x : { 1e300, -1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::quiet_NaN(), 1e-310, 0.0 })
                    check (x);
                for (long i = 0; i < static_cast<long> (0.2 * rate); ++i)
                    check (1.0); // DC: the flux integrator leaks, the bias settles
                // Long silence: every state decays to exactly zero instead of lingering
                // among the denormals; the transformer keeps only its remanence (the
                // play output, at most its half-width off the zero flux), a constant
                // offset below -80 dB.
                for (long i = 0; i < static_cast<long> (4.0 * rate); ++i)
                    check (0.0);
                EXPECT_EQ (model.biasShift(), 0.0);
                EXPECT_EQ (model.flux(), 0.0);
                if (stage == Stage::tube)
                {
                    EXPECT_EQ (model.process (0.0, knob), 0.0);
                }
                else
                {
                    const double remanence = ref::constants::magnetisingWeight * ref::constants::hysteresisShare
                                           * ref::ReferenceStage::saturationExcess (stage, ref::constants::hysteresisWidth);
                    EXPECT_LE (std::abs (model.process (0.0, knob)), 1.001 * ch::makeUpFactor (stage, knob) * remanence);
                }
            }
}

TEST (ReferenceStage, UnityAverageGainAtMinus18dBFS)
{
    // A 1 kHz sine at -18 dBFS: mean of the positive and negative output peaks equals the
    // input peak at every knob, as the characteristic's (the Miller loss is 0.03 dB at
    // most at 1 kHz).
    for (Stage stage : { Stage::tube, Stage::transformerA, Stage::transformerB })
        for (double knob : { 0.0, 0.5, 1.0 })
        {
            const double rate = 48000.0;
            ref::ReferenceStage model (stage, rate);
            double top = 0.0, bottom = 0.0;
            for (long n = 0; n < 24000; ++n)
            {
                const double y = model.process (ch::unityLevel * std::sin (2.0 * M_PI * 1000.0 * n / rate), knob);
                if (n > 12000)
                {
                    top = std::max (top, y);
                    bottom = std::min (bottom, y);
                }
            }
            EXPECT_NEAR (0.5 * (top - bottom) / ch::unityLevel, 1.0, 0.004) << static_cast<int> (stage) << " knob " << knob;
        }
}
