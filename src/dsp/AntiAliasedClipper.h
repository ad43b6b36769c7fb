#pragma once

#include <algorithm>
#include <cmath>

/** The anti-aliased clipper: linear up to a knee, then a tanh bend into the ceiling, with
    its own knee and ceiling for the negative half. Oversampled, the curve is evaluated
    with first-order antiderivative anti-aliasing (ADAA) and followed by a short symmetric
    FIR that undoes the ADAA's half-sample averaging inside the host band and removes what
    lies above it. Everything is computed in double precision. */
namespace tarvo::clipper
{
/** The symmetric FIR of one oversampling order: L taps, stored as the first half
    (outermost tap first). L is 0 at 1x, 64 at 2x and 32 at 4x. The same table serves the
    stage anti-alias FIR of the curve models. */
struct FirTable
{
    int length = 0;
    double coeffs[32] {};
};

/** The table for an oversampling order 0..2 (out-of-range orders give the 1x table). */
const FirTable& firTableForOrder (int order) noexcept;

/** Gain of a table at 0 Hz (sum of all taps). */
double firDcGain (const FirTable& t) noexcept;

/** Static curve with the positive ceiling at 1. */
inline double curve (double x, double kp, double kn, double cn) noexcept
{
    if (x >= 0.0)
    {
        if (x <= kp)
            return x;
        const double w = 1.0 - kp;
        return w < 1e-10 ? 1.0 : kp + w * std::tanh ((x - kp) / w);
    }
    if (x >= -kn)
        return x;
    const double w = cn - kn;
    return w < 1e-10 ? -cn : -(kn + w * std::tanh ((-x - kn) / w));
}

/** ln(cosh(u)), replaced beyond |u| = 20 by its asymptote (no overflow, continuous). */
inline double logCosh (double u) noexcept
{
    const double a = std::abs (u);
    return a <= 20.0 ? std::log (std::cosh (u)) : a - 0.6931471805599453;
}

/** Antiderivative of curve(), 0 at x = 0. */
inline double antiderivative (double x, double kp, double kn, double cn) noexcept
{
    if ((x >= 0.0 && x <= kp) || (x < 0.0 && x >= -kn))
        return 0.5 * x * x;
    if (x > kp)
    {
        const double w = 1.0 - kp;
        if (w < 1e-10)
            return 0.5 * kp * kp + (x - kp);
        return kp * x - 0.5 * kp * kp + w * w * logCosh ((x - kp) / w);
    }
    const double w = cn - kn;
    if (w < 1e-10)
        return 0.5 * kn * kn - cn * (x + kn);
    return -kn * x - 0.5 * kn * kn + w * w * logCosh ((-x - kn) / w);
}

/** Targets of the six clipper smoothers for one block. */
struct Arguments
{
    double drive = 1.0;   // input gain over the positive ceiling
    double gainPos = 1.0; // output gain of a non-negative result
    double gainNeg = 1.0; // output gain of a negative result
    double ceilNeg = 1.0; // negative ceiling in units of the positive one
    double kneePos = 0.501;
    double kneeNeg = 0.501;
};

/** Parameter values behind the arguments. */
struct Controls
{
    float ceiling = 100.0f;  // analogClipCeil 0..100 (-24..0 dBFS)
    float character = 5.0f;  // analogClipChar 0..10 (10: hard clip)
    float driveDb = 0.0f;    // analogClipTone 0..24 dB
    float symmetry = 50.0f;  // clipSymmetry 0..100 (negative half up to 1.1x lower)
    bool biasMode = false;   // clipBiasMode: scale the whole negative half
    bool muteCharacter = false;
    bool muteSymmetry = false;
};

Arguments mapControls (const Controls& controls) noexcept;

/** One sample. prevX and firHistory (63 values, most recent first) are the slot's memory
    for this channel; the FIR (and its clamp to [-ceilNeg, 1]) runs only when firLength > 0,
    ADAA only when adaaOrder >= 1. The gain reduction of the static curve at the driven
    input is max-collected into meterL (channel 0) or meterR. */
template <typename T>
T processClipperADAA (T in, double drive, double kneePos, double kneeNeg, double ceilNeg,
                      double gainPos, double gainNeg, double& prevX, double* firHistory,
                      const double* firCoeffs, int firLength, int adaaOrder,
                      float& meterL, float& meterR, int channel) noexcept
{
    const double x = static_cast<double> (in) * drive;
    const double fx = curve (x, kneePos, kneeNeg, ceilNeg);
    double y;

    if (adaaOrder < 1)
    {
        y = fx;
    }
    else
    {
        const double p = prevX;
        if (std::abs (x - p) > 1e-5)
            y = (antiderivative (x, kneePos, kneeNeg, ceilNeg) - antiderivative (p, kneePos, kneeNeg, ceilNeg)) / (x - p);
        else
            y = curve (0.5 * (x + p), kneePos, kneeNeg, ceilNeg);

        const int L = std::min (firLength, 64);
        if (L >= 2)
        {
            const int half = L / 2;
            double acc = firCoeffs[0] * (y + firHistory[L - 2]);
            for (int j = 1; j < half; ++j)
                acc += firCoeffs[j] * (firHistory[j - 1] + firHistory[L - 2 - j]);
            for (int i = L - 2; i >= 1; --i)
                firHistory[i] = firHistory[i - 1];
            firHistory[0] = y;
            y = std::clamp (acc, -ceilNeg, 1.0);
        }
    }

    const float a = std::abs (static_cast<float> (x));
    if (a > 1e-6f)
    {
        const float r = std::max (0.0f, (a - static_cast<float> (std::abs (fx))) / a);
        float& meter = channel == 0 ? meterL : meterR;
        if (r > meter)
            meter = r;
    }

    prevX = x;
    return static_cast<T> (y >= 0.0 ? y * gainPos : y * gainNeg);
}
} // namespace tarvo::clipper
