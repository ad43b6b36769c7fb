/*
 * Draws the clipper panel from the component's public fields on each paint, with no state of its
 * own beyond the cached panel shadow. paint first lets overlayPanel draw the frame, then converts
 * the fields to gains and a knee, and lays out a transfer plot, a gain-reduction column and four
 * harmonic bars from left to right. The static curve functions work in units of the positive
 * ceiling, and the plot shows -2 to 2 of those units on both axes.
 */
#include "ui/ClipCharOverlay.h"

#include "ui/RmsMeter.h"

#include <cmath>

namespace
{
float positiveBranch (float u, float knee) noexcept
{
    // Above the knee the tanh starts with slope 1, so it joins the straight part without a kink
    // and approaches 1. With knee 0.5, an input of 1 gives 0.5 + 0.5 * tanh (1), about 0.88.
    if (u <= knee)
        return u;
    const float w = 1.0f - knee;
    // A knee at 1 leaves no room to bend: this is the hard clip, and it avoids dividing by zero.
    if (w < 0.000001f)
        return 1.0f;
    return knee + w * std::tanh ((u - knee) / w);
}

void drawText (juce::Graphics& g, const juce::String& text, float height, juce::uint32 colour, int x, int y, int w, int h)
{
    g.setFont (juce::Font (height));
    g.setColour (juce::Colour (colour));
    g.drawText (text, x, y, w, h, juce::Justification::centred, false);
}
} // namespace

ClipCharOverlay::ClipCharOverlay()
{
    setInterceptsMouseClicks (false, false);
}

ClipCharOverlay::~ClipCharOverlay() = default;

float ClipCharOverlay::kneeStart (float character) noexcept
{
    // The knee moves 0.6 dB per step: character 5 gives 3 dB below the ceiling, a knee of about
    // 0.71. Values over 10 make kneeDb negative and end at the hard knee as well.
    const float kneeDb = character < 0.0f ? 6.0f : 6.0f - 0.6f * character;
    return kneeDb >= 0.01f ? std::pow (10.0f, -kneeDb / 20.0f) : 1.0f;
}

float ClipCharOverlay::transferCurve (float u, float knee, float negCeiling, bool bias, float biasGain) noexcept
{
    if (u >= 0.0f)
        return positiveBranch (u, knee);
    // The gain scales the whole negative half, including its straight part, whereas the branch
    // below leaves small inputs unchanged and lowers only the ceiling.
    if (bias)
        return -positiveBranch (-u, knee) * biasGain;

    // Without the cap a hard knee of 1 would lie beyond a negative ceiling of 0.91 and let the
    // curve overshoot it. Capped, w becomes 0 and the curve clips flat at the ceiling.
    const float kn = juce::jmin (negCeiling, knee);
    const float a = -u;
    if (a <= kn)
        return u;
    const float w = negCeiling - kn;
    if (w < 0.000001f)
        return -negCeiling;
    return -(kn + w * std::tanh ((a - kn) / w));
}

void ClipCharOverlay::paint (juce::Graphics& g)
{
    const auto size = overlayPanel::paint (g, shadowCache, shadow, getWidth(), getHeight());
    const float W = size.x, H = size.y;
    if (W <= 0.0f || H <= 0.0f)
        return;

    using overlayPanel::finiteOr;
    // The fallbacks match the field defaults in the header, so a broken value draws like an
    // untouched one instead of putting NaN into coordinates.
    const float character = finiteOr (clipChar, -1.0f);
    const float drive = finiteOr (clipDrive, 0.0f);
    const float ceiling = finiteOr (clipCeiling, 100.0f);
    const float symmetry = juce::jlimit (0.0f, 100.0f, finiteOr (clipSymmetry, 0.0f));
    const float gr = juce::jmax (0.0f, finiteOr (grDb, 0.0f));
    const float ui = finiteOr (uiScale, 1.0f);

    const float k = kneeStart (character);
    // Maps 0..100 linearly in decibels: 100 gives gain 1, 50 gives about 0.25 (-12 dB) and 0 gives
    // about 0.063 (-24 dB).
    const float ceilingGain = std::pow (10.0f, 0.012f * ceiling - 1.2f);
    const float driveGain = std::pow (10.0f, drive / 20.0f);
    // Full symmetry of 100 makes a 1.1, so the negative ceiling n falls to about 0.91.
    const float a = 1.0f + 0.001f * symmetry;
    const float n = 1.0f / a;

    // The widths share out the panel: the plot area L, five bars of width B and the fixed gaps add
    // up to W - 6, which leaves a 6 pixel right margin. Changing one factor or gap means adjusting
    // the others.
    const float L = 0.58f * (W - 18.0f);
    const float B = 0.084f * (W - 18.0f) - 1.6f;
    const float S = B + 2.0f;
    const float BH = H - 34.0f;
    const float P = L - 4.0f, Q = H - 22.0f;
    // Input -2 lands at x = 8 and 2 at 8 + P; output 2 lands at y = 16 and -2 at plotBottom.
    auto xOf = [&] (float u) { return 8.0f + P * (0.5f + 0.25f * u); };
    auto yOf = [&] (float v) { return 16.0f + Q * (0.5f - 0.25f * v); };
    const float plotBottom = H - 6.0f;

    const float titleHeight = 9.0f * ui, smallHeight = 7.5f * ui;
    drawText (g, "Transfer", titleHeight, 0xaaddddee, 6, 6, (int) L, 10);

    // Reference lines: zero axes, unity diagonal, full scale and, when asymmetric, the
    // negative ceiling dashed.
    g.setColour (juce::Colour (0x20ffffff));
    g.drawLine (xOf (-2.0f), yOf (0.0f), xOf (2.0f), yOf (0.0f), 0.5f);
    g.drawLine (xOf (0.0f), 16.0f, xOf (0.0f), plotBottom, 0.5f);
    g.setColour (juce::Colour (0x18ffffff));
    g.drawLine (xOf (-2.0f), yOf (-2.0f), xOf (2.0f), yOf (2.0f), 0.5f);
    g.setColour (juce::Colour (0x30ff6060));
    g.drawLine (xOf (-2.0f), yOf (1.0f), xOf (2.0f), yOf (1.0f), 0.5f);
    if (a > 1.001f)
    {
        juce::Path line, dashes;
        line.startNewSubPath (xOf (-2.0f), yOf (-n));
        line.lineTo (xOf (2.0f), yOf (-n));
        const float dashLengths[] { 3.0f, 3.0f };
        juce::PathStrokeType (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashes, line, dashLengths, 2);
        g.strokePath (dashes, juce::PathStrokeType (0.5f));
    }

    // Knee regions.
    g.setColour (juce::Colour (0x10ffcc00));
    auto band = [&] (float from, float to) { g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xOf (from), 16.0f, xOf (to), 16.0f + Q)); };
    // Each band is centred on an input of 1 or -1: a knee of 0.5 shades 0.5 to 1.5, and a hard
    // knee gives a band of zero width.
    band (k, juce::jmin (2.0f - k, 2.0f));
    band (juce::jmax (k - 2.0f, -2.0f), -k);

    // Transfer curve, coloured by the gain reduction.
    {
        const float biasGain = a > 1.001f ? n : 1.0f;
        juce::Path curve;
        for (int i = 0; i <= 128; ++i)
        {
            // 129 points in steps of 1/32 cover -2 to 2 with both ends included.
            const float u = -2.0f + (float) i / 32.0f;
            const juce::Point<float> p (xOf (u), yOf (transferCurve (u, k, n, biasMode, biasGain)));
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        // 0 to 6 dB of reduction spans the meter's -36 to 0 dB colours, so 3 dB takes the colour
        // of -18 dB.
        g.setColour (RmsMeter::getColourForDB (juce::jlimit (0.0f, 1.0f, gr / 6.0f) * 36.0f - 36.0f));
        g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // Drive marker: where a full-scale input lands after the drive, relative to the ceiling.
    const float r = driveGain / ceilingGain;
    if (r > 0.01f && r < 4.0f && plotBottom > 16.0f)
    {
        // Ratios from 2 up to 4 are pinned to the plot's edge; from 4 on, the marker is left out.
        const float m = juce::jmin (r, 2.0f);
        g.setColour (juce::Colour (0x60ffffff));
        for (float y = 16.0f; y < plotBottom; y += 4.0f)
            for (float x : { xOf (m), xOf (-m) })
                g.drawLine (x, y, x, juce::jmin (y + 2.0f, plotBottom), 0.5f);
    }

    // Gain-reduction column.
    const float grX = L + 12.0f;
    drawText (g, "GR", titleHeight, 0xaaddddee, (int) grX, 6, (int) B, 10);
    g.setColour (juce::Colour (0x20ffffff));
    g.fillRect (juce::Rectangle<float> (grX, 16.0f, B, BH));
    if (gr > 0.01f && BH > 0.0f)
    {
        // The bar is full at 12 dB but its colour tops out at 6 dB, so 6 dB shows half a bar in
        // the strongest colour.
        const float barHeight = juce::jmin (gr / 12.0f, 1.0f) * BH;
        g.setColour (RmsMeter::getColourForDB (juce::jmin (gr / 6.0f, 1.0f) * 36.0f - 36.0f).withAlpha ((juce::uint8) 0xd9));
        g.fillRect (juce::Rectangle<float> (grX, 16.0f + BH - barHeight, B, barHeight));
    }
    if (gr > 0.1f)
        drawText (g, juce::String (gr, 1), smallHeight, 0x90ddddee, (int) (L + 10.0f), (int) (H - 17.0f), (int) (B + 4.0f), 10);

    // Harmonic bars H2..H5.
    const float x0 = grX + S;
    // The heading spans four bars and the three 2 pixel gaps between them.
    drawText (g, "Harmonics", titleHeight, 0xaaddddee, (int) x0, 6, (int) (4.0f * B + 6.0f), 10);
    for (int j = 0; j < 4; ++j)
    {
        const float x = x0 + (float) j * S;
        const float level = finiteOr (harmonicsDb[j], -60.0f);
        g.setColour (juce::Colour (0x20ffffff));
        g.fillRect (juce::Rectangle<float> (x, 16.0f, B, BH));
        if (BH > 0.0f)
        {
            // -60 dB is an empty bar, -30 dB half a bar and 0 dB a full one; levels outside that
            // range are clamped.
            const float barHeight = juce::jlimit (0.0f, 1.0f, level / 60.0f + 1.0f) * BH;
            g.setColour (RmsMeter::getColourForDB (level).withAlpha ((juce::uint8) 0xd9));
            g.fillRect (juce::Rectangle<float> (x, 16.0f + BH - barHeight, B, barHeight));
        }
        drawText (g, "H" + juce::String (j + 2), smallHeight, 0x90ddddee, (int) x, (int) (H - 17.0f), (int) B, 10);
    }
}
