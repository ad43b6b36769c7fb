/*
 * Computes the numbers behind two plots: the clipper's transfer curve with its harmonic levels,
 * and the level curves and colours of four filters. Settings pass through sanitised before any
 * maths. For the clipper, updateClipper compares fresh settings with those last stored and tells
 * its caller when to store and when to analyse. For the filters, eqMoved reports a visible change,
 * while computeEqCurves designs the biquads and samples them on a logarithmic frequency grid. The
 * only state changed between calls is the ClipperState handed to updateClipper.
 */
#include "editor/OverlayAnalysis.h"

#include "ui/ClipCharOverlay.h"
#include "ui/RmsMeter.h"

#include <cmath>
#include <complex>

namespace overlayAnalysis
{
using overlayPanel::finiteOr;

// ---------------------------------------------------------------------------------------------
// Clipper
// ---------------------------------------------------------------------------------------------

ClipperSettings sanitised (ClipperSettings s) noexcept
{
    const ClipperSettings start;
    s.character = finiteOr (s.character, start.character);
    s.drive = finiteOr (s.drive, start.drive);
    s.ceiling = finiteOr (s.ceiling, start.ceiling);
    // Outside the knob's range the negative ceiling could reach 0 or infinity.
    s.symmetry = juce::jlimit (0.0f, 100.0f, finiteOr (s.symmetry, start.symmetry));
    s.grDb = juce::jmax (0.0f, finiteOr (s.grDb, start.grDb));
    return s;
}

float gainReductionDb (float ratio) noexcept
{
    // Written as a negated comparison so that NaN also returns 0. The ratio is the fraction of
    // level removed: 0.5 gives about 6 dB, and anything from 0.999 up stays at 60 dB.
    if (! (ratio > 0.000001f))
        return 0.0f;
    return -20.0f * std::log10 (juce::jmax (1.0f - juce::jmin (ratio, 1.0f), 0.001f));
}

ClipperCurve clipperCurve (const ClipperSettings& settings) noexcept
{
    const auto s = sanitised (settings);
    ClipperCurve curve;
    curve.knee = ClipCharOverlay::kneeStart (s.character);
    // Symmetry 0 gives a negative ceiling of 1, symmetry 100 gives 1 / 1.1, about 0.909.
    curve.negCeiling = 1.0f / (1.0f + 0.001f * s.symmetry);
    curve.biasMode = s.biasMode;
    // Drive is in dB, while ceiling 0 to 100 spans -24 to 0 dB. Drive 0 with ceiling 50 gives 1 /
    // 0.251, about 3.98, just under the cap of 4. Extreme inputs can make this infinity over
    // infinity, hence the NaN check below.
    const float ratio = std::pow (10.0f, 0.05f * s.drive) / std::pow (10.0f, 0.012f * s.ceiling - 1.2f);
    curve.amplitude = std::isnan (ratio) ? 0.0f : juce::jmin (ratio, 4.0f);
    return curve;
}

float clipperTransfer (const ClipperCurve& curve, float x) noexcept
{
    return ClipCharOverlay::transferCurve (x, curve.knee, curve.negCeiling, curve.biasMode, curve.negCeiling);
}

// Sends one sine cycle through the transfer curve and measures harmonics 2 to 5 against the
// fundamental. Index 0 holds the second harmonic, and no level is below -60 dB.
std::array<float, 4> clipperHarmonicsDb (const ClipperSettings& settings)
{
    std::array<float, 4> levels;
    levels.fill (-60.0f);

    const auto curve = clipperCurve (settings);
    if (! (curve.amplitude >= 0.01f))
        return levels;

    constexpr int length = 256;
    const float step = juce::MathConstants<float>::twoPi / (float) length;
    float cycle[length];
    for (int m = 0; m < length; ++m)
        cycle[m] = clipperTransfer (curve, curve.amplitude * std::sin ((float) m * step));

    // Five bins of the cycle's DFT, evaluated directly.
    float magnitude[6] {};
    for (int h = 1; h <= 5; ++h)
    {
        float re = 0.0f, im = 0.0f;
        for (int m = 0; m < length; ++m)
        {
            // Wrapping the index keeps the phase within one turn, where single precision is
            // finest: h = 5, m = 200 gives 1000 % 256 = 232.
            const float phase = (float) ((h * m) % length) * step;
            re += cycle[m] * std::cos (phase);
            im += cycle[m] * std::sin (phase);
        }
        magnitude[h] = std::sqrt (re * re + im * im);
    }

    // The floor keeps the division below defined when the cycle has no fundamental.
    const float fundamental = juce::jmax (magnitude[1], 1.0e-10f);
    for (int h = 2; h <= 5; ++h)
    {
        const float ratio = magnitude[h] / fundamental;
        const float dB = ratio > 1.0e-10f ? 20.0f * std::log10 (ratio) : -60.0f;
        levels[(size_t) h - 2] = std::isfinite (dB) ? juce::jmax (dB, -60.0f) : -60.0f;
    }
    return levels;
}

ClipperUpdate updateClipper (ClipperState& state, const ClipperSettings& gathered)
{
    const auto now = sanitised (gathered);
    const auto& shown = state.shown;
    auto moved = [] (float a, float b, float tolerance) { return std::abs (a - b) >= tolerance; };

    // Differences are taken from the last stored settings, not the last call, so slow drift adds
    // up: drive creeping by 0.004 a call passes the 0.01 tolerance on the third.
    const bool controlsMoved = moved (now.character, shown.character, 0.001f) || moved (now.drive, shown.drive, 0.01f)
                               || moved (now.ceiling, shown.ceiling, 0.01f) || moved (now.symmetry, shown.symmetry, 0.01f)
                               || now.biasMode != shown.biasMode;
    const bool reductionMoved = moved (now.grDb, shown.grDb, 0.1f);

    ClipperUpdate update;
    if (controlsMoved || reductionMoved)
    {
        // shown refers to this same object, so both comparisons must be finished before it is
        // overwritten.
        state.shown = now;
        update.store = true;
    }

    if (controlsMoved)
    {
        ++state.counter;
        // While the controls keep moving, only every third change is analysed: counts 4 and 5
        // skip, 6 runs. A change in gain reduction alone is not counted, as the harmonics do not
        // depend on it.
        update.analyse = state.counter % 3 == 0;
        state.harmonicsBehind = ! update.analyse;
    }
    else if (state.harmonicsBehind)
    {
        // The knobs came to rest between two analyses: catch up once, so the bars show the
        // setting the curve shows.
        update.analyse = true;
        state.harmonicsBehind = false;
    }
    return update;
}

// ---------------------------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------------------------

EqSettings sanitised (EqSettings s) noexcept
{
    // Zero suits the code further on: a zero corner or Q fails designable, a zero gain leaves the
    // shelf unused, and a zero rate selects the default rate.
    for (float* v : { &s.lowShelfDb, &s.highShelfDb, &s.lpfFc, &s.lpfQ, &s.hpfFc, &s.hpfQ, &s.lpfResonance,
                      &s.hpfResonance, &s.osSampleRate, &s.hostSampleRate })
        *v = finiteOr (*v, 0.0f);
    return s;
}

bool eqMoved (const EqSettings& shownIn, const EqSettings& nowIn) noexcept
{
    // Both sides are sanitised because a difference involving NaN fails every >= test, which would
    // hide a change.
    const auto shown = sanitised (shownIn), now = sanitised (nowIn);
    auto moved = [] (float a, float b, float tolerance) { return std::abs (a - b) >= tolerance; };
    return moved (now.lowShelfDb, shown.lowShelfDb, 0.05f) || moved (now.highShelfDb, shown.highShelfDb, 0.05f)
           || now.lpfOn != shown.lpfOn || now.hpfOn != shown.hpfOn
           || moved (now.lpfFc, shown.lpfFc, 0.1f) || moved (now.lpfQ, shown.lpfQ, 0.001f)
           || moved (now.hpfFc, shown.hpfFc, 0.01f) || moved (now.hpfQ, shown.hpfQ, 0.001f)
           || moved (now.lpfResonance, shown.lpfResonance, 0.1f) || moved (now.hpfResonance, shown.hpfResonance, 0.1f)
           || moved (now.osSampleRate, shown.osSampleRate, 1.0f) || moved (now.hostSampleRate, shown.hostSampleRate, 1.0f);
}

double plotRate (const EqSettings& s) noexcept
{
    const double rate = finiteOr (s.osSampleRate, 0.0f);
    return rate > 0.0 ? rate : 96000.0;
}

// The low-pass is designed at the host rate, unlike the other three filters, which use plotRate.
double lowPassRate (const EqSettings& s) noexcept
{
    const double rate = finiteOr (s.hostSampleRate, 0.0f);
    return rate > 0.0 ? rate : 44100.0;
}

double gridRate (const EqSettings& s) noexcept
{
    return juce::jmax ((double) finiteOr (s.hostSampleRate, 0.0f), 44100.0);
}

double gridFrequency (int i, double gridRateHz) noexcept
{
    // Equal ratios between neighbours, from 3 Hz at the first point to rate / 2.4 at the last:
    // 20000 Hz for a rate of 48000, which is below half the rate.
    return 3.0 * std::pow (gridRateHz / 7.2, (double) i / (double) (numPoints - 1));
}

// The shelf constants are the signal chain's single-precision values.
constexpr double lowShelfBaseHz = (double) 125.8f;
constexpr double lowShelfQ = (double) 0.603f;
constexpr double highShelfBaseHz = 2212.5;
constexpr double highShelfQ = (double) 0.352f;

// Each 3 dB, boost or cut alike, moves the corner one octave outwards. At 6 dB the low shelf sits
// at 125.8 / 4 = 31.45 Hz and the high shelf at 2212.5 x 4 = 8850 Hz.
double lowShelfCornerHz (double gainDb) noexcept { return lowShelfBaseHz * std::pow (2.0, -std::abs (gainDb) / 3.0); }
double highShelfCornerHz (double gainDb) noexcept { return highShelfBaseHz * std::pow (2.0, std::abs (gainDb) / 3.0); }

namespace
{
struct Trig
{
    double cs, sn;
};

Trig trigAt (double f0, double fs) noexcept
{
    const double w0 = juce::MathConstants<double>::twoPi * f0 / fs;
    return { std::cos (w0), std::sin (w0) };
}

// Dividing by a0 lets biquadLevelDb take the leading denominator term as 1. A filter with any
// non-finite coefficient is marked unused and so reads as 0 dB.
Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    Biquad q { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0, true };
    q.used = std::isfinite (q.b0) && std::isfinite (q.b1) && std::isfinite (q.b2) && std::isfinite (q.a1) && std::isfinite (q.a2);
    return q;
}

// A shelf within 0.05 dB of flat is drawn flat; the gains arrive in single precision.
bool shelfUsed (double gainDb, double fs) noexcept
{
    return std::abs (gainDb) > (double) 0.05f && fs > 0.0;
}

bool designable (double fc, double q, double fs) noexcept
{
    // The corner must lie below half the rate: 30000 Hz at 44100 is refused. NaN fails these
    // comparisons too.
    return fs > 0.0 && fc > 0.0 && fc < fs / 2.0 && q > 0.0;
}

// The shelving biquad for a linear gain A (10^(dB/40)) with cos and sin of the corner and the
// shelf's Q. The high shelf is the low shelf with the sign of its cosine terms flipped
// (side +1 low, -1 high).
Biquad shelf (double A, Trig t, double q, double side) noexcept
{
    const double beta = std::sqrt (A) * t.sn / q;
    const double cs = side * t.cs;
    return normalised (A * ((A + 1) - (A - 1) * cs + beta), side * 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - beta),
                       (A + 1) + (A - 1) * cs + beta, -side * 2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - beta);
}
} // namespace

Biquad lowShelfBiquad (double gainDb, double fs) noexcept
{
    if (! shelfUsed (gainDb, fs))
        return {};
    // Dividing by 40 gives the square root of the linear gain, because the shelf's plateau reaches
    // A squared: 6 dB gives A = 1.41 and a plateau gain of 2.0.
    return shelf (std::pow (10.0, gainDb / 40.0), trigAt (lowShelfCornerHz (gainDb), fs), lowShelfQ, 1.0);
}

Biquad highShelfBiquad (double gainDb, double fs) noexcept
{
    if (! shelfUsed (gainDb, fs))
        return {};
    return shelf (std::pow (10.0, gainDb / 40.0), trigAt (highShelfCornerHz (gainDb), fs), highShelfQ, -1.0);
}

Biquad lowPassBiquad (bool on, double fc, double q, double fs) noexcept
{
    if (! on || ! designable (fc, q, fs))
        return {};
    const auto t = trigAt (fc, fs);
    // Q sets the level at the corner itself: 0.707 puts it about 3 dB down, 2 puts it 6 dB up.
    const double alpha = t.sn / (2.0 * q);
    return normalised ((1 - t.cs) / 2, 1 - t.cs, (1 - t.cs) / 2, 1 + alpha, -2 * t.cs, 1 - alpha);
}

Biquad highPassBiquad (bool on, double fc, double q, double fs) noexcept
{
    if (! on || ! designable (fc, q, fs))
        return {};
    const auto t = trigAt (fc, fs);
    const double alpha = t.sn / (2.0 * q);
    return normalised ((1 + t.cs) / 2, -(1 + t.cs), (1 + t.cs) / 2, 1 + alpha, -2 * t.cs, 1 - alpha);
}

double biquadLevelDb (const Biquad& q, double f, double fs) noexcept
{
    if (! q.used)
        return 0.0;
    const double w = juce::MathConstants<double>::twoPi * f / fs;
    // z1 is a delay of one sample at this frequency, so the two sums below are the transfer
    // function's numerator and denominator on the unit circle.
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto num = q.b0 + q.b1 * z1 + q.b2 * z2;
    const auto den = 1.0 + q.a1 * z1 + q.a2 * z2;
    // std::norm is the squared magnitude, hence 10 and not 20 in the logarithm: a power of 0.25
    // reads -6 dB. The floors avoid dividing by zero and taking the logarithm of zero.
    const double power = std::norm (num) / juce::jmax (std::norm (den), 1.0e-40);
    const double dB = 10.0 * std::log10 (juce::jmax (power, 1.0e-40));
    return std::isfinite (dB) ? dB : 0.0;
}

void computeEqCurves (const EqSettings& settings, float (&curves)[6][numPoints]) noexcept
{
    const auto s = sanitised (settings);
    const double fsP = plotRate (s), fsL = lowPassRate (s), fsG = gridRate (s);
    const Biquad filters[4] { lowShelfBiquad (s.lowShelfDb, fsP), highShelfBiquad (s.highShelfDb, fsP),
                              lowPassBiquad (s.lpfOn, s.lpfFc, s.lpfQ, fsL), highPassBiquad (s.hpfOn, s.hpfFc, s.hpfQ, fsP) };
    // Must stay in step with the design rates above, since a frequency is a different angle at
    // another rate: 10 kHz is 0.417 pi at 48000 but 0.208 pi at 96000.
    const double rates[4] { fsP, fsP, fsL, fsP };

    for (int i = 0; i < numPoints; ++i)
    {
        const double f = gridFrequency (i, fsG);
        double level[4];
        for (int c = 0; c < 4; ++c)
        {
            level[c] = biquadLevelDb (filters[c], f, rates[c]);
            curves[c][i] = (float) level[c];
        }
        // Adding dB multiplies the gains, so row 4 is the response of the four filters in series.
        // Row 5 carries the frequencies that rows 0 to 4 were sampled at.
        curves[4][i] = (float) ((level[0] + level[1]) + (level[2] + level[3]));
        curves[5][i] = (float) f;
    }
}

void eqCurveColours (const EqSettings& settings, juce::Colour (&colours)[4])
{
    const auto s = sanitised (settings);
    // Maps 0..1 onto the meter's colours from -36 to 0 dB. A 3 dB shelf gives 0.5 and the colour
    // for -18 dB; 6 dB or more, boost or cut, gives the one for 0 dB. Resonance reaches that end
    // at 100.
    auto scaleColour = [] (double t) { return RmsMeter::getColourForDB ((float) juce::jlimit (0.0, 1.0, t) * 36.0f - 36.0f); };
    colours[0] = scaleColour (std::abs (s.lowShelfDb) / 6.0);
    colours[1] = scaleColour (std::abs (s.highShelfDb) / 6.0);
    colours[2] = scaleColour (s.lpfResonance * 0.01);
    colours[3] = scaleColour (s.hpfResonance * 0.01);
}
} // namespace overlayAnalysis
