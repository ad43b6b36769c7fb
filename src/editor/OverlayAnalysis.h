#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** What the editor's refresh timer computes for the two analysis panels of the second row:
    the clipper's harmonic analysis and the four filter responses. Pure functions of plain
    values, plus one small state record for the clipper's change rule; the editor gathers the
    inputs from its knobs and the processor, calls these and writes the results into the panels.

    The formulas are the window's own: they mirror the clipper and filter designs of the signal
    chain for display and do not call into it. Inputs that are not finite numbers never reach a
    coordinate or a colour: they read as the start values below, curve points as 0 dB and
    harmonic levels as the -60 dB floor.

    Use per tick, while the clipper panel is visible:
        auto update = overlayAnalysis::updateClipper (clipState, gathered);
        if (update.store)   copy clipState.shown and clipState.counter into the panel
        if (update.analyse) panel.harmonicsDb = overlayAnalysis::clipperHarmonicsDb (clipState.shown)
        if (update.store || update.analyse) panel.repaint();
    and while the filter panel is visible:
        if (overlayAnalysis::eqMoved (shownEq, gatheredEq)) { shownEq = sanitised (gatheredEq);
            computeEqCurves (shownEq, panel.curves); eqCurveColours (shownEq, panel.curveColours); repaint } */
namespace overlayAnalysis
{
// ---------------------------------------------------------------------------------------------
// Clipper
// ---------------------------------------------------------------------------------------------

/** The clipper controls as the panel shows them. The start values differ from every real
    setting (the character knob never goes below 0), so the first tick always analyses. */
struct ClipperSettings
{
    float character = -1.0f; // analogClipChar 0..10; negative gives the softest knee
    float drive = 0.0f;      // analogClipTone, dB
    float ceiling = 100.0f;  // analogClipCeil 0..100 (-24..0 dB)
    float symmetry = 0.0f;   // clipSymmetry 0..100
    float grDb = 0.0f;       // current gain reduction, dB
    bool biasMode = false;   // the processor's clipBiasMode
};

/** Non-finite values replaced by the start values, symmetry held in 0..100, a negative gain
    reduction read as 0. */
ClipperSettings sanitised (ClipperSettings s) noexcept;

/** Gain reduction in dB of a reduction ratio r (0..1): -20 log10 (max (1 - r, 0.001)), 0 for
    r of 0.000001 or less (and for a ratio that is not a number); at most 60 dB. */
float gainReductionDb (float ratio) noexcept;

/** The curve the analysis uses: knee start, negative ceiling 1 / (1 + 0.001 symmetry), bias
    mode, and the sine amplitude min (drive gain / ceiling gain, 4). */
struct ClipperCurve
{
    float knee = 1.0f;
    float negCeiling = 1.0f;
    bool biasMode = false;
    float amplitude = 1.0f;
};
ClipperCurve clipperCurve (const ClipperSettings&) noexcept;

/** The transfer function y(x) of the analysis: the panel's curve, with bias mode scaling every
    negative result by the negative ceiling. */
float clipperTransfer (const ClipperCurve&, float x) noexcept;

/** Levels of the 2nd to 5th harmonic in dB relative to the fundamental, never below -60, from
    one 256-sample sine cycle of the curve's amplitude through the transfer function. All four
    are -60 when the amplitude is below 0.01. */
std::array<float, 4> clipperHarmonicsDb (const ClipperSettings&);

/** The change rule's memory: what the panel shows, the change counter (starting at 2 so the
    first change analyses at once) and whether the harmonics lag behind the shown controls. */
struct ClipperState
{
    ClipperSettings shown;
    int counter = 2;
    bool harmonicsBehind = false;
};

struct ClipperUpdate
{
    bool store = false;   // the shown values changed: copy them into the panel
    bool analyse = false; // recompute the harmonics from state.shown
};

/** One tick. A control counts as moved when it differs from the shown value by at least its
    tolerance (character 0.001, drive, ceiling and symmetry 0.01, gain reduction 0.1; bias mode
    on any change). Any move stores all values. A move of a clipper control (not of the gain
    reduction alone) counts up the counter and analyses when the count is a multiple of 3, so
    a knob being turned analyses at most every third tick. On the first tick on which the
    controls no longer move, a lagging analysis runs, so the bars always end on the setting
    shown. */
ClipperUpdate updateClipper (ClipperState& state, const ClipperSettings& now);

// ---------------------------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------------------------

constexpr int numPoints = 128;

/** The filter inputs of the response plot. Start values differ from every real setting. */
struct EqSettings
{
    float lowShelfDb = -999.0f;  // 0 while the low shelf is bypassed
    float highShelfDb = -999.0f; // 0 while the high shelf is bypassed
    bool lpfOn = false;
    bool hpfOn = false;
    float lpfFc = 0.0f, lpfQ = 0.0f;     // Hz; the low-pass corner in use (host rate)
    float hpfFc = 0.0f, hpfQ = 0.0f;     // Hz; the high-pass design in use
    float lpfResonance = -1.0f;          // knob values 0..100, for the colours
    float hpfResonance = -1.0f;
    float osSampleRate = 0.0f;           // the processor's oversampled rate (0 before prepare)
    float hostSampleRate = 48000.0f;     // the host rate (0 before prepare)
};

/** Non-finite values replaced by 0 (a shelf gain of 0 is flat, a corner or Q of 0 leaves its
    filter flat, a rate of 0 falls back to the defaults below). */
EqSettings sanitised (EqSettings s) noexcept;

/** True when any input moved by at least its tolerance: shelf gains 0.05 dB, low-pass corner
    0.1 Hz, high-pass corner 0.01 Hz, Q values 0.001, resonances 0.1, rates 1 Hz, and any
    change of an on/off flag. Compares the sanitised values. */
bool eqMoved (const EqSettings& shown, const EqSettings& now) noexcept;

/** The rate the shelves and the high-pass are evaluated at (they run inside the oversampled
    render): the oversampled rate, 96 kHz when it is 0 or less. */
double plotRate (const EqSettings&) noexcept;

/** The rate the low-pass is evaluated at: it runs after the downsampling, at the host rate
    (44.1 kHz when there is none yet, as the processor designs it before its first prepare). */
double lowPassRate (const EqSettings&) noexcept;

/** The host rate the grid is spread over: at least 44.1 kHz. */
double gridRate (const EqSettings&) noexcept;

/** Point i of the grid: 3 x (gridRate / 7.2)^(i / 127) Hz, from 3 Hz to 5/12 of the host rate. */
double gridFrequency (int i, double gridRateHz) noexcept;

/** Corner frequencies of the shelves for a gain: the low shelf's falls and the high shelf's
    rises by an octave per 3 dB (31.45 Hz and 8850 Hz at +-6 dB). */
double lowShelfCornerHz (double gainDb) noexcept;
double highShelfCornerHz (double gainDb) noexcept;

/** A biquad normalised by a0; `used` is false for a filter that is off or not designable, which
    reads as 0 dB everywhere. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool used = false;
};
Biquad lowShelfBiquad (double gainDb, double fs) noexcept;  // used when |gain| > 0.05 dB
Biquad highShelfBiquad (double gainDb, double fs) noexcept; // used when |gain| > 0.05 dB
Biquad lowPassBiquad (bool on, double fc, double q, double fs) noexcept;
Biquad highPassBiquad (bool on, double fc, double q, double fs) noexcept;

/** Magnitude response of a biquad in dB at f, evaluated at the rate fs; 0 for an unused filter
    and for any result that is not finite. */
double biquadLevelDb (const Biquad&, double f, double fs) noexcept;

/** Fills the panel's curves: rows 0..3 the low shelf, high shelf, low-pass and high-pass
    responses in dB, row 4 their sum, row 5 the grid frequencies. Each filter is evaluated at
    the rate it runs at (plotRate, lowPassRate), in double precision, stored as float. */
void computeEqCurves (const EqSettings&, float (&curves)[6][numPoints]) noexcept;

/** The four curve colours: each shelf by |gain| / 6, each pass filter by its resonance knob / 100,
    on the level-colour scale (0 at -36 dB, 1 at 0 dB). */
void eqCurveColours (const EqSettings&, juce::Colour (&colours)[4]);
} // namespace overlayAnalysis
