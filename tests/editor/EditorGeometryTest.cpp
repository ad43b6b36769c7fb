// The window's geometry as pure functions: design-unit rounding, window sizes per
// percentage, size limits and the layout's rectangles at the design width and scaled.

#include "editor/EditorGeometry.h"

#include <gtest/gtest.h>

namespace
{
using editorgeom::EditorLayout;
using Rect = juce::Rectangle<int>;

// Formats a rectangle as (x, y, width, height). The tests stream it into their failure messages,
// so a mismatch can be compared directly with the four numbers written in the tables.
std::string show (const Rect& r)
{
    return "(" + std::to_string (r.getX()) + ", " + std::to_string (r.getY()) + ", " + std::to_string (r.getWidth())
           + ", " + std::to_string (r.getHeight()) + ")";
}

// One row of the design table. The pointer to member lets a single loop read the same field from
// two different layouts, so covering another rectangle takes one more table row and no new
// assertion.
struct Expected
{
    // Repeats the field name as text because a pointer to member can't be printed usefully;
    // without it a failure wouldn't say which rectangle is off.
    const char* name;
    Rect EditorLayout::*member;
    Rect at590, at850; // row 2 hidden (1078 x 590) and shown (1078 x 850)
};

// The design-unit table at the reference width; the footer moves with the height.
const Expected designTable[] = {
    { "bypassButton", &EditorLayout::bypassButton, { 10, 6, 32, 28 }, { 10, 6, 32, 28 } },
    { "invertPolarityButton", &EditorLayout::invertPolarityButton, { 46, 6, 32, 28 }, { 46, 6, 32, 28 } },
    { "undoButton", &EditorLayout::undoButton, { 90, 6, 32, 28 }, { 90, 6, 32, 28 } },
    { "redoButton", &EditorLayout::redoButton, { 126, 6, 32, 28 }, { 126, 6, 32, 28 } },
    { "presetBox", &EditorLayout::presetBox, { 170, 6, 196, 28 }, { 170, 6, 196, 28 } },
    { "presetSaveButton", &EditorLayout::presetSaveButton, { 378, 6, 32, 28 }, { 378, 6, 32, 28 } },
    { "presetLoadButton", &EditorLayout::presetLoadButton, { 414, 6, 32, 28 }, { 414, 6, 32, 28 } },
    { "abSlotToggle", &EditorLayout::abSlotToggle, { 458, 6, 56, 28 }, { 458, 6, 56, 28 } },
    { "copyABButton", &EditorLayout::copyABButton, { 518, 6, 41, 28 }, { 518, 6, 41, 28 } },
    { "modelModeToggle", &EditorLayout::modelModeToggle, { 592, 6, 276, 28 }, { 592, 6, 276, 28 } },
    { "hystSubLPFButton", &EditorLayout::hystSubLPFButton, { 892, 6, 61, 28 }, { 892, 6, 61, 28 } },
    { "oversampleButton", &EditorLayout::oversampleButton, { 977, 6, 31, 28 }, { 977, 6, 31, 28 } },
    { "helpButton", &EditorLayout::helpButton, { 1012, 6, 26, 28 }, { 1012, 6, 26, 28 } },
    { "settingsButton", &EditorLayout::settingsButton, { 1042, 6, 26, 28 }, { 1042, 6, 26, 28 } },

    { "inputTrimKnob", &EditorLayout::inputTrimKnob, { 24, 76, 119, 82 }, { 24, 76, 119, 82 } },
    { "inputTrimLabel", &EditorLayout::inputTrimLabel, { 24, 166, 119, 18 }, { 24, 166, 119, 18 } },
    { "compensateGainButton", &EditorLayout::compensateGainButton, { 26, 190, 115, 26 }, { 26, 190, 115, 26 } },
    { "unityModeButton", &EditorLayout::unityModeButton, { 26, 220, 115, 26 }, { 26, 220, 115, 26 } },
    { "bypassLinkedButton", &EditorLayout::bypassLinkedButton, { 26, 250, 115, 26 }, { 26, 250, 115, 26 } },
    { "outputTrimKnob", &EditorLayout::outputTrimKnob, { 930, 76, 119, 82 }, { 930, 76, 119, 82 } },
    { "outputTrimLabel", &EditorLayout::outputTrimLabel, { 930, 166, 119, 18 }, { 930, 166, 119, 18 } },
    { "loudnessMatchButton", &EditorLayout::loudnessMatchButton, { 932, 190, 115, 26 }, { 932, 190, 115, 26 } },
    { "clipPostOutputButton", &EditorLayout::clipPostOutputButton, { 932, 220, 115, 26 }, { 932, 220, 115, 26 } },
    { "deltaMonitorButton", &EditorLayout::deltaMonitorButton, { 932, 250, 115, 26 }, { 932, 250, 115, 26 } },

    { "rmsMeter", &EditorLayout::rmsMeter, { 159, 50, 755, 204 }, { 159, 50, 755, 204 } },
    { "inLeftDbLabel", &EditorLayout::inLeftDbLabel, { 250, 50, 52, 26 }, { 250, 50, 52, 26 } },
    { "inRightDbLabel", &EditorLayout::inRightDbLabel, { 318, 50, 52, 26 }, { 318, 50, 52, 26 } },
    { "outLeftDbLabel", &EditorLayout::outLeftDbLabel, { 703, 50, 52, 26 }, { 703, 50, 52, 26 } },
    { "outRightDbLabel", &EditorLayout::outRightDbLabel, { 771, 50, 52, 26 }, { 771, 50, 52, 26 } },
    { "inPeakLabel", &EditorLayout::inPeakLabel, { 486, 50, 48, 26 }, { 486, 50, 48, 26 } },
    { "outPeakLabel", &EditorLayout::outPeakLabel, { 538, 50, 48, 26 }, { 538, 50, 48, 26 } },
    { "meterCentreArea", &EditorLayout::meterCentreArea, { 469, 76, 135, 178 }, { 469, 76, 135, 178 } },
    { "rmsInLabel", &EditorLayout::rmsInLabel, { 282, 262, 56, 14 }, { 282, 262, 56, 14 } },
    { "inLabel", &EditorLayout::inLabel, { 492, 262, 36, 14 }, { 492, 262, 36, 14 } },
    { "outLabel", &EditorLayout::outLabel, { 544, 262, 36, 14 }, { 544, 262, 36, 14 } },
    { "rmsOutLabel", &EditorLayout::rmsOutLabel, { 735, 262, 56, 14 }, { 735, 262, 56, 14 } },

    { "row2Button", &EditorLayout::row2Button, { 519, 521, 40, 22 }, { 519, 522, 40, 22 } },

    { "homeButton", &EditorLayout::homeButton, { 10, 556, 26, 28 }, { 10, 816, 26, 28 } },
    { "titleLabel", &EditorLayout::titleLabel, { 148, 556, 442, 28 }, { 148, 816, 442, 28 } },
    { "ceilingZone", &EditorLayout::ceilingZone, { 590, 556, 100, 28 }, { 590, 816, 100, 28 } },
    { "footerCeilingLabel", &EditorLayout::footerCeilingLabel, { 594, 556, 42, 28 }, { 594, 816, 42, 28 } },
    { "footerCeilingValueLabel", &EditorLayout::footerCeilingValueLabel, { 636, 556, 50, 28 }, { 636, 816, 50, 28 } },
    { "grZone", &EditorLayout::grZone, { 694, 556, 56, 28 }, { 694, 816, 56, 28 } },
    { "footerGrValueLabel", &EditorLayout::footerGrValueLabel, { 694, 556, 46, 28 }, { 694, 816, 46, 28 } },
    { "footerGrBar", &EditorLayout::footerGrBar, { 744, 558, 6, 24 }, { 744, 818, 6, 24 } },
    { "dryWetZone", &EditorLayout::dryWetZone, { 770, 556, 100, 28 }, { 770, 816, 100, 28 } },
    { "footerDryWetLabel", &EditorLayout::footerDryWetLabel, { 774, 556, 50, 28 }, { 774, 816, 50, 28 } },
    { "footerDryWetValueLabel", &EditorLayout::footerDryWetValueLabel, { 824, 556, 42, 28 }, { 824, 816, 42, 28 } },
    { "cpuZone", &EditorLayout::cpuZone, { 890, 556, 70, 28 }, { 890, 816, 70, 28 } },
    { "cpuLabel", &EditorLayout::cpuLabel, { 890, 556, 20, 28 }, { 890, 816, 20, 28 } },
    { "cpuValueLabel", &EditorLayout::cpuValueLabel, { 910, 556, 40, 28 }, { 910, 816, 40, 28 } },
    { "cpuBar", &EditorLayout::cpuBar, { 954, 558, 6, 24 }, { 954, 818, 6, 24 } },

    { "resizeCorner", &EditorLayout::resizeCorner, { 1062, 574, 16, 16 }, { 1062, 834, 16, 16 } },
};

// Builds the input for computeLayout from plain arguments. The row2 flag sets both the factor and
// the shown state, so layouts made here are either fully closed or fully open, not halfway through
// the animation. The height isn't derived from row2: the caller has to pass a matching pair, such
// as 590 with false or 850 with true at the design width.
EditorLayout layoutAt (int width, int height, bool row2, bool gpu = false)
{
    editorgeom::LayoutInput in;
    in.width = width;
    in.height = height;
    in.row2Factor = row2 ? 1.0f : 0.0f;
    in.row2Shown = row2;
    in.gpuButton = gpu;
    return editorgeom::computeLayout (in);
}

// Computes each layout once and compares both with the whole table. The extra 260 units of height
// push the footer down by the same amount, for example homeButton from y 556 to 816, while the
// header and meter rows stay where they are. The row2Button is the exception to watch: it moves by
// a single unit, from 521 to 522.
TEST (EditorGeometry, DesignTableAtBothHeights)
{
    const auto hidden = layoutAt (1078, 590, false);
    const auto shown = layoutAt (1078, 850, true);
    for (const auto& row : designTable)
    {
        EXPECT_EQ (hidden.*row.member, row.at590) << row.name << " at 590: " << show (hidden.*row.member);
        EXPECT_EQ (shown.*row.member, row.at850) << row.name << " at 850: " << show (shown.*row.member);
    }
    // The scalar results have no rectangle and so can't go in the table. They are checked for the
    // closed layout only, where the design width must give a scale of exactly 100.
    EXPECT_EQ (hidden.editorScale, 100);
    EXPECT_EQ (hidden.knobRepaintMargin, 30);
    EXPECT_EQ (hidden.hoverFontHeight, 11);
    EXPECT_FLOAT_EQ (hidden.needleGap, 151.0f);
}

// Checks the repeated control columns by formula instead of by table, first the seven columns of
// row one in both states, then the stacks and overlays that appear with row two.
TEST (EditorGeometry, RowsAtDesignWidth)
{
    for (bool row2 : { false, true })
    {
        // Row one is expected at the same coordinates in both passes, so opening row two must not
        // shift the controls above it.
        const auto L = layoutAt (1078, row2 ? 850 : 590, row2);
        for (int i = 0; i < 7; ++i)
        {
            const auto& c = L.rowOne[(size_t) i];
            // Columns start at 16 and repeat every 151 units: a 135 wide knob plus a gap of 16.
            // Column 6 therefore starts at 16 + 906 = 922 and ends at 1057, inside the 1078 wide
            // window.
            const int x = 16 + 151 * i;
            EXPECT_EQ (c.knob, Rect (x, 314, 135, 82)) << "column " << i;
            EXPECT_EQ (c.label, Rect (x, 404, 135, 18)) << "column " << i;
            // The three items are inset by 2 on each side, which turns 135 into 131. They are 26
            // high and step by 30, leaving 4 units between them.
            EXPECT_EQ (c.item1, Rect (x + 2, 428, 131, 26)) << "column " << i;
            EXPECT_EQ (c.item2, Rect (x + 2, 458, 131, 26)) << "column " << i;
            EXPECT_EQ (c.item3, Rect (x + 2, 488, 131, 26)) << "column " << i;
        }
        EXPECT_EQ (L.rowTwoPlaced, row2);
    }

    const auto L = layoutAt (1078, 850, true);
    // The number is the row-one column whose x the stack shares: 0, 1 and 4 give 16, 167 and 620.
    // The columns left out are taken up by the two overlays checked below.
    const std::pair<const editorgeom::RowTwoStack*, int> columns[] = { { &L.expansionColumn, 0 },
                                                                       { &L.hysteresisColumn, 1 },
                                                                       { &L.clipColumn, 4 } };
    for (const auto& [c, i] : columns)
    {
        const int x = 16 + 151 * i;
        EXPECT_EQ (c->knob1, Rect (x, 554, 135, 82)) << "column " << i;
        EXPECT_EQ (c->label1, Rect (x, 644, 135, 18)) << "column " << i;
        EXPECT_EQ (c->knob2, Rect (x, 668, 135, 82)) << "column " << i;
        EXPECT_EQ (c->label2, Rect (x, 758, 135, 18)) << "column " << i;
    }
    // Each overlay spans two columns and reaches 18 units past them on both sides. Columns 2 and 3
    // run from 318 to 604, which gives 300 to 622; columns 5 and 6 run from 771 to 1057, which
    // gives 753 to 1075.
    EXPECT_EQ (L.eqResponseOverlay, Rect (300, 536, 322, 258));
    EXPECT_EQ (L.clipCharOverlay, Rect (753, 536, 322, 258));
}

// Turning the GPU button on must shift the footer groups left as one block, with the title giving
// up the space. Both heights are tried because the footer's y depends on the height.
TEST (EditorGeometry, GpuButtonMovesTheFooterGroups)
{
    for (int height : { 590, 850 })
    {
        const auto without = layoutAt (1078, height, height == 850, false);
        const auto with = layoutAt (1078, height, height == 850, true);
        // Without the button its rectangle has to be empty, not merely unused. With it, the y of
        // height - 34 is the footer's own top edge: 556 at 590 and 816 at 850.
        EXPECT_TRUE (without.gpuProcessingButton.isEmpty());
        EXPECT_EQ (with.gpuProcessingButton, Rect (926, height - 34, 48, 28));

        // Lists the zones together with the labels and bars inside them, so a part left behind
        // when its zone moves is caught too.
        const Rect EditorLayout::*moved[] = { &EditorLayout::ceilingZone, &EditorLayout::footerCeilingLabel,
                                              &EditorLayout::footerCeilingValueLabel, &EditorLayout::grZone,
                                              &EditorLayout::footerGrValueLabel, &EditorLayout::footerGrBar,
                                              &EditorLayout::dryWetZone, &EditorLayout::footerDryWetLabel,
                                              &EditorLayout::footerDryWetValueLabel, &EditorLayout::cpuZone,
                                              &EditorLayout::cpuLabel, &EditorLayout::cpuValueLabel,
                                              &EditorLayout::cpuBar };
        for (auto m : moved)
            EXPECT_EQ (with.*m, (without.*m).translated (-54, 0));
        // The title keeps its left edge and shrinks by the same 54 units, 442 to 388. Its right
        // edge goes from 590 to 536, which is where the moved ceilingZone begins, so the two still
        // meet without overlapping.
        EXPECT_EQ (with.titleLabel.getWidth(), 388);
        EXPECT_EQ (with.titleLabel.getX(), without.titleLabel.getX());
        EXPECT_EQ (with.homeButton, without.homeButton);
    }
}

TEST (EditorGeometry, ScaledLayoutsFollowTheCuttingOrder)
{
    // Each length is rounded on its own, so these are not plain multiples of the table.
    const auto small = layoutAt (808, 638, true);
    // Scaling the design knob (16, 314, 135, 82) by 0.75 would put y near 235, but the expected
    // value is 231, because the rounding of the lengths above it adds up.
    EXPECT_EQ (small.rowOne[0].knob, Rect (12, 231, 101, 61));
    EXPECT_EQ (small.editorScale, 75);

    const auto large = layoutAt (1617, 1275, true);
    // Column 5 starts at 771 in design units. Times 1.5 that is 1156.5, while the layout arrives
    // at 1159.
    EXPECT_EQ (large.rowOne[5].knob, Rect (1159, 471, 203, 123));
    EXPECT_EQ (large.editorScale, 150);
    // The corner keeps its 16 by 16 pixels at any of the tested scales and is placed from the
    // window's far edges: 1617 - 16 = 1601 and 1275 - 16 = 1259.
    EXPECT_EQ (large.resizeCorner, Rect (1601, 1259, 16, 16));
}

// Pins the window size for chosen percentages and checks that the percentage can be recovered from
// the width alone.
TEST (EditorGeometry, WindowSizesPerPercentage)
{
    struct Row
    {
        // The last two are heights with row two closed and open; the width is the same for both.
        int percent, width, hidden, shown;
    };
    // Several entries are exact ties that depend on rounding to even. At 75 percent, 808.5 becomes
    // 808, 442.5 becomes 442 and 637.5 becomes 638.
    const Row table[] = { { 75, 808, 442, 638 },    { 80, 862, 472, 680 },    { 90, 970, 531, 765 },
                          { 100, 1078, 590, 850 },  { 110, 1186, 649, 935 },  { 120, 1294, 708, 1020 },
                          { 125, 1348, 738, 1062 }, { 130, 1401, 767, 1105 }, { 140, 1509, 826, 1190 },
                          { 150, 1617, 885, 1275 } };
    for (const auto& r : table)
    {
        const auto h = editorgeom::windowSizeForPercent (r.percent, false);
        const auto s = editorgeom::windowSizeForPercent (r.percent, true);
        EXPECT_EQ (h.width, r.width) << r.percent;
        EXPECT_EQ (h.height, r.hidden) << r.percent;
        EXPECT_EQ (s.width, r.width) << r.percent;
        EXPECT_EQ (s.height, r.shown) << r.percent;
        // The layout writes the same percentage back, so a menu size never resizes twice.
        EXPECT_EQ (editorgeom::percentForWidth (r.width), r.percent);
    }
    // One percent is 10.78 pixels of width, so rounding to a whole pixel shifts the result by less
    // than 0.05 percent and the way back lands on the same number.
    for (int p = editorgeom::minScalePercent; p <= editorgeom::maxScalePercent; ++p)
        EXPECT_EQ (editorgeom::percentForWidth (editorgeom::windowSizeForPercent (p, false).width), p) << p;
    // A width that belongs to no whole percentage still gets the nearest one: 1000 / 1078 is 92.8
    // percent.
    EXPECT_EQ (editorgeom::percentForWidth (1000), 93);
}

TEST (EditorGeometry, RoundingTiesGoToTheEvenNeighbour)
{
    // The halves here are exactly representable as floats, so they are true ties. The value 2.4999
    // sits just below one, and the negative cases show that ties go to the even neighbour on that
    // side of zero as well.
    const std::pair<float, int> cases[] = { { 808.5f, 808 }, { 1347.5f, 1348 }, { 737.5f, 738 }, { 1062.5f, 1062 },
                                            { 0.5f, 0 },     { 1.5f, 2 },       { 2.4999f, 2 },  { -0.5f, 0 },
                                            { -1.5f, -2 },   { 3.0f, 3 } };
    for (const auto& [x, expected] : cases)
        EXPECT_EQ (editorgeom::roundHalfEven (x), expected) << x;
    // Converting NaN to int is undefined in C++, so the function has to return a defined value for
    // it; the expected one is 0.
    EXPECT_EQ (editorgeom::roundHalfEven (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (EditorGeometry, SizeLimitsAndConstrainer)
{
    // The argument is the design height, 590 or 850. The limits equal the window sizes at 75 and
    // 150 percent, so those menu sizes are still allowed by the constrainer.
    const auto compact = editorgeom::sizeLimitsFor (590);
    EXPECT_EQ (compact.minWidth, 808);
    EXPECT_EQ (compact.maxWidth, 1617);
    EXPECT_EQ (compact.minHeight, 442);
    EXPECT_EQ (compact.maxHeight, 885);
    EXPECT_DOUBLE_EQ (compact.aspectRatio, 1078.0 / 590.0);

    const auto expanded = editorgeom::sizeLimitsFor (850);
    EXPECT_EQ (expanded.minHeight, 638);
    EXPECT_EQ (expanded.maxHeight, 1275);

    // The constrainer keeps the aspect ratio and the limits for any asked size.
    juce::ComponentBoundsConstrainer c;
    editorgeom::applySizeLimits (c, 590);
    struct Ask
    {
        Rect asked;
        int expectedWidth;
    };
    // One request below the minimum, one above the maximum and one that already fits and must come
    // back with its width unchanged.
    const Ask asks[] = { { { 0, 0, 400, 200 }, 808 }, { { 0, 0, 5000, 3000 }, 1617 }, { { 0, 0, 1078, 590 }, 1078 } };
    for (const auto& a : asks)
    {
        auto r = a.asked;
        // checkBounds edits r in place, hence the copy. The flags stand for top, left, bottom and
        // right, so this acts like dragging the bottom right corner. The very large limits
        // rectangle keeps screen edges from influencing the result.
        c.checkBounds (r, Rect (0, 0, 1078, 590), Rect (-10000, -10000, 20000, 20000), false, false, true, true);
        EXPECT_EQ (r.getWidth(), a.expectedWidth) << show (a.asked);
        EXPECT_GE (r.getHeight(), 442);
        EXPECT_LE (r.getHeight(), 885);
        // Whole pixels can't hit the ratio exactly: 808 / 442 is 1.8281 against 1.8271. The
        // tolerance leaves room for that rounding.
        EXPECT_NEAR ((double) r.getWidth() / r.getHeight(), 1078.0 / 590.0, 0.005);
    }
}

TEST (EditorGeometry, RowAnimationHeightsAndTinyWindows)
{
    // The opening animation's heights at the design width, from the row factor.
    const float factors[] = { 0.45f, 0.6975f };
    const int heights[] = { 707, 771 };
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (editorgeom::heightForWidth (1078, 590.0f + 260.0f * factors[i]), heights[i]);
    // One pixel less than the 638 that the 75 percent table row gives. There the height is rounded
    // from 637.5; here it follows from the width already rounded to 808.
    EXPECT_EQ (editorgeom::heightForWidth (808, 850.0f), 637); // 808 * 850 / 1078 = 637.1
    EXPECT_EQ (editorgeom::heightForWidth (1348, 590.0f), 738);

    // A window far below the design size never yields negative sizes.
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 50, 30 }, std::pair { 300, 100 } })
    {
        // Row two and the GPU button are both switched on so that the layout has the most to fit
        // into too little space.
        const auto L = layoutAt (w, h, true, true);
        // A sample from the header, both control rows, the meter, an overlay and the footer. Zero
        // sizes are accepted, since a 0 x 0 window has no room to give.
        const Rect all[] = { L.modelModeToggle, L.presetBox, L.rowOne[6].item3, L.clipColumn.label2,
                             L.titleLabel,      L.cpuBar,    L.rmsMeter,        L.eqResponseOverlay };
        for (const auto& r : all)
        {
            EXPECT_GE (r.getWidth(), 0) << w << "x" << h << " " << show (r);
            EXPECT_GE (r.getHeight(), 0) << w << "x" << h << " " << show (r);
        }
    }
}
} // namespace
