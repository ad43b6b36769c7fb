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
} // namespace tarvo
