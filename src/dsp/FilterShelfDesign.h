#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace tarvo
{
/** Second-order section in double precision, transposed direct form II (the same
    recursion as the framework's IIR filter), with plain-value coefficients so that a
    redesign on the audio thread never touches the heap. */
struct DoubleBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    /** Takes (b0, b1, b2, a0, a1, a2) as the framework's array designs return them and
        normalises by a0. The state is kept. */
    void setCoefficients (const std::array<double, 6>& c) noexcept
    {
        const double inv = 1.0 / c[3];
        b0 = c[0] * inv; b1 = c[1] * inv; b2 = c[2] * inv;
        a1 = c[4] * inv; a2 = c[5] * inv;
    }

    void reset() noexcept { s1 = s2 = 0.0; }

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Magnitude of the response at f Hz for the rate fs. */
    double magnitudeAt (double f, double fs) const noexcept;

    /** Largest pole radius of the section (>= 1 means not stable). */
    double poleRadius() const noexcept;
};

namespace filters
{
/** Corner and Q of the shelves: the low shelf moves down and the high shelf up by a
    third of an octave per dB of boost or cut. */
double lowShelfCorner (float gainDb) noexcept;   // 125.8 * 2^(-|g|/3)
double highShelfCorner (float gainDb) noexcept;  // 2212.5 * 2^(|g|/3)
inline constexpr double lowShelfQ = 0.603;
inline constexpr double highShelfQ = 0.352;

/** The shelf designs at rate fs for a gain in dB (-6..+6): the framework's shelf
    formulas, as unnormalised (b0, b1, b2, a0, a1, a2). */
std::array<double, 6> lowShelf (double fs, float gainDb) noexcept;
std::array<double, 6> highShelf (double fs, float gainDb) noexcept;

/** A shelf is redesigned only when its gain moved by more than 0.05 dB since the last
    design; updates lastGainDb when it returns true. */
bool shelfNeedsRedesign (float gainDb, float& lastGainDb) noexcept;

/** The high-pass Q for a resonance in percent: 0.707 at 0 %, qMax at 100 %. */
float highPassQ (float resonancePercent, float qMax) noexcept;

/** Second-order bilinear high-pass (the framework's design). */
std::array<double, 6> highPass (double fs, double cornerHz, double q) noexcept;

/** The two stages of the K-weighting used by loudness matching: the 1500 Hz +4 dB high
    shelf (Q 1/sqrt2) and the 60 Hz high-pass with Q 0.5. */
std::array<double, 6> kWeightingShelf (double fs) noexcept;
std::array<double, 6> kWeightingHighPass (double fs) noexcept;

/** Copies a design into a framework filter, creating its coefficient object only when it
    has none (the only allocation); the filter state is kept. */
void assign (juce::dsp::IIR::Filter<double>& filter, const std::array<double, 6>& c);

/** 10^(dB/20), 0 at or below -100 dB. */
inline double decibelsToGain (double dB) noexcept
{
    return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0;
}
} // namespace filters
} // namespace tarvo
