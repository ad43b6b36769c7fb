/*
 * Turns a window size into pixel rectangles for the editor's controls, and works out window sizes
 * and resize limits. Design numbers, meant for a width of 1078, go through units, which scales and
 * rounds each one by itself. computeLayout cuts the header and footer from horizontal strips and
 * fills the body with vertical stacks in seven equal columns. Vertical positions build on each
 * other from the header down, and the order of the cuts decides which control keeps its space when
 * the window is small. No state is kept, so equal input gives an equal layout.
 */
#include "editor/EditorGeometry.h"

#include <cmath>

namespace editorgeom
{
using Rect = juce::Rectangle<int>;

int roundHalfEven (float x) noexcept
{
    // Converting infinity or NaN to an integer is undefined, so both give 0 here.
    if (! std::isfinite (x))
        return 0;
    const float lower = std::floor (x);
    const float fraction = x - lower;
    auto result = static_cast<long long> (lower);
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. For -2.5 the floor is -3,
    // which is odd, so the result is -2; the test against 0 rather than 1 is needed because -3 % 2
    // is -1.
    if (fraction > 0.5f || (fraction == 0.5f && (result % 2 != 0)))
        ++result;
    return static_cast<int> (juce::jlimit<long long> (std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max(), result));
}

// Each call rounds on its own, so sums of units and units of sums can differ: at width 809, units
// of 2 is 2 (from 1.5009) and units of 4 is 3 (from 3.0019). Code that must line up has to add up
// the same calls.
int units (int width, int n) noexcept
{
    // The factor is the nearest float to n / 1078; the product is rounded once to float.
    const float factor = static_cast<float> (n) / static_cast<float> (designWidth);
    const float product = static_cast<float> (width) * factor;
    return roundHalfEven (product);
}

float scaleOf (int width) noexcept
{
    return static_cast<float> (width) / static_cast<float> (designWidth);
}

int designHeight (bool row2Shown) noexcept
{
    return row2Shown ? expandedHeight : compactHeight;
}

WindowSize windowSizeForPercent (int percent, bool row2Shown) noexcept
{
    const float p = static_cast<float> (percent);
    const float heightFactor = static_cast<float> (designHeight (row2Shown)) * 0.01f;
    // 10.78 is a hundredth of the design width written out, as is the 1 / 1078 in heightForWidth;
    // a new designWidth means changing both. The height is taken from the percentage and not from
    // the rounded width, so the width's rounding error does not carry over.
    const float w = p * 10.78f;
    const float h = p * heightFactor;
    return { roundHalfEven (w), roundHalfEven (h) };
}

int percentForWidth (int width) noexcept
{
    // A width of 1617 is 1.5 times 1078 and gives 150.
    return units (width, 100);
}

int heightForWidth (int width, float designH) noexcept
{
    const float perUnit = static_cast<float> (width) * 0.0009276438f; // 1 / 1078 as a float
    const float h = perUnit * designH;
    return roundHalfEven (h);
}

SizeLimits sizeLimitsFor (int designH) noexcept
{
    SizeLimits l;
    // The flag passed here has no effect, since only the height depends on it.
    l.minWidth = windowSizeForPercent (minScalePercent, false).width;
    l.maxWidth = windowSizeForPercent (maxScalePercent, false).width;
    // The widths come from the percent constants but the heights from these two literals, so a new
    // percent range needs new factors too, or the limits and the fixed aspect ratio would
    // contradict each other.
    l.minHeight = roundHalfEven (0.75f * static_cast<float> (designH));
    l.maxHeight = roundHalfEven (1.5f * static_cast<float> (designH));
    // The test avoids a division by zero; a ratio of 0 tells the constrainer not to enforce one.
    l.aspectRatio = designH > 0 ? static_cast<double> (designWidth) / static_cast<double> (designH) : 0.0;
    return l;
}

// The limits hold for one design height, so call this again when the second row opens or closes.
void applySizeLimits (juce::ComponentBoundsConstrainer& constrainer, int designH)
{
    const auto l = sizeLimitsFor (designH);
    constrainer.setSizeLimits (l.minWidth, l.minHeight, l.maxWidth, l.maxHeight);
    constrainer.setFixedAspectRatio (l.aspectRatio);
}

namespace
{
/** A horizontal strip cut into slots from both ends; a slot never exceeds what remains. */
struct Strip
{
    // left and right bound the part that is still free and move towards each other as slots are
    // cut.
    int y, height, left, right;

    int remaining() const noexcept { return juce::jmax (0, right - left); }

    Rect takeLeft (int px) noexcept
    {
        // A negative request counts as 0, and a used-up strip gives slots of width 0 rather than
        // overlapping ones. With 8 to 100 free, a request for 36 returns x 8 and leaves 56, so a
        // following request for 200 gets 56.
        const int w = juce::jmin (juce::jmax (0, px), remaining());
        Rect r (left, y, w, height);
        left += w;
        return r;
    }

    Rect takeRight (int px) noexcept
    {
        const int w = juce::jmin (juce::jmax (0, px), remaining());
        right -= w;
        // right has already moved, so it is now the slot's left edge.
        return { right, y, w, height };
    }
};

/** A vertical stack inside an available height; a piece never exceeds what remains. */
struct Stack
{
    int x, width, y, available;

    Rect take (int px) noexcept
    {
        // A piece that does not fit is cut short, and those after it get height 0 at the same y.
        const int h = juce::jmin (juce::jmax (0, px), juce::jmax (0, available));
        Rect r (x, y, width, h);
        y += h;
        available -= h;
        return r;
    }
};

Strip stripOf (Rect r) noexcept
{
    return { r.getY(), r.getHeight(), r.getX(), r.getRight() };
}

Rect insetSides (Rect r, int by) noexcept
{
    // x moves by the full inset even when the width is clamped to 0.
    return { r.getX() + by, r.getY(), juce::jmax (0, r.getWidth() - 2 * by), r.getHeight() };
}
} // namespace

EditorLayout computeLayout (const LayoutInput& in)
{
    const int W = juce::jmax (0, in.width);
    const int H = juce::jmax (0, in.height);
    const auto u = [W] (int n) { return units (W, n); };

    EditorLayout L;
    L.scale = scaleOf (W);
    L.editorScale = u (100);
    L.knobRepaintMargin = u (30);
    L.hoverFontHeight = u (11);

    // Header
    const int headerH = juce::jmin (u (40), H);
    {
        Strip strip { u (6), juce::jmax (0, headerH - 2 * u (6)), u (8), u (8) + juce::jmax (0, W - 2 * u (8)) };
        // Slots are cut at full width and then inset on both sides, which leaves 2 * u (2) between
        // neighbours.
        const auto left = [&] (int n) { return insetSides (strip.takeLeft (u (n)), u (2)); };
        const auto right = [&] (int n) { return insetSides (strip.takeRight (u (n)), u (2)); };
        L.bypassButton = left (36);
        L.invertPolarityButton = left (36);
        strip.takeLeft (u (8));
        L.undoButton = left (36);
        L.redoButton = left (36);
        strip.takeLeft (u (8));
        L.presetBox = left (200);
        strip.takeLeft (u (8));
        L.presetSaveButton = left (36);
        L.presetLoadButton = left (36);
        strip.takeLeft (u (8));
        L.abSlotToggle = left (60);
        L.copyABButton = left (45);

        // Cut from the right edge inwards, so the first one taken sits outermost. The left group
        // has already had its share, so in a narrow window this group runs out first, beginning
        // with the mode toggle, which is taken last.
        L.settingsButton = right (30);
        L.helpButton = right (30);
        L.oversampleButton = right (35);
        strip.takeRight (u (20));
        L.hystSubLPFButton = right (65);
        strip.takeRight (u (20));
        L.modelModeToggle = right (280);
    }

    // Columns
    const int bodyW = juce::jmax (0, W - 2 * u (8));
    // The integer division can leave up to 6 pixels unused at the right. At width 1078, bodyW is
    // 1062 and colW 151, so 5 pixels stay free; knobW is then 135 and trimW 119.
    const int colW = bodyW / 7;
    const int knobW = juce::jmax (0, colW - 2 * u (8));
    const int trimW = juce::jmax (0, knobW - 2 * u (8));
    L.columnWidth = colW;
    L.knobWidth = knobW;
    L.trimWidth = trimW;
    const auto columnX = [&] (int i) { return 2 * u (8) + i * colW; };
    const auto trimX = [&] (int i) { return 3 * u (8) + i * colW; };

    // Full height of a three-item stack, 200 at width 1078. It has to match the sum of the takes
    // in threeItemStack, because the positions further down are built on it.
    const int B = u (8) + u (82) + u (18) + u (6) + 2 * u (4) + 3 * u (26);
    const auto threeItemStack = [&] (int x, int width, int y, int available) {
        Stack s { x, width, y, available };
        RowOneStack r;
        r.knob = s.take (u (82));
        s.take (u (8));
        r.label = s.take (u (18));
        s.take (u (6));
        r.item1 = insetSides (s.take (u (26)), u (2));
        s.take (u (4));
        r.item2 = insetSides (s.take (u (26)), u (2));
        s.take (u (4));
        r.item3 = insetSides (s.take (u (26)), u (2));
        return r;
    };

    // Top band: the two trim stacks
    const int yM = headerH + u (10);
    {
        const auto in0 = threeItemStack (trimX (0), trimW, yM + u (26), B);
        L.inputTrimKnob = in0.knob;
        L.inputTrimLabel = in0.label;
        L.compensateGainButton = in0.item1;
        L.unityModeButton = in0.item2;
        L.bypassLinkedButton = in0.item3;
        const auto out6 = threeItemStack (trimX (6), trimW, yM + u (26), B);
        L.outputTrimKnob = out6.knob;
        L.outputTrimLabel = out6.label;
        L.loudnessMatchButton = out6.item1;
        L.clipPostOutputButton = out6.item2;
        L.deltaMonitorButton = out6.item3;
    }

    // First row
    const int y1 = yM + B + u (26) + u (38);
    // The stack height plus room for the expand button below it: at width 1078 that is 8 + 22 +
    // 200 = 230, and the button ends exactly where this space does.
    const int A1 = 2 * u (4) + u (22) + B;
    for (int i = 0; i < 7; ++i)
        L.rowOne[(size_t) i] = threeItemStack (columnX (i), knobW, y1, A1);

    // Second row
    const float t = in.row2Factor;
    // The gap grows from u (4) to u (10) as the factor goes from 0 to 1; at width 1078 a factor of
    // 0.5 gives 7.
    const int gap2 = roundHalfEven (static_cast<float> (u (4)) + static_cast<float> (u (10) - u (4)) * t);
    const int y2 = y1 + A1 + gap2;
    const int bodyH = H - headerH;
    // What is left for the second row after the footer, two margins, the top band and the first
    // row. At 1078 x 850 that is 810 - 60 - 264 - 240 = 246, enough for the 222 of a two-knob
    // stack. In a lower window it shrinks, at the least to 0, and the stacks are cut from the
    // bottom up.
    const int A2 = juce::jmax (0, juce::jmax (0, bodyH - (juce::jmin (u (40), bodyH) + 2 * u (10)))
                                      - (B + u (26) + u (38)) - (A1 + gap2));
    // Below this threshold the second row's rectangles and rowTwoPlaced are left as they were
    // initialised.
    if (t > 0.01f)
    {
        L.rowTwoPlaced = true;
        const auto twoKnobStack = [&] (int column) {
            Stack s { columnX (column), knobW, y2, A2 };
            RowTwoStack r;
            r.knob1 = s.take (u (82));
            s.take (u (8));
            r.label1 = s.take (u (18));
            s.take (u (6));
            r.knob2 = s.take (u (82));
            s.take (u (8));
            r.label2 = s.take (u (18));
            return r;
        };
        L.expansionColumn = twoKnobStack (0);
        L.hysteresisColumn = twoKnobStack (1);
        L.clipColumn = twoKnobStack (4);

        // Height of a full two-knob stack plus u (18) above and below, 258 at width 1078. It does
        // not depend on A2, so an overlay keeps its height even where the knobs under it are cut
        // short.
        const int overlayH = 2 * (u (8) + u (82) + u (18)) + u (6) + 2 * u (18);
        const auto overlay = [&] (int firstColumn, int secondColumn) {
            const int x0 = columnX (firstColumn);
            // Both knob areas empty: the first column's knob rectangle alone is grown.
            const int x1 = (knobW > 0 && A2 > 0) ? columnX (secondColumn) + knobW : x0 + knobW;
            return Rect (x0 - u (18), y2 - u (18), (x1 - x0) + 2 * u (18), overlayH);
        };
        L.eqResponseOverlay = overlay (2, 3);
        L.clipCharOverlay = overlay (5, 6);
    }

    // Meter band
    const int labelY = yM + B + u (26) - u (14);
    // Spans the five middle columns, between the two trim stacks.
    L.rmsMeter = { u (8) + colW, yM, 5 * colW, (labelY - u (8)) - yM };
    L.needleGap = static_cast<float> (colW);
    {
        // The level labels are centred one column in from either end of the meter, the left and
        // right channel on either side of that line.
        const int cIn = L.rmsMeter.getX() + colW;
        const int cOut = L.rmsMeter.getRight() - colW;
        const int g = u (16) / 2;
        L.inLeftDbLabel = { cIn - g - u (52), yM, u (52), u (26) };
        L.inRightDbLabel = { cIn + g, yM, u (52), u (26) };
        L.outLeftDbLabel = { cOut - g - u (52), yM, u (52), u (26) };
        L.outRightDbLabel = { cOut + g, yM, u (52), u (26) };
        L.rmsInLabel = { cIn - u (56) / 2, labelY, u (56), u (14) };
        L.rmsOutLabel = { cOut - u (56) / 2, labelY, u (56), u (14) };

        const int cx = 2 * u (8) + 3 * colW;
        const float s = L.scale;
        const float c = static_cast<float> (cx) + static_cast<float> (knobW) / 2.0f;
        const float o = juce::jmin (0.18f * static_cast<float> (knobW), 22.5f * s) + 3.0f * s;
        // At width 1078, c is 536.5 and o is 25.5, so the centres come to 510.5 and 562.5;
        // rounding halves to even makes them 510 and 562.
        const int inCentre = roundHalfEven (c - o - s / 2.0f);
        const int outCentre = roundHalfEven (c + o + s / 2.0f);
        L.inLabel = { inCentre - u (36) / 2, labelY, u (36), u (14) };
        L.outLabel = { outCentre - u (36) / 2, labelY, u (36), u (14) };

        const int m = cx + knobW / 2;
        L.inPeakLabel = { m - u (2) - u (48), yM, u (48), u (26) };
        L.outPeakLabel = { m + u (2), yM, u (48), u (26) };
        L.meterCentreArea = { cx, yM + u (26), knobW, (labelY - u (8)) - (yM + u (26)) };
    }

    // Expand button: under the first row while the second row is shown, else centred
    // between the first row's stacks and the footer.
    {
        const int bw = u (40), bh = u (22);
        const int x = W / 2 - bw / 2;
        // The flag decides here, not the factor, so the button changes place at once while the row
        // gap follows the factor.
        const int y = in.row2Shown ? y1 + B + 2 * u (4) : ((y1 + B - u (40)) + H) / 2 - bh / 2;
        L.row2Button = { x, y, bw, bh };
    }

    // Footer
    {
        Strip strip { H - u (40) + u (6), juce::jmax (0, u (40) - 2 * u (6)), u (8), u (8) + juce::jmax (0, W - 2 * u (8)) };
        const auto barIn = [&] (Rect r) {
            return Rect (r.getX(), r.getY() + u (2), r.getWidth(), juce::jmax (0, strip.height - 2 * u (2)));
        };

        L.homeButton = insetSides (strip.takeLeft (u (30)), u (2));
        strip.takeLeft (u (110));

        strip.takeRight (u (90));
        // Without the button no space is reserved, so the zones cut after it sit u (6) + u (48)
        // further right.
        if (in.gpuButton)
        {
            strip.takeRight (u (6));
            L.gpuProcessingButton = strip.takeRight (u (48));
        }

        // A zone with its bar at the right end: the bar, u(4) free, the value in the rest.
        const auto barAndValue = [&] (Strip z, Rect& bar, Rect& value) {
            bar = barIn (z.takeRight (u (6)));
            z.takeRight (u (4));
            value = z.takeLeft (z.remaining());
        };
        // A zone inset by u(4) with the caption in its first units and the value in the rest.
        const auto captionAndValue = [&] (Rect zone, int captionUnits, Rect& caption, Rect& value) {
            auto z = stripOf (insetSides (zone, u (4)));
            caption = z.takeLeft (u (captionUnits));
            value = z.takeLeft (z.remaining());
        };

        strip.takeRight (u (20));
        // The width is the sum of the parts cut from it below: label 20, value 40, gap 4 and bar
        // 6. A change to one part has to be made in both places, or the value label absorbs the
        // difference.
        L.cpuZone = strip.takeRight (u (20) + u (40) + u (4) + u (6));
        {
            auto z = stripOf (L.cpuZone);
            L.cpuLabel = z.takeLeft (u (20));
            barAndValue (z, L.cpuBar, L.cpuValueLabel);
        }

        strip.takeRight (u (20));
        L.dryWetZone = strip.takeRight (u (50) + u (42) + 2 * u (4));
        captionAndValue (L.dryWetZone, 50, L.footerDryWetLabel, L.footerDryWetValueLabel);

        strip.takeRight (u (20));
        L.grZone = strip.takeRight (u (46) + u (4) + u (6));
        barAndValue (stripOf (L.grZone), L.footerGrBar, L.footerGrValueLabel);

        // The caption and value widths are swapped against the dry/wet zone.
        strip.takeRight (u (4));
        L.ceilingZone = strip.takeRight (u (50) + u (42) + 2 * u (4));
        captionAndValue (L.ceilingZone, 42, L.footerCeilingLabel, L.footerCeilingValueLabel);

        // Has to come last, as it takes whatever the other cuts left: 442 pixels at width 1078
        // without the GPU button, 388 with it.
        L.titleLabel = strip.takeLeft (strip.remaining());
    }

    // Stays 16 pixels at every window size, unlike the scaled controls.
    L.resizeCorner = { W - 16, H - 16, 16, 16 };
    return L;
}
} // namespace editorgeom
