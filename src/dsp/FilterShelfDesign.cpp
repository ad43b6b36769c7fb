/*
 * Computes second-order filter designs and evaluates finished sections. A design travels as six
 * values (b0, b1, b2, a0, a1, a2), and DoubleBiquad::setCoefficients or assign() loads it without
 * clearing the filter's memory. The shelves turn a dB gain into a corner and a linear factor for
 * the framework, while highPass works out its own coefficients.
 */
#include "dsp/FilterShelfDesign.h"

#include <complex>

namespace tarvo
{
double DoubleBiquad::magnitudeAt (double f, double fs) const noexcept
{
    const double w = 2.0 * juce::MathConstants<double>::pi * f / fs;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

double DoubleBiquad::poleRadius() const noexcept
{
    // Roots of z^2 + a1 z + a2.
    const std::complex<double> disc = std::sqrt (std::complex<double> (a1 * a1 - 4.0 * a2, 0.0));
    // A negative discriminant gives a conjugate pair of equal radius; real roots can differ, hence
    // the maximum of both.
    const auto p1 = (-a1 + disc) * 0.5;
    const auto p2 = (-a1 - disc) * 0.5;
    return std::max (std::abs (p1), std::abs (p2));
}

namespace filters
{
using Array = juce::dsp::IIR::ArrayCoefficients<double>;

double lowShelfCorner (float gainDb) noexcept
{
    // The sign of the gain is dropped, so +3 dB and -3 dB both give 62.9 Hz.
    return 125.8 * std::pow (2.0, -std::abs ((double) gainDb) / 3.0);
}

double highShelfCorner (float gainDb) noexcept
{
    return 2212.5 * std::pow (2.0, std::abs ((double) gainDb) / 3.0);
}

namespace
{
    double shelfGainFactor (float gainDb) noexcept
    {
        // The framework's shelf designs take the square root of this; keep it positive.
        return std::max (decibelsToGain (gainDb), 1.0e-15);
    }
} // namespace

std::array<double, 6> lowShelf (double fs, float gainDb) noexcept
{
    return Array::makeLowShelf (fs, lowShelfCorner (gainDb), lowShelfQ, shelfGainFactor (gainDb));
}

std::array<double, 6> highShelf (double fs, float gainDb) noexcept
{
    return Array::makeHighShelf (fs, highShelfCorner (gainDb), highShelfQ, shelfGainFactor (gainDb));
}

bool shelfNeedsRedesign (float gainDb, float& lastGainDb) noexcept
{
    // Compares with the last design, not the last call, so a slow ramp still triggers once its
    // steps add up. A NaN difference returns false and leaves lastGainDb alone.
    if (! (std::abs (gainDb - lastGainDb) > 0.05f))
        return false;
    lastGainDb = gainDb;
    return true;
}

float highPassQ (float resonancePercent, float qMax) noexcept
{
    const float r = juce::jlimit (0.0f, 1.0f, resonancePercent * 0.01f);
    return 0.707f + r * (qMax - 0.707f);
}

std::array<double, 6> highPass (double fs, double cornerHz, double q) noexcept
{
    // The tangent prewarps the corner so that it lands exactly on cornerHz; this needs a corner
    // below fs / 2.
    const double k = std::tan (juce::MathConstants<double>::pi * cornerHz / fs);
    const double a = 1.0 / (1.0 + k / q + k * k);
    return { a, -2.0 * a, a, 1.0, 2.0 * (k * k - 1.0) * a, (1.0 - k / q + k * k) * a };
}

std::array<double, 6> kWeightingShelf (double fs) noexcept
{
    return Array::makeHighShelf (fs, 1500.0, 1.0 / std::sqrt (2.0), std::pow (10.0, 4.0 / 20.0));
}

std::array<double, 6> kWeightingHighPass (double fs) noexcept
{
    return highPass (fs, 60.0, 0.5);
}

void assign (juce::dsp::IIR::Filter<double>& filter, const std::array<double, 6>& c)
{
    if (filter.coefficients == nullptr)
        filter.coefficients = new juce::dsp::IIR::Coefficients<double> (c);
    else
        *filter.coefficients = c;
}
} // namespace filters
} // namespace tarvo
