/*
 * Checks the filter designs mostly on paper: the coefficients go into a biquad whose magnitude is
 * read at chosen frequencies, with no audio run. The exceptions are the redesign threshold, which
 * depends on the gain remembered between calls, and the coefficient assignment, where samples run
 * through a live filter to show that its state survives.
 */
#include "dsp/FilterShelfDesign.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace
{
DoubleBiquad section (const std::array<double, 6>& c)
{
    DoubleBiquad b;
    b.setCoefficients (c);
    return b;
}

// Needs a gain above zero; zero gives minus infinity, which fails the comparisons here.
double dB (double g) { return 20.0 * std::log10 (g); }
} // namespace

TEST (StageShelves, GainsAtTheEndsAndHalfGainAtTheCorner)
{
    struct Case { float gainDb; };
    for (double fs : { 44100.0, 88200.0, 192000.0, 768000.0 })
        for (float g : { -6.0f, -3.0f, 0.0f, 2.5f, 6.0f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " gain " << g);
            const auto low = section (filters::lowShelf (fs, g));
            EXPECT_LT (low.poleRadius(), 1.0);
            EXPECT_NEAR (dB (low.magnitudeAt (0.5, fs)), g, 0.02);
            EXPECT_NEAR (dB (low.magnitudeAt (20000.0, fs)), 0.0, 0.02);
            // Half is meant in decibels: a 6 dB shelf has 3 dB at its corner. At gain 0 the same
            // checks demand a flat response.
            EXPECT_NEAR (dB (low.magnitudeAt (filters::lowShelfCorner (g), fs)), g / 2, 0.02);

            const auto high = section (filters::highShelf (fs, g));
            EXPECT_LT (high.poleRadius(), 1.0);
            EXPECT_NEAR (dB (high.magnitudeAt (10.0, fs)), 0.0, 0.02);
            EXPECT_NEAR (dB (high.magnitudeAt (filters::highShelfCorner (g), fs)), g / 2, 0.05);
            if (fs >= 88200.0) // the shelf's top reaches its gain only well above the corner
                EXPECT_NEAR (dB (high.magnitudeAt (fs * 0.49, fs)), g, 0.3);
        }
    EXPECT_NEAR (filters::lowShelfCorner (6.0f), 31.45, 1e-9);
    EXPECT_NEAR (filters::lowShelfCorner (-6.0f), 31.45, 1e-9);
    // Unlike the low shelf's corner, which is the same for +6 and -6 dB, this one moves with the
    // gain: from 0 to -6 dB it rises fourfold, two octaves.
    EXPECT_NEAR (filters::highShelfCorner (0.0f), 2212.5, 1e-9);
    EXPECT_NEAR (filters::highShelfCorner (-6.0f), 8850.0, 1e-9);
}

TEST (StageShelves, RedesignOnlyWhenTheGainMovedMoreThanFiveHundredthsOfADecibel)
{
    // Far from any real gain, so the first call has to ask for a design.
    float last = -999.0f;
    EXPECT_TRUE (filters::shelfNeedsRedesign (0.0f, last));
    EXPECT_EQ (last, 0.0f);
    EXPECT_FALSE (filters::shelfNeedsRedesign (0.04f, last));
    // A refused move must leave the remembered gain alone. The 0.06 below is then measured from 0
    // and passes; measured from 0.04 it would be only 0.02, and slow drifts would never trigger a
    // redesign.
    EXPECT_EQ (last, 0.0f);
    EXPECT_TRUE (filters::shelfNeedsRedesign (0.06f, last));
    EXPECT_EQ (last, 0.06f);
}

TEST (StageHighPass, ButterworthAtZeroResonanceAndLoadedQAtFull)
{
    struct Case { float fc, qMax, resonance, q; };
    // Resonance runs linearly from 0.707 at 0 to qMax at 100, so 50 gives 0.981. Values outside
    // that range, such as 180 and -20, are held at the nearer end.
    const Case cases[] = { { 5.0f, 1.2549f, 0.0f, 0.707f }, { 5.0f, 1.2549f, 100.0f, 1.2549f },
                           { 5.46875f, 1.2223f, 100.0f, 1.2223f }, { 5.0f, 1.2549f, 50.0f, (0.707f + 1.2549f) / 2 },
                           { 5.0f, 1.2549f, 180.0f, 1.2549f }, { 5.0f, 1.2549f, -20.0f, 0.707f } };
    for (const auto& c : cases)
    {
        const float q = filters::highPassQ (c.resonance, c.qMax);
        EXPECT_NEAR (q, c.q, 1e-5) << c.resonance;
        for (double fs : { 44100.0, 705600.0 })
        {
            const auto hp = section (filters::highPass (fs, c.fc, q));
            EXPECT_LT (hp.poleRadius(), 1.0);
            EXPECT_NEAR (hp.magnitudeAt (c.fc, fs), q, 1e-3 * q) << "the gain at the corner is Q";
            EXPECT_NEAR (hp.magnitudeAt (1000.0, fs), 1.0, 1e-3);
            // A second-order slope falls with the square of frequency, so a tenth of the corner
            // leaves about 0.01.
            EXPECT_LT (hp.magnitudeAt (c.fc / 10.0, fs), 0.011);
        }
    }
}

TEST (StageHighPass, AssignKeepsTheFilterStateAndReusesItsCoefficientObject)
{
    juce::dsp::IIR::Filter<double> f;
    // Starts without a coefficient object, so the first assign has to create one and the second
    // has to reuse it.
    f.coefficients = nullptr;
    filters::assign (f, filters::highPass (48000.0, 5.0, 0.707));
    ASSERT_NE (f.coefficients, nullptr);
    auto* object = f.coefficients.get();
    f.reset();
    for (int i = 0; i < 100; ++i)
        f.processSample (1.0);
    // By now the step response has sagged to about 0.91. A filter restarted from rest would answer
    // with nearly 1, far outside the tolerance below, while one more sample of normal decay stays
    // within it.
    const double before = f.processSample (1.0);
    filters::assign (f, filters::highPass (48000.0, 5.0, 0.707));
    EXPECT_EQ (f.coefficients.get(), object);
    EXPECT_NEAR (f.processSample (1.0), before, 1e-3); // no restart from rest
}

TEST (StageKWeighting, ShelfAndHighPassStages)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const auto shelf = section (filters::kWeightingShelf (fs));
        const auto hp = section (filters::kWeightingHighPass (fs));
        EXPECT_NEAR (dB (shelf.magnitudeAt (20.0, fs)), 0.0, 0.01);
        EXPECT_NEAR (dB (shelf.magnitudeAt (std::min (16000.0, fs * 0.4), fs)), 4.0, 0.1);
        // Half gain is about -6 dB.
        EXPECT_NEAR (hp.magnitudeAt (60.0, fs), 0.5, 1e-3);
        EXPECT_NEAR (hp.magnitudeAt (5000.0, fs), 1.0, 1e-3);
    }
}
