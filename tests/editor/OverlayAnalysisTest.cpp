/*
 * Checks the calculations behind two plots: a clipper's transfer curve with its harmonics, and the
 * responses of four filters. The clipper tests go from settings through clipperCurve to single
 * points with clipperTransfer, or straight to four harmonic levels with clipperHarmonicsDb. The
 * filter tests let computeEqCurves fill six rows: low shelf, high shelf, low-pass, high-pass,
 * their sum, and the frequencies of the points. Where possible the expected values come from
 * elsewhere, a Fourier series or the framework's own filters. updateClipper and eqMoved decide
 * what a refresh has to redo; updateClipper remembers earlier calls, so their order matters.
 */
#include <gtest/gtest.h>

#include "editor/OverlayAnalysis.h"
#include "ui/EQResponseOverlay.h"
#include "ui/RmsMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

using namespace overlayAnalysis;

namespace
{
// Comparisons with this value are false, so an ordinary range check can let it through; the tests
// pass it in to see that it is caught separately.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// The bias flag comes before the gain reduction here, because more tests set it, while the braces
// below follow the order of the struct's members, gain reduction first. A new member in the struct
// has to be added at the same place in the braces.
ClipperSettings clip (float character, float drive, float ceiling, float symmetry, bool bias = false, float grDb = 0.0f)
{
    return { character, drive, ceiling, symmetry, grDb, bias };
}

// Harmonic amplitudes of a sine of amplitude A > 1 hard-clipped at +-1, from the Fourier
// series of the clipped wave (quarter-wave symmetric, so odd sine terms only).
double hardClipHarmonic (double A, int n)
{
    const double pi = juce::MathConstants<double>::pi;
    // Below A = 1 the argument exceeds 1 and asin gives no number, hence the condition on A.
    const double tc = std::asin (1.0 / A); // where the sine reaches the clip level
    // The general form divides by n - 1, so the fundamental needs its own, with tc in place of
    // that term. At A = 1 the angle tc is pi/2 and the result is 4/pi * pi/4 = 1, the unclipped
    // sine.
    if (n == 1)
        return 4.0 / pi * (A * 0.5 * (tc - std::sin (2.0 * tc) / 2.0) + std::cos (tc));
    // The first part integrates the sine up to tc, the cosine term the flat top from tc to pi/2.
    // The result can be negative, so callers take its absolute value before the logarithm.
    return 4.0 / pi
           * (A * 0.5 * (std::sin ((n - 1) * tc) / (n - 1) - std::sin ((n + 1) * tc) / (n + 1)) + std::cos (n * tc) / n);
}

// Settings in which no filter does anything: the shelves are at 0 dB, and the low-pass and
// high-pass keep their start state, which is off. Tests switch on what they need and expect 0 dB
// in the other rows.
EqSettings flatEq (float hostRate = 48000.0f, float osRate = 96000.0f)
{
    EqSettings s;
    s.lowShelfDb = s.highShelfDb = 0.0f;
    s.lpfResonance = s.hpfResonance = 0.0f;
    s.hostSampleRate = hostRate;
    s.osSampleRate = osRate;
    return s;
}

// Computes the whole table for one value, so a loop over the points repeats the work at each step.
float curveAt (const EqSettings& s, int row, int i)
{
    float curves[6][numPoints];
    computeEqCurves (s, curves);
    return curves[row][i];
}
} // namespace

// ---- clipper ----------------------------------------------------------------------------------

TEST (OverlayAnalysis, ClipperKneeCeilingAndAmplitude)
{
    // The expected values follow three rules. The knee lies 6 dB below the ceiling at character 0,
    // 3 dB at 5 and 0 dB at 10. The negative ceiling is 1 over 1 plus a tenth of the symmetry
    // fraction: 50 gives 1/1.05. The amplitude is the drive minus the ceiling in dB, where a
    // ceiling of 50 means -12 dB, so no drive gives 10^(12/20) = 3.98; the last row would reach 48
    // dB and is held at 4.
    const struct
    {
        ClipperSettings settings;
        float knee, negCeiling, amplitude;
    } cases[] = {
        { ClipperSettings(), 0.5011872f, 1.0f, 1.0f },           // start values: softest knee
        { clip (0.0f, 0.0f, 100.0f, 0.0f), 0.5011872f, 1.0f, 1.0f }, // knee 6 dB below the ceiling
        { clip (5.0f, 0.0f, 100.0f, 50.0f), 0.7079458f, 1.0f / 1.05f, 1.0f },
        { clip (10.0f, 0.0f, 100.0f, 100.0f), 1.0f, 1.0f / 1.1f, 1.0f }, // hard knee
        { clip (5.0f, 6.0f, 100.0f, 0.0f), 0.7079458f, 1.0f, 1.9952623f },
        { clip (5.0f, 0.0f, 50.0f, 0.0f), 0.7079458f, 1.0f, 3.9810717f }, // -12 dB ceiling
        { clip (5.0f, 24.0f, 0.0f, 0.0f), 0.7079458f, 1.0f, 4.0f },       // 251x, held at 4
    };
    for (const auto& c : cases)
    {
        const auto curve = clipperCurve (c.settings);
        SCOPED_TRACE (c.settings.character);
        EXPECT_NEAR (curve.knee, c.knee, 1.0e-6f);
        EXPECT_NEAR (curve.negCeiling, c.negCeiling, 1.0e-6f);
        EXPECT_NEAR (curve.amplitude, c.amplitude, 1.0e-5f);
    }
}

TEST (OverlayAnalysis, ClipperTransferPoints)
{
    // f(1) at the softest knee: k + (1 - k) tanh (1) with k = 10^-0.3.
    const float soft1 = 0.8810801f;
    // Symmetry acts in two ways. Without bias the negative half keeps its slope and meets a lower
    // limit: -0.5 passes, -0.95 stops at -1/1.1 = -0.909. With bias the whole negative half is
    // divided by 1.1, so even -0.5 becomes -0.4545. The positive half is the same in both.
    const struct
    {
        const char* what;
        ClipperSettings settings;
        float x, y;
    } cases[] = {
        { "soft: linear below the knee", ClipperSettings(), 0.3f, 0.3f },
        { "soft: into the knee", ClipperSettings(), 1.0f, soft1 },
        { "soft: negative half mirrors", ClipperSettings(), -1.0f, -soft1 },
        { "soft: saturates at the ceiling", ClipperSettings(), 4.0f, 1.0f },
        { "hard: linear up to the ceiling", clip (10.0f, 0, 100, 0), 0.99f, 0.99f },
        { "hard: flat above it", clip (10.0f, 0, 100, 0), 1.5f, 1.0f },
        { "hard: flat below minus the ceiling", clip (10.0f, 0, 100, 0), -1.5f, -1.0f },
        { "symmetry 100: small signals pass", clip (10.0f, 0, 100, 100), -0.5f, -0.5f },
        { "symmetry 100: negative limit 1/1.1", clip (10.0f, 0, 100, 100), -0.95f, -1.0f / 1.1f },
        { "symmetry 100, soft: limit 1/1.1", clip (5.0f, 0, 100, 100), -10.0f, -1.0f / 1.1f },
        { "symmetry 100: positive limit unchanged", clip (5.0f, 0, 100, 100), 10.0f, 1.0f },
        { "bias: negative linear part scaled", clip (5.0f, 0, 100, 100, true), -0.5f, -0.5f / 1.1f },
        { "bias: negative half is the mirror over 1.1", clip (0.0f, 0, 100, 100, true), -1.0f, -soft1 / 1.1f },
        { "bias: positive half unchanged", clip (0.0f, 0, 100, 100, true), 1.0f, soft1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NEAR (clipperTransfer (clipperCurve (c.settings), c.x), c.y, 2.0e-6f);
    }
}

TEST (OverlayAnalysis, OddCurvesHaveNoEvenHarmonicsAndAsymmetryRaisesThem)
{
    // With symmetry 0 the curve is odd, so even harmonics cancel, in bias mode too, since the
    // negative half is then divided by 1. In the last two rows the amplitude of 0.5 stays below
    // the knee of 0.708. With bias the curve is then a straight line plus a share of |x|, and
    // |sin| holds even harmonics alone: the second comes out near -34 dB and the fourth near -48
    // dB.
    const struct
    {
        ClipperSettings settings;
        bool even, odd; // above the -60 dB floor
    } cases[] = {
        { clip (5.0f, 0.0f, 100.0f, 0.0f), false, true },
        { clip (5.0f, 12.0f, 100.0f, 0.0f), false, true },
        { clip (10.0f, 24.0f, 0.0f, 0.0f), false, true },
        { clip (0.0f, 6.0f, 80.0f, 0.0f, true), false, true },
        { clip (5.0f, 12.0f, 100.0f, 100.0f), true, true },
        { clip (5.0f, 12.0f, 100.0f, 100.0f, true), true, true },
        { clip (10.0f, 6.0f, 100.0f, 30.0f), true, true },
        // A sine that stays below the knee passes unchanged...
        { clip (5.0f, -6.0f, 100.0f, 100.0f), false, false },
        // ...except in bias mode, where the whole negative half is scaled.
        { clip (5.0f, -6.0f, 100.0f, 100.0f, true), true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "char " << c.settings.character << " drive " << c.settings.drive
                                           << " sym " << c.settings.symmetry << " bias " << c.settings.biasMode);
        // Entry j is harmonic j + 2 in dB relative to the fundamental, so entries 0 and 2 are the
        // even ones and 1 and 3 the odd ones.
        const auto h = clipperHarmonicsDb (c.settings);
        if (c.even)
        {
            EXPECT_GT (h[0], -50.0f);
            EXPECT_GT (h[2], -60.0f);
        }
        else
        {
            // Equality is exact here because levels below the floor are reported as the floor
            // itself.
            EXPECT_EQ (h[0], -60.0f);
            EXPECT_EQ (h[2], -60.0f);
        }
        if (c.odd)
            EXPECT_GT (h[1], -40.0f);
        else
            EXPECT_EQ (h[1], -60.0f);
        for (float level : h)
            EXPECT_TRUE (level >= -60.0f && level <= 0.0f);
    }
}

TEST (OverlayAnalysis, HardClipHarmonicsMatchTheFourierSeries)
{
    // Character 10 clips hard at +-1; the drive over the ceiling sets the sine's amplitude.
    const struct
    {
        // A drive of 1.6 dB gives an amplitude of about 1.20; no drive into a 60 % ceiling, -9.6
        // dB, gives about 3.02. The 24 dB row would be 15.8 and is held at 4.
        float drive, ceiling;
    } cases[] = { { 1.6f, 100.0f }, { 6.0f, 100.0f }, { 12.0f, 100.0f }, { 24.0f, 100.0f }, { 0.0f, 60.0f } };
    for (const auto& c : cases)
    {
        const auto settings = clip (10.0f, c.drive, c.ceiling, 0.0f);
        // The amplitude is taken from the curve, after the hold at 4, so that the series describes
        // the same sine the analysis clips.
        const double A = clipperCurve (settings).amplitude;
        SCOPED_TRACE (A);
        // The series needs a sine that really clips, so a row that stayed near or below the clip
        // level must stop the test.
        ASSERT_GT (A, 1.1);
        const auto h = clipperHarmonicsDb (settings);
        const double h1 = hardClipHarmonic (A, 1);
        // Both sides are relative to the fundamental. The even entries are not compared, as a
        // symmetric clip has none.
        EXPECT_NEAR (h[1], 20.0 * std::log10 (std::abs (hardClipHarmonic (A, 3)) / h1), 0.02);
        EXPECT_NEAR (h[3], 20.0 * std::log10 (std::abs (hardClipHarmonic (A, 5)) / h1), 0.02);
    }
}

// Symmetry 100 makes the curve lopsided, yet at so small an amplitude all four levels must be
// exactly the floor.
TEST (OverlayAnalysis, ClipperHarmonicsFloorBelowOnePercentAmplitude)
{
    // -60 dB of drive into a 0 dB ceiling: amplitude 0.001.
    for (float level : clipperHarmonicsDb (clip (5.0f, -60.0f, 100.0f, 100.0f)))
        EXPECT_EQ (level, -60.0f);
}

TEST (OverlayAnalysis, EveryThirdChangeAnalysesAndARestingKnobCatchesUp)
{
    // One state runs through all rows, so each row depends on those before it and they cannot be
    // reordered or taken out singly.
    ClipperState state;
    // The controls not named stay at drive 0, ceiling 100 and symmetry 50. Gain reduction comes
    // before bias here, the other way round than in clip.
    auto at = [] (float character, float grDb = 0.0f, bool bias = false) { return clip (character, 0.0f, 100.0f, 50.0f, bias, grDb); };
    const struct
    {
        const char* what;
        ClipperSettings now;
        bool store, analyse;
        // The counter after the tick. It rises by one for each change of a knob or of the bias
        // mode, not for gain reduction, and multiples of three analyse. The first change brings it
        // to 3, so that one analyses at once; 4 and 5 do not, 6 does. Change 7 leaves the analysis
        // behind the knob, which the next tick without a knob change makes up for, with the
        // counter still at 7.
        int counter;
    } ticks[] = {
        { "first tick after construction analyses at once", at (5.0f), true, true, 3 },
        { "nothing moved", at (5.0f), false, false, 3 },
        { "gain reduction below its tolerance", at (5.0f, 0.05f), false, false, 3 },
        { "gain reduction alone: repaint, no analysis", at (5.0f, 0.2f), true, false, 3 },
        { "knob turning: change 4", at (5.1f, 0.2f), true, false, 4 },
        { "change 5", at (5.2f, 0.2f), true, false, 5 },
        { "change 6 analyses", at (5.3f, 0.2f), true, true, 6 },
        { "change 7", at (5.4f, 0.2f), true, false, 7 },
        { "knob rests: one catch-up analysis", at (5.4f, 0.2f), false, true, 7 },
        { "still resting: nothing", at (5.4f, 0.2f), false, false, 7 },
        { "character below its tolerance", at (5.4005f, 0.2f), false, false, 7 },
        { "bias mode counts as a change", at (5.4f, 0.2f, true), true, false, 8 },
        { "gain reduction moves while the knobs rest: catch-up too", at (5.4f, 0.5f, true), true, true, 8 },
    };
    for (const auto& t : ticks)
    {
        SCOPED_TRACE (t.what);
        const auto update = updateClipper (state, t.now);
        // Storing and analysing are separate answers: the catch-up row analyses with nothing new
        // to store, and a move of the gain reduction alone stores without analysing.
        EXPECT_EQ (update.store, t.store);
        EXPECT_EQ (update.analyse, t.analyse);
        EXPECT_EQ (state.counter, t.counter);
        // Whatever ran, the shown values are the latest that moved.
        EXPECT_NEAR (state.shown.character, t.now.character, 0.001f);
        EXPECT_EQ (state.shown.biasMode, t.now.biasMode);
    }
}

TEST (OverlayAnalysis, ClipperToleranceOfEachControl)
{
    // Every control sits away from zero, so the tolerance is tested as a difference between values
    // and not as a size.
    const auto base = clip (5.0f, 6.0f, 80.0f, 40.0f, false, 1.0f);
    const struct
    {
        const char* what;
        // A pointer to the member lets one loop move a single control at a time and leave the
        // others at their base value.
        float ClipperSettings::*field;
        float tolerance;
    } fields[] = { { "character", &ClipperSettings::character, 0.001f }, { "drive", &ClipperSettings::drive, 0.01f },
                   { "ceiling", &ClipperSettings::ceiling, 0.01f },     { "symmetry", &ClipperSettings::symmetry, 0.01f },
                   { "gain reduction", &ClipperSettings::grDb, 0.1f } };
    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.what);
        // A new state for each control, so that the change stored at the end of one round does not
        // reach the next.
        ClipperState state;
        state.shown = base;
        auto below = base, at = base;
        // Nine tenths of the tolerance must not count and 1.01 times must. The exact tolerance is
        // avoided because float rounding could put it on either side.
        below.*f.field += f.tolerance * 0.9f;
        at.*f.field += f.tolerance * 1.01f;
        // The smaller step must go first and must not be stored: had it been, the larger step
        // would be only 0.11 tolerances away from the shown value and would not register.
        EXPECT_FALSE (updateClipper (state, below).store);
        EXPECT_TRUE (updateClipper (state, at).store);
    }
}

TEST (OverlayAnalysis, ClipperNonFiniteInputsReadAsStartValues)
{
    // The argument is the share of the level taken away: 0.5 leaves half, which is 6.02 dB of
    // reduction. A share of 1 leaves nothing, an infinite reduction, and reads as 60 dB; anything
    // beyond reads the same, while a value that is not a number reads as 0.
    EXPECT_EQ (gainReductionDb (notANumber), 0.0f);
    EXPECT_EQ (gainReductionDb (0.000001f), 0.0f);
    EXPECT_NEAR (gainReductionDb (0.5f), 6.0206f, 1.0e-3f);
    EXPECT_NEAR (gainReductionDb (1.0f), 60.0f, 1.0e-4f);
    EXPECT_NEAR (gainReductionDb (infinity), 60.0f, 1.0e-4f);

    const struct
    {
        // Each pair must give the same levels. Values that are not finite turn into the start
        // value and not the nearest limit: infinite drive reads as 0 dB. A finite value beyond the
        // range, such as symmetry -5000, is held at the limit instead.
        ClipperSettings broken, meaning;
    } cases[] = {
        { clip (notANumber, 6.0f, 100.0f, 50.0f), clip (-1.0f, 6.0f, 100.0f, 50.0f) },
        { clip (5.0f, notANumber, 100.0f, 50.0f), clip (5.0f, 0.0f, 100.0f, 50.0f) },
        { clip (5.0f, 6.0f, -infinity, 50.0f), clip (5.0f, 6.0f, 100.0f, 50.0f) },
        { clip (5.0f, 6.0f, 100.0f, notANumber), clip (5.0f, 6.0f, 100.0f, 0.0f) },
        { clip (5.0f, 6.0f, 100.0f, -5000.0f), clip (5.0f, 6.0f, 100.0f, 0.0f) }, // outside the knob: held in range
        { clip (5.0f, infinity, 100.0f, 50.0f), clip (5.0f, 0.0f, 100.0f, 50.0f) },
    };
    for (const auto& c : cases)
    {
        const auto broken = clipperHarmonicsDb (c.broken), meaning = clipperHarmonicsDb (c.meaning);
        for (size_t j = 0; j < 4; ++j)
        {
            // Checked before the comparison so that a level that is not a number is reported as
            // such.
            EXPECT_TRUE (std::isfinite (broken[j]));
            EXPECT_EQ (broken[j], meaning[j]);
        }
    }

    ClipperState state;
    // The broken gain reduction has to be replaced before it is remembered. If it were kept, every
    // later difference from it would also be not a number, would compare false with the tolerance,
    // and no further change would be seen.
    updateClipper (state, clip (5.0f, 0.0f, 100.0f, 50.0f, false, notANumber));
    EXPECT_EQ (state.shown.grDb, 0.0f);
    // A real value after a broken one is still seen as a change.
    EXPECT_TRUE (updateClipper (state, clip (5.0f, 0.0f, 100.0f, 50.0f, false, 3.0f)).store);
}

// ---- filters ----------------------------------------------------------------------------------

TEST (OverlayAnalysis, ShelfCornersAtSixDb)
{
    // The corners move with the size of the gain and not its sign, by one octave for each 3 dB. At
    // 6 dB the low shelf goes down two octaves, 125.8 / 4 = 31.45 Hz, and the high shelf up two,
    // 2212.5 * 4 = 8850 Hz.
    for (double gain : { 6.0, -6.0 })
    {
        EXPECT_NEAR (lowShelfCornerHz (gain), 31.45, 1.0e-5);
        EXPECT_NEAR (highShelfCornerHz (gain), 8850.0, 1.0e-9);
    }
    EXPECT_NEAR (lowShelfCornerHz (0.0), 125.8, 1.0e-5);
    EXPECT_NEAR (highShelfCornerHz (3.0), 4425.0, 1.0e-9);

    // A shelf passes half its gain at its corner.
    for (double fs : { 88200.0, 96000.0, 192000.0 })
    {
        // Half of 6 dB is 3 dB. Testing at several rates shows that the corner stays at its
        // frequency when the rate changes.
        EXPECT_NEAR (biquadLevelDb (lowShelfBiquad (6.0, fs), 31.45, fs), 3.0, 1.0e-4);
        EXPECT_NEAR (biquadLevelDb (highShelfBiquad (6.0, fs), 8850.0, fs), 3.0, 1.0e-4);
        EXPECT_NEAR (biquadLevelDb (lowShelfBiquad (-6.0, fs), 31.45, fs), -3.0, 1.0e-4);
    }
}

TEST (OverlayAnalysis, GridEndsAtFiveTwelfthsOfTheHostRate)
{
    const struct
    {
        // The end is the host rate times 5/12, so 48000 gives 20000, which stays below half the
        // rate. A rate under 44100, or one that is not a number, counts as 44100 and ends at
        // 18375.
        float host;
        double end;
    } cases[] = { { 44100.0f, 18375.0 }, { 48000.0f, 20000.0 }, { 96000.0f, 40000.0 }, { 192000.0f, 80000.0 },
                  { 0.0f, 18375.0 },     { 22050.0f, 18375.0 }, { notANumber, 18375.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        // The oversampled rate is 0 in every row, since the grid must depend on the host rate
        // alone.
        auto s = flatEq (c.host, 0.0f);
        float curves[6][numPoints];
        computeEqCurves (s, curves);
        EXPECT_NEAR (curves[5][0], 3.0, 1.0e-5);
        EXPECT_NEAR (curves[5][numPoints - 1], c.end, c.end * 1.0e-6);
        // Evenly spaced in log frequency.
        const double ratio = std::pow (c.end / 3.0, 1.0 / 127.0);
        for (int i = 1; i < numPoints; ++i)
            EXPECT_NEAR (curves[5][i] / curves[5][i - 1], ratio, 1.0e-5);
    }
}

TEST (OverlayAnalysis, ResponsesMatchTheSignalChainsBiquads)
{
    // Each filter as the signal chain designs it, evaluated by the framework: the plot must
    // show what the audio path does.
    using Coeffs = juce::dsp::IIR::Coefficients<double>;
    const struct
    {
        // The settings are built by small functions called on the spot, so that each row turns on
        // one filter and leaves the rest flat.
        const char* what;
        EqSettings settings;
        int row;
        // The expected filter. Casts such as (double) 125.8f keep the rounding of the float
        // constant, which is 125.8000031 as a double, so that it does not show up as a difference.
        juce::ReferenceCountedObjectPtr<Coeffs> chain;
        // The rate the expected filter was designed for. Evaluating it at another rate would shift
        // its whole response along the frequency axis.
        double fs;
    } cases[] = {
        { "low shelf +6 dB at 96 kHz", [] { auto s = flatEq(); s.lowShelfDb = 6.0f; return s; }(), 0,
          Coeffs::makeLowShelf (96000.0, (double) 125.8f / 4.0, (double) 0.603f, std::pow (10.0, 6.0 / 20.0)), 96000.0 },
        { "low shelf -2.5 dB at 88.2 kHz", [] { auto s = flatEq (44100.0f, 88200.0f); s.lowShelfDb = -2.5f; return s; }(), 0,
          Coeffs::makeLowShelf (88200.0, (double) 125.8f * std::pow (2.0, -2.5 / 3.0), (double) 0.603f, std::pow (10.0, -2.5 / 20.0)),
          88200.0 },
        { "high shelf -4.5 dB at 192 kHz", [] { auto s = flatEq (96000.0f, 192000.0f); s.highShelfDb = -4.5f; return s; }(), 1,
          Coeffs::makeHighShelf (192000.0, 2212.5 * std::pow (2.0, 1.5), (double) 0.352f, std::pow (10.0, -4.5 / 20.0)), 192000.0 },
        // The low-pass runs after the downsampling: at the host rate, whatever the oversampling.
        { "low-pass 18975.78 Hz, Q 0.95 at 48 kHz (2x)",
          [] { auto s = flatEq(); s.lpfOn = true; s.lpfFc = 18975.78f; s.lpfQ = 0.95f; return s; }(), 2,
          Coeffs::makeLowPass (48000.0, (double) 18975.78f, (double) 0.95f), 48000.0 },
        { "low-pass 37951.57 Hz, Q 1.1986 at 96 kHz (2x)",
          [] { auto s = flatEq (96000.0f, 192000.0f); s.lpfOn = true; s.lpfFc = 37951.57f; s.lpfQ = 1.1986277f; return s; }(), 2,
          Coeffs::makeLowPass (96000.0, (double) 37951.57f, (double) 1.1986277f), 96000.0 },
        { "low-pass 18975.78 Hz before the first prepare (44.1 kHz)",
          [] { auto s = flatEq (0.0f, 44100.0f); s.lpfOn = true; s.lpfFc = 18975.78f; s.lpfQ = 0.707f; return s; }(), 2,
          Coeffs::makeLowPass (44100.0, (double) 18975.78f, (double) 0.707f), 44100.0 },
        { "high-pass 5 Hz, Q 1.2549 at 96 kHz",
          [] { auto s = flatEq(); s.hpfOn = true; s.hpfFc = 5.0f; s.hpfQ = 1.254925f; return s; }(), 3,
          Coeffs::makeHighPass (96000.0, 5.0, (double) 1.254925f), 96000.0 },
        { "high-pass 5.46875 Hz, Q 0.707 at 44.1 kHz, 1x",
          [] { auto s = flatEq (44100.0f, 44100.0f); s.hpfOn = true; s.hpfFc = 5.46875f; s.hpfQ = 0.707f; return s; }(), 3,
          Coeffs::makeHighPass (44100.0, 5.46875, (double) 0.707f), 44100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        float curves[6][numPoints];
        computeEqCurves (c.settings, curves);
        // The comparison runs at the plot's own frequencies, taken from row 5. ASSERT stops at the
        // first wrong point instead of reporting up to 128 of them.
        for (int i = 0; i < numPoints; ++i)
        {
            const double f = curves[5][i];
            // The floor of -800 dB replaces the framework's default of -100 dB, which would cut
            // off a deeper expected level.
            const double expected = juce::Decibels::gainToDecibels (c.chain->getMagnitudeForFrequency (f, c.fs), -800.0);
            ASSERT_NEAR (curves[c.row][i], expected, 1.0e-3 + std::abs (expected) * 1.0e-5) << "at " << f << " Hz";
            // The three filters not under test must be exactly 0 dB, and so the sum in row 4 must
            // equal the tested row.
            for (int other = 0; other < 4; ++other)
                if (other != c.row)
                    ASSERT_EQ (curves[other][i], 0.0f);
            ASSERT_NEAR (curves[4][i], curves[c.row][i], 1.0e-4);
        }
    }
}

TEST (OverlayAnalysis, SumOfAllFourAndFiltersThatAreOff)
{
    // All four filters are on at once here, with gains of opposite sign, so a missing or wrongly
    // signed part of the sum would show.
    auto s = flatEq();
    s.lowShelfDb = 4.0f;
    s.highShelfDb = -3.0f;
    s.lpfOn = s.hpfOn = true;
    s.lpfFc = 18975.78f;
    s.lpfQ = 0.707f;
    s.hpfFc = 5.0f;
    s.hpfQ = 0.707f;
    float curves[6][numPoints];
    computeEqCurves (s, curves);
    for (int i = 0; i < numPoints; ++i)
        EXPECT_NEAR (curves[4][i], (curves[0][i] + curves[1][i]) + (curves[2][i] + curves[3][i]), 1.0e-4);

    // Off, or a shelf within 0.05 dB of flat: 0 dB at every point.
    const struct
    {
        const char* what;
        // The low-pass and high-pass rows start from the settings above, with everything on, and
        // change one thing, so the flat row can be traced to that change. The two shelf rows start
        // from flat settings. A gain of exactly 0.05 dB still counts as flat.
        EqSettings settings;
        int row;
    } flat[] = {
        { "low shelf 0.05 dB", [] { auto e = flatEq(); e.lowShelfDb = 0.05f; return e; }(), 0 },
        { "high shelf -0.04 dB", [] { auto e = flatEq(); e.highShelfDb = -0.04f; return e; }(), 1 },
        { "low-pass off", [&] { auto e = s; e.lpfOn = false; return e; }(), 2 },
        { "high-pass off", [&] { auto e = s; e.hpfOn = false; return e; }(), 3 },
        { "low-pass with Q 0", [&] { auto e = s; e.lpfQ = 0.0f; return e; }(), 2 },
        { "high-pass with Q 0", [&] { auto e = s; e.hpfQ = 0.0f; return e; }(), 3 },
        { "low-pass with no corner yet", [&] { auto e = s; e.lpfFc = 0.0f; return e; }(), 2 },
        { "low-pass with a corner that is not a number", [&] { auto e = s; e.lpfFc = notANumber; return e; }(), 2 },
    };
    for (const auto& f : flat)
    {
        SCOPED_TRACE (f.what);
        for (int i = 0; i < numPoints; ++i)
            ASSERT_EQ (curveAt (f.settings, f.row, i), 0.0f);
    }
}

TEST (OverlayAnalysis, RatesOfZeroOrNotANumberFallBack)
{
    // Three rates with different fallbacks. plotRate reads the oversampled rate and falls back to
    // 96000; lowPassRate and gridRate read the host rate and fall back to 44100. A valid rate is
    // used as it is, even an oversampled rate below the host rate, as in the fourth check.
    EXPECT_EQ (plotRate (flatEq (48000.0f, 0.0f)), 96000.0);
    EXPECT_EQ (plotRate (flatEq (48000.0f, -1.0f)), 96000.0);
    EXPECT_EQ (plotRate (flatEq (48000.0f, notANumber)), 96000.0);
    EXPECT_EQ (plotRate (flatEq (48000.0f, 44100.0f)), 44100.0); // before the first prepare
    EXPECT_EQ (lowPassRate (flatEq (0.0f, 96000.0f)), 44100.0);
    EXPECT_EQ (lowPassRate (flatEq (notANumber, 96000.0f)), 44100.0);
    EXPECT_EQ (lowPassRate (flatEq (48000.0f, 192000.0f)), 48000.0); // not the oversampled rate
    EXPECT_EQ (gridRate (flatEq (0.0f, 0.0f)), 44100.0);
    EXPECT_EQ (gridRate (flatEq (infinity, 0.0f)), 44100.0);

    // Everything broken at once still gives finite curves and colours.
    EqSettings broken;
    broken.lowShelfDb = notANumber;
    broken.highShelfDb = infinity;
    broken.lpfOn = broken.hpfOn = true;
    broken.lpfFc = infinity;
    broken.lpfQ = notANumber;
    broken.hpfFc = 5.0f;
    broken.hpfQ = 0.0f;
    broken.lpfResonance = notANumber;
    broken.hpfResonance = -infinity;
    broken.osSampleRate = notANumber;
    broken.hostSampleRate = notANumber;
    float curves[6][numPoints];
    computeEqCurves (broken, curves);
    // The loop stops before row 5, which holds the frequencies and is not 0.
    for (int row = 0; row < 5; ++row)
        for (int i = 0; i < numPoints; ++i)
            ASSERT_EQ (curves[row][i], 0.0f);
    juce::Colour colours[4];
    // A broken gain or resonance must count as none, and so give the colour of the lowest level.
    eqCurveColours (broken, colours);
    for (const auto& c : colours)
        EXPECT_EQ (c.getARGB(), 0xff4fc3f7u); // the level scale's floor
}

TEST (OverlayAnalysis, FilterToleranceOfEachInput)
{
    // The low-pass and high-pass are off in this base, yet a change of their corner, Q or
    // resonance still has to count as a move.
    auto base = flatEq();
    base.lowShelfDb = 2.0f;
    base.highShelfDb = -1.0f;
    base.lpfFc = 18975.78f;
    base.lpfQ = 0.9f;
    base.hpfFc = 5.0f;
    base.hpfQ = 0.8f;
    base.lpfResonance = 40.0f;
    base.hpfResonance = 60.0f;
    EXPECT_FALSE (eqMoved (base, base));

    const struct
    {
        const char* what;
        float EqSettings::*field;
        // The tolerances are in each field's own unit: dB for the shelves, Hz for corners and
        // rates, the knob's scale for resonance. The high-pass corner is ten times finer than the
        // low-pass corner, as it lies at a few Hz.
        float tolerance;
    } fields[] = {
        { "low shelf", &EqSettings::lowShelfDb, 0.05f },      { "high shelf", &EqSettings::highShelfDb, 0.05f },
        { "low-pass corner", &EqSettings::lpfFc, 0.1f },       { "low-pass Q", &EqSettings::lpfQ, 0.001f },
        { "high-pass corner", &EqSettings::hpfFc, 0.01f },     { "high-pass Q", &EqSettings::hpfQ, 0.001f },
        { "low-pass resonance", &EqSettings::lpfResonance, 0.1f }, { "high-pass resonance", &EqSettings::hpfResonance, 0.1f },
        { "oversampled rate", &EqSettings::osSampleRate, 1.0f }, { "host rate", &EqSettings::hostSampleRate, 1.0f },
    };
    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.what);
        auto below = base, at = base;
        below.*f.field += f.tolerance * 0.9f;
        at.*f.field += f.tolerance * 1.01f;
        // eqMoved gets both settings and keeps nothing, so the two checks can use the same base in
        // either order, unlike those of updateClipper.
        EXPECT_FALSE (eqMoved (base, below));
        EXPECT_TRUE (eqMoved (base, at));
    }
    // The switches have no tolerance: turning either filter on or off is a move by itself.
    for (bool EqSettings::*flag : { &EqSettings::lpfOn, &EqSettings::hpfOn })
    {
        auto flipped = base;
        flipped.*flag = ! (base.*flag);
        EXPECT_TRUE (eqMoved (base, flipped));
    }
    // The start values differ from any real setting, so the first tick computes.
    EXPECT_TRUE (eqMoved (EqSettings(), base));
}

TEST (OverlayAnalysis, CurveColoursFollowGainAndResonance)
{
    auto s = flatEq();
    s.lowShelfDb = 6.0f;   // full scale: the 0 dB colour
    s.highShelfDb = -3.0f; // half: the -18 dB colour
    s.lpfResonance = 0.0f;
    s.hpfResonance = 150.0f; // beyond the knob: held at full
    juce::Colour colours[4];
    eqCurveColours (s, colours);
    EXPECT_EQ (colours[0].getARGB(), 0xffff4444u);
    // The size of the gain counts, not its sign: 3 of 6 dB is half the scale and takes the meter's
    // colour at -18 dB, while full scale takes the one at 0 dB.
    EXPECT_EQ (colours[1].getARGB(), RmsMeter::getColourForDB (-18.0f).getARGB());
    EXPECT_EQ (colours[2].getARGB(), 0xff4fc3f7u);
    // A resonance of 150 gives the same colour as full scale, so the excess has no effect.
    EXPECT_EQ (colours[3].getARGB(), 0xffff4444u);
}

TEST (OverlayAnalysis, FlatCurvesGiveEveryPointTheFlatColour)
{
    const juce::Colour filterColours[4] { juce::Colour (0xffff4444), juce::Colour (0xff00ff00), juce::Colour (0xff0000ff),
                                          juce::Colour (0xffffff00) };
    // Rows 4 and 5 stay at 0, since the colours are to follow from the four filter rows alone.
    float curves[6][numPoints] {};
    // A deviation of up to 0.3 dB in either direction is flat, the limit itself included, and a
    // level that is not a number is treated the same way.
    for (float level : { 0.0f, 0.29f, -0.3f, notANumber })
    {
        SCOPED_TRACE (level);
        for (int row = 0; row < 4; ++row)
            std::fill (curves[row], curves[row] + numPoints, level);
        // The flat colour is white at alpha 0x60, so it can be told from the filter colours, which
        // are opaque.
        for (const auto& c : EQResponseOverlay::pointColours (curves, filterColours))
            ASSERT_EQ (c.getARGB(), 0x60ffffffu);
    }

    // Only the low shelf at +6 dB: its colour where it lifts, the flat colour where nothing
    // deviates, a mix only across the five-point smoothing.
    auto s = flatEq();
    s.lowShelfDb = 6.0f;
    computeEqCurves (s, curves);
    const auto colours = EQResponseOverlay::pointColours (curves, filterColours);
    // The first point, at 3 Hz, lies far below the shelf's corner of 31.45 Hz and gets almost the
    // full 6 dB; the last, at 20 kHz, is untouched.
    EXPECT_EQ (colours.front().getARGB(), 0xffff4444u);
    EXPECT_EQ (colours.back().getARGB(), 0x60ffffffu);
    for (int i = 0; i < numPoints; ++i)
    {
        const auto argb = colours[(size_t) i].getARGB();
        EXPECT_TRUE (argb == 0xffff4444u || argb == 0x60ffffffu) << i;
        if (curves[0][i] > 1.0f)
            EXPECT_EQ (argb, 0xffff4444u) << i;
        // A point is surely flat when it and its two neighbours on each side are all within 0.3
        // dB. At the ends the window is cut short: point 0 looks at points 0 to 2. Points between
        // this and a 1 dB lift may have either of the two colours.
        bool windowFlat = true;
        for (int j = juce::jmax (0, i - 2); j <= juce::jmin (numPoints - 1, i + 2); ++j)
            windowFlat = windowFlat && curves[0][j] <= 0.3f;
        if (windowFlat)
            EXPECT_EQ (argb, 0x60ffffffu) << i;
    }

    // Two filters deviating alike mix their colours half and half.
    float two[6][numPoints] {};
    // The deviations are equal in size and opposite in sign. They add up to 0 dB, yet the points
    // must be coloured, so the weights have to come from each filter's own deviation.
    std::fill (two[0], two[0] + numPoints, 2.3f);
    std::fill (two[1], two[1] + numPoints, -2.3f);
    for (const auto& c : EQResponseOverlay::pointColours (two, filterColours))
    {
        EXPECT_EQ (c.getAlpha(), 0xff);
        // Halfway between ff4444 and 00ff00: red 255 / 2 = 127.5, green (68 + 255) / 2 = 161.5,
        // blue 68 / 2 = 34. The two halves can round either way, hence the tolerance of 1.
        EXPECT_NEAR (c.getRed(), 128, 1);
        EXPECT_NEAR (c.getGreen(), 162, 1);
        EXPECT_EQ (c.getBlue(), 34);
    }
}
