#pragma once

#include <cmath>

namespace tarvo
{
/** Decibels to a linear gain; -100 dB and below are silence. */
inline float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

/** The output gain in dB: with unity gain on, the input trim is taken back at the output. */
inline float outputDecibels (float inputTrim, float outputTrim, bool unityGain) noexcept
{
    return unityGain ? outputTrim - inputTrim : outputTrim;
}

/** The input gain the multiplicative smoother aims at (never exactly 0, which it cannot reach). */
inline double inputGainTarget (float inputTrim) noexcept
{
    const double g = inputTrim > -100.0f ? std::pow (10.0, static_cast<double> (inputTrim) / 20.0) : 0.0;
    return g > 1.0e-12 ? g : 1.0e-12;
}

/** The tube knob (0..1) whose wet amount is a (the amount is 1 % + 99 % x knob^2): while the
    drive's amount glides, the stage's curve and the models' conditioning glide with it. */
inline float knobOfAmount (float a) noexcept
{
    const float k = std::sqrt ((a > 0.01f ? a - 0.01f : 0.0f) / 9.9e-5f) * 0.01f;
    return k < 1.0f ? k : 1.0f;
}

/** The tube knob the stage works at: the control's value, or the point of its glide while
    the drive's amount ramps to a new (non-zero) target. */
template <typename Smoother>
float tubeKnobNow (const Smoother& amount, float knob) noexcept
{
    return amount.isSmoothing() && amount.getTargetValue() > 0.001f ? knobOfAmount (amount.getCurrentValue()) : knob;
}
} // namespace tarvo
