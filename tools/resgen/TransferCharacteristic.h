#pragma once

// The static transfer characteristic of the tube stage and of the two transformer
// patterns. Every embedded processing model (static curve sets, LSTM networks, FiLM
// networks) is derived from these functions, so that all of them agree in level and
// character. Header-only and free of JUCE so that the generator, the tests and the
// plug-in can share it.
//
// Domain: x is the stage sample after the reference-level scaling (the domain of the
// static curves, full scale = 1), knob is the stage knob in 0..1 (tube drive or
// transformer tolerance divided by 100). The networks work in a further normalised
// domain u = x / normFactor; see residualTarget().

#include <algorithm>
#include <cmath>

namespace tarvo::characteristic
{
enum class Stage
{
    tube,
    transformerA,
    transformerB
};

// Level normalisation of every model file of a stage ("norm_factor").
inline float normFactor (Stage stage)
{
    switch (stage)
    {
        case Stage::tube: return 0.7943282127380371f;
        case Stage::transformerA: return 1.0221350193023682f;
        case Stage::transformerB: return 1.3460643291473389f;
    }
    return 1.0f;
}

inline double gainMinDb (Stage stage) { return stage == Stage::tube ? -22.0 : -24.0; }
inline double gainMaxDb (Stage stage) { return stage == Stage::tube ? 22.0 : 24.0; }

// The knob spans the stage's gain range linearly in dB.
inline double knobToGainDb (Stage stage, double knob)
{
    const double k = std::clamp (knob, 0.0, 1.0);
    return gainMinDb (stage) + k * (gainMaxDb (stage) - gainMinDb (stage));
}

inline double gainDbToKnob (Stage stage, double gainDb)
{
    return (gainDb - gainMinDb (stage)) / (gainMaxDb (stage) - gainMinDb (stage));
}

// Level at which every characteristic has unity average gain: -18 dBFS.
constexpr double unityLevel = 0.12589;

namespace detail
{
    // A part of the knob's dB value drives the saturator: -11..+11 dB for the tube,
    // -10..+10 dB for the transformer, so the lowest setting is nearly clean and the
    // highest compresses full-scale peaks clearly while -18 dBFS stays near unity.
    inline double driveFactor (Stage stage, double knob)
    {
        const double divisor = stage == Stage::tube ? 40.0 : 48.0;
        return std::pow (10.0, knobToGainDb (stage, knob) / divisor);
    }

    // Tube: a biased hyperbolic tangent. The operating point moves away from the centre
    // as the drive rises, so the positive half compresses earlier than the negative half
    // and even harmonics grow with drive.
    inline double tubeRaw (double x, double knob)
    {
        const double g = driveFactor (Stage::tube, knob);
        const double bias = 0.1 + 0.3 * std::clamp (knob, 0.0, 1.0);
        return std::tanh (g * x + bias) - std::tanh (bias);
    }

    // Pattern A: symmetric soft saturation with a round knee (mostly third harmonic).
    inline double transformerARaw (double x, double knob)
    {
        const double g = driveFactor (Stage::transformerA, knob);
        return std::tanh (g * x);
    }

    // Pattern B: symmetric saturation that stays linear longer and then bends with a
    // harder knee (less third harmonic at moderate levels, more fifth relative to it).
    inline double transformerBRaw (double x, double knob)
    {
        const double g = driveFactor (Stage::transformerB, knob);
        const double v = g * x;
        const double v2 = v * v;
        return v / std::sqrt (std::sqrt (1.0 + v2 * v2));
    }

    inline double raw (Stage stage, double x, double knob)
    {
        switch (stage)
        {
            case Stage::tube: return tubeRaw (x, knob);
            case Stage::transformerA: return transformerARaw (x, knob);
            case Stage::transformerB: return transformerBRaw (x, knob);
        }
        return x;
    }
} // namespace detail

// Make-up factor that gives the characteristic unity average gain at +-unityLevel,
// the same rule by which the plug-in derives its per-curve make-up gains (so these
// come out as 1 for the generated curves).
inline double makeUpFactor (Stage stage, double knob)
{
    const double s = std::abs (detail::raw (stage, unityLevel, knob))
                   + std::abs (detail::raw (stage, -unityLevel, knob));
    return (2.0 * unityLevel) / s;
}

// The stage's output for input x at the given knob. Smooth in x and knob, 0 at x = 0,
// slope about 1 for small signals and bounded for any input.
inline double evaluate (Stage stage, double x, double knob)
{
    return makeUpFactor (stage, knob) * detail::raw (stage, x, knob);
}

// What a residual network has to output for the normalised input u: the network's
// output times the norm, plus the stage input, must give evaluate().
inline double residualTarget (Stage stage, double u, double knob)
{
    const double n = normFactor (stage);
    return evaluate (stage, n * u, knob) / n - u;
}

// Expansion difference curve over the normalised input z in [-1, 1]: zero with zero
// slope and curvature at the centre, so quiet signals stay matched, and a larger
// negative than positive excursion at full scale.
inline double expansionDifference (double z)
{
    const double z3 = z * z * z;
    return 0.0445 * z3 - 0.0148 * z3 * z;
}
} // namespace tarvo::characteristic
