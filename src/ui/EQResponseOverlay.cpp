/*
 * Draws a summed filter response in dB against a log frequency axis, with each stretch of the
 * curve coloured after the filters that bend it there. The paint method takes the panel size from
 * overlayPanel::paint, lays out a 0 dB line and a frequency grid from the host rate, then draws
 * rows 0 to 3 (as colours) and row 4 (as heights) of the curves field. The static helpers hold the
 * axis and colour rules and depend only on their arguments. The curve and the grid agree only when
 * the columns of curves are spaced evenly in log frequency from 3 Hz to axisTopHz of the same
 * sampleRate.
 */
#include "ui/EQResponseOverlay.h"

#include <cmath>

namespace
{
// Shorter name for the column count, so the array types in the signatures below match the curves
// field exactly.
constexpr int N = EQResponseOverlay::numPoints;

struct GridLine
{
    float hz;
    const char* label;
};

// Must stay in ascending order: gridLineCount stops at the first line that is too high, and paint
// then draws that many entries from the front.
constexpr GridLine gridTable[] { { 10.0f, "10" }, { 100.0f, "100" }, { 1000.0f, "1k" },
                                 { 10000.0f, "10k" }, { 20000.0f, "20k" }, { 40000.0f, "40k" } };

// The finite test comes first because a comparison with NaN gives no usable maximum. The floor
// also keeps the axis top at 18375 Hz or more, so log (top / 3) in paint is positive and never a
// zero divisor.
float hostRateOrFloor (float hostRate) noexcept
{
    // 0 before the host prepared the plug-in, and anything below 44.1 kHz, reads as 44.1 kHz.
    return std::isfinite (hostRate) ? juce::jmax (hostRate, 44100.0f) : 44100.0f;
}
} // namespace

EQResponseOverlay::EQResponseOverlay()
{
    // The second false covers child components too, so clicks reach whatever lies behind the
    // panel.
    setInterceptsMouseClicks (false, false);
}

EQResponseOverlay::~EQResponseOverlay() = default;

float EQResponseOverlay::axisTopHz (float hostRate) noexcept
{
    // At 48 kHz this gives 20000 Hz, at 96 kHz 40000 Hz, and for a rate of 0 the floor gives 44100
    // * 5 / 12 = 18375 Hz.
    return hostRateOrFloor (hostRate) * 5.0f / 12.0f;
}

int EQResponseOverlay::gridLineCount (float hostRate) noexcept
{
    const float top = axisTopHz (hostRate);
    int count = 0;
    for (const auto& line : gridTable)
    {
        // The 5 % gap keeps a line and its label off the right edge. At 48 kHz the limit is 19000
        // Hz, so 20k is dropped and four lines remain; at 96 kHz it is 38000 Hz, which lets 20k in
        // but not 40k.
        if (line.hz > 0.95f * top)
            break;
        ++count;
    }
    return count;
}

// Works in two passes: the first turns rows 0 to 3 into smoothed weights per filter, the second
// mixes the four colours by their share of the total weight at each point. Rows 4 and 5 are not
// read.
std::array<juce::Colour, N> EQResponseOverlay::pointColours (const float (&rows)[6][N], const juce::Colour (&colours)[4])
{
    // Per filter: the squared excess over 0.3 dB, averaged over five points (fewer at the ends).
    float weight[4][N], average[4][N];
    for (int c = 0; c < 4; ++c)
    {
        for (int i = 0; i < N; ++i)
        {
            // Boost and cut count alike through the absolute value. A response of -2.3 dB has an
            // excess of 2 and a weight of 4; the cap at 6 limits the weight to 36, so a deep
            // low-pass or high-pass slope cannot drown the other filters without bound.
            const float excess = juce::jlimit (0.0f, 6.0f, std::abs (overlayPanel::finiteOr (rows[c][i], 0.0f)) - 0.3f);
            weight[c][i] = excess * excess;
        }
        // Needs the finished weights of the whole row, since each average looks up to two points
        // ahead; hence a second loop.
        for (int i = 0; i < N; ++i)
        {
            // Clamps the window to the row without a branch. Point 0 averages 0 to 2, point 1
            // averages 0 to 3, point 64 averages 62 to 66 and point 127 averages 125 to 127. The
            // divisor below is the actual number of points, so the ends are not darkened or
            // weakened.
            const int from = juce::jmax (i, 2) - 2, to = juce::jmin (i, N - 3) + 2;
            float sum = 0.0f;
            for (int j = from; j <= to; ++j)
                sum += weight[c][j];
            average[c][i] = sum / (float) (to - from + 1);
        }
    }

    std::array<juce::Colour, N> out;
    for (int i = 0; i < N; ++i)
    {
        const float total = average[0][i] + average[1][i] + average[2][i] + average[3][i];
        // Also guards the division by total in mix, which would be 0 / 0 on a flat stretch.
        if (total < 0.01f)
        {
            out[(size_t) i] = juce::Colour (0x60ffffff);
            continue;
        }
        // Weighted mean of one colour channel. With averages of 3 and 1 and red values of 200 and
        // 100, the shares are 0.75 and 0.25 and the result is 175. The shares sum to 1 only up to
        // rounding, so the ends are clamped before the narrowing to eight bits.
        auto mix = [&] (auto channelOf) {
            float v = 0.0f;
            for (int c = 0; c < 4; ++c)
                v += average[c][i] / total * ((float) channelOf (colours[c]) / 255.0f);
            return v <= 0.0f ? (juce::uint8) 0 : v >= 1.0f ? (juce::uint8) 255 : (juce::uint8) juce::roundToInt (v * 255.0f);
        };
        // The alpha of the given colours is ignored; a mixed point is opaque, unlike the
        // translucent white of a flat one.
        out[(size_t) i] = juce::Colour (mix ([] (juce::Colour c) { return c.getRed(); }),
                                        mix ([] (juce::Colour c) { return c.getGreen(); }),
                                        mix ([] (juce::Colour c) { return c.getBlue(); }),
                                        (juce::uint8) 0xff);
    }
    return out;
}

void EQResponseOverlay::paint (juce::Graphics& g)
{
    // The returned size, not getWidth and getHeight, is the basis of the layout below. Without a
    // positive width and height there is nothing to lay out, hence the early return.
    const auto size = overlayPanel::paint (g, shadowCache, shadow, getWidth(), getHeight());
    const float W = size.x, H = size.y;
    if (W <= 0.0f || H <= 0.0f)
        return;

    // Scales the font heights only; the margins and text boxes below are fixed numbers.
    const float ui = overlayPanel::finiteOr (uiScale, 1.0f);
    g.setFont (juce::Font (9.0f * ui));
    g.setColour (juce::Colour (0xaaddddee));
    g.drawText ("EQ Response", 6, 6, (int) (W - 12.0f), 10, juce::Justification::centred, false);

    // The plot area has margins of 6 at the left, right and bottom and 16 at the top, where the
    // title sits. P is its width, Q its height, and mid the height of the 0 dB line.
    const float P = W - 12.0f, Q = H - 22.0f;
    const float mid = 16.0f + 0.5f * Q;
    // Maps +12 dB to the top edge at 16 and -12 dB to the bottom edge at 16 + Q, holding values
    // beyond them at the edge. With Q = 100, 6 dB gives 16 + 100 * (0.5 - 0.25) = 41.
    auto yOf = [&] (float dB) {
        dB = overlayPanel::finiteOr (dB, 0.0f);
        return dB < -12.0f ? 16.0f + Q : 16.0f + Q * (0.5f - juce::jmin (dB, 12.0f) / 24.0f);
    };

    g.setColour (juce::Colour (0x40ffffff));
    g.drawLine (6.0f, mid, W - 6.0f, mid, 0.5f);

    // Frequency grid.
    const float top = axisTopHz (sampleRate);
    g.setFont (juce::Font (7.0f * ui));
    for (int j = 0, count = gridLineCount (sampleRate); j < count; ++j)
    {
        const auto& line = gridTable[j];
        // Position on the log axis, 0 at 3 Hz and 1 at the top. At 48 kHz the 1k line has log
        // (333.3) / log (6666.7), about 0.66 of the plot width.
        const float t = juce::jlimit (0.0f, 1.0f, std::log (line.hz / 3.0f) / std::log (top / 3.0f));
        const float x = 6.0f + t * P;
        g.setColour (juce::Colour (0x20ffffff));
        g.drawLine (x, 16.0f, x, H - 6.0f, 0.5f);
        g.setColour (juce::Colour (0x40ffffff));
        // The box is 24 wide and starts 18 left of the line's own x without the margin counted
        // twice: t * P - 6 + 12 equals x, so the label is centred on its line.
        g.drawText (line.label, (int) (t * P - 6.0f), (int) (H - 16.0f), 24, 10, juce::Justification::centred, false);
    }

    // The summed curve, each segment filled down (or up) to the 0 dB line and then stroked.
    const auto colours = pointColours (curves, curveColours);
    // N points make N - 1 segments; the bound keeps i + 1 inside the arrays.
    for (int i = 0; i < N - 1; ++i)
    {
        // The x position comes from the column index alone, not from the frequencies in row 5.
        // Point 0 lands on the left edge of the plot and point 127 on the right.
        const float x1 = 6.0f + (float) i * P / (float) (N - 1);
        const float x2 = 6.0f + (float) (i + 1) * P / (float) (N - 1);
        const float y1 = yOf (curves[4][i]), y2 = yOf (curves[4][i + 1]);
        // Each segment has one flat colour, halfway between those of its two ends, which makes the
        // change along the curve gradual.
        const auto colour = colours[(size_t) i].interpolatedWith (colours[(size_t) i + 1], 0.5f);

        // A closed shape between the curve and the 0 dB line. When the two ends lie on opposite
        // sides of the line its edges cross there, and both parts are filled.
        juce::Path area;
        area.startNewSubPath (x1, mid);
        area.lineTo (x1, y1);
        area.lineTo (x2, y2);
        area.lineTo (x2, mid);
        area.closeSubPath();
        // Replaces the alpha rather than scaling it, so translucent white stretches and opaque
        // coloured ones get an equally faint fill.
        g.setColour (colour.withAlpha ((juce::uint8) 0x14));
        g.fillPath (area);

        // Stroked after its fill and in the unfaded colour, so the line stays clear on top of its
        // own area.
        g.setColour (colour);
        g.drawLine (x1, y1, x2, y2, 2.0f);
    }
}
