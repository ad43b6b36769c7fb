// The live window's layout and scaling: the controls take the geometry's rectangles, the
// window opens at the size of its percentage, limits and aspect ratio hold, hostile scales
// from a saved state still give a usable window, the second row animates, and the window
// state is kept for the next window however the size was changed.

#include "EditorTestSupport.h"

#include "editor/CaptureOnReleaseCorner.h"
#include "editor/EditorGeometry.h"

#include <climits>

using namespace editortest;
using Rect = juce::Rectangle<int>;

namespace
{
// Gives the failure messages below a string for the actual rectangle, which can be streamed after
// the control's name.
std::string show (const Rect& r)
{
    return r.toString().toStdString();
}

// Computes the layout a second time from the open window's own size and states, then compares it
// with the bounds the components really have. A control that the window places from another
// rectangle, or forgets to place, shows up by name.
TEST_F (EditorWindowTest, ControlsTakeTheGeometrysRectangles)
{
    for (bool row2 : { false, true })
    {
        auto& e = *open (100, row2);
        editorgeom::LayoutInput in;
        in.width = e.getWidth();
        in.height = e.getHeight();
        // The factor is 1 or 0 because the window is at rest here; the heights between the two
        // states belong to the animation test further down.
        in.row2Factor = row2 ? 1.0f : 0.0f;
        in.row2Shown = row2;
        // Taken from the window and not fixed, since the footer and title rectangles depend on
        // whether the GPU switch is there. The test therefore holds on machines with and without a
        // device.
        in.gpuButton = e.gpuButtonShown;
        const auto L = editorgeom::computeLayout (in);

        // The name goes into the failure message, so a new entry needs one that identifies its
        // control. The pointers refer to parts of the window opened in this pass, which is why the
        // table is rebuilt for the second row state.
        std::vector<std::tuple<const char*, juce::Component*, Rect>> placed = {
            { "bypassButton", &e.bypassButton, L.bypassButton },
            { "invertPolarityButton", &e.invertPolarityButton, L.invertPolarityButton },
            { "undoButton", &e.undoButton, L.undoButton },
            { "redoButton", &e.redoButton, L.redoButton },
            { "presetBox", &e.presetBox, L.presetBox },
            { "presetSaveButton", &e.presetSaveButton, L.presetSaveButton },
            { "presetLoadButton", &e.presetLoadButton, L.presetLoadButton },
            { "abSlotToggle", &e.abSlotToggle, L.abSlotToggle },
            { "copyABButton", &e.copyABButton, L.copyABButton },
            { "modelModeToggle", &e.modelModeToggle, L.modelModeToggle },
            { "hystSubLPFButton", &e.hystSubLPFButton, L.hystSubLPFButton },
            { "oversampleButton", &e.oversampleButton, L.oversampleButton },
            { "helpButton", &e.helpButton, L.helpButton },
            { "settingsButton", &e.settingsButton, L.settingsButton },
            { "inputTrimKnob", &e.inputTrimKnob, L.inputTrimKnob },
            { "inputTrimLabel", &e.inputTrimLabel, L.inputTrimLabel },
            { "compensateGainButton", &e.compensateGainButton, L.compensateGainButton },
            { "unityModeButton", &e.unityModeButton, L.unityModeButton },
            { "bypassLinkedButton", &e.bypassLinkedButton, L.bypassLinkedButton },
            { "outputTrimKnob", &e.outputTrimKnob, L.outputTrimKnob },
            { "loudnessMatchButton", &e.loudnessMatchButton, L.loudnessMatchButton },
            { "clipPostOutputButton", &e.clipPostOutputButton, L.clipPostOutputButton },
            { "deltaMonitorButton", &e.deltaMonitorButton, L.deltaMonitorButton },
            { "rmsMeter", &e.rmsMeter, L.rmsMeter },
            { "inLeftDbLabel", &e.inLeftDbLabel, L.inLeftDbLabel },
            { "outRightDbLabel", &e.outRightDbLabel, L.outRightDbLabel },
            { "rmsInLabel", &e.rmsInLabel, L.rmsInLabel },
            { "inLabel", &e.inLabel, L.inLabel },
            { "outLabel", &e.outLabel, L.outLabel },
            { "inPeakLabel", &e.inPeakLabel, L.inPeakLabel },
            { "outPeakLabel", &e.outPeakLabel, L.outPeakLabel },
            { "peakMeterArea", &e.peakMeterArea, L.meterCentreArea },
            { "row2Button", &e.row2Button, L.row2Button },
            { "homeButton", &e.homeButton, L.homeButton },
            { "titleLabel", &e.titleLabel, L.titleLabel },
            { "footerCeilingLabel", &e.footerCeilingLabel, L.footerCeilingLabel },
            { "footerCeilingValueLabel", &e.footerCeilingValueLabel, L.footerCeilingValueLabel },
            { "footerGrValueLabel", &e.footerGrValueLabel, L.footerGrValueLabel },
            { "footerGrBar", &e.footerGrBar, L.footerGrBar },
            { "footerDryWetLabel", &e.footerDryWetLabel, L.footerDryWetLabel },
            { "footerDryWetValueLabel", &e.footerDryWetValueLabel, L.footerDryWetValueLabel },
            { "cpuLabel", &e.cpuLabel, L.cpuLabel },
            { "cpuValueLabel", &e.cpuValueLabel, L.cpuValueLabel },
            { "cpuBar", &e.cpuBar, L.cpuBar },
            { "resizeCorner", e.resizeCorner.get(), L.resizeCorner },
        };
        // The five controls of one first-row column. They are plain components because the items
        // differ in type: the last column has a box where the others have a toggle.
        struct Column
        {
            juce::Component *knob, *label, *item1, *item2, *item3;
        };
        // The order must match the entries of rowOne, because the loop below pairs the two by
        // index. Swapping two columns here would compare correct controls with the wrong
        // rectangles.
        const Column columns[7] = {
            { &e.tubeDriveKnob, &e.tubeDriveLabel, &e.analogExpansionMSToggle, &e.tubeBypassButton, &e.tubeLinkButton },
            { &e.transToleranceKnob, &e.transToleranceLabel, &e.transPatternToggle, &e.transBypassButton, &e.transLinkButton },
            { &e.lowShelfGainKnob, &e.lowShelfGainLabel, &e.lowShelfPreTransToggle, &e.lowShelfBypassButton, &e.lowShelfLinkButton },
            { &e.highShelfGainKnob, &e.highShelfGainLabel, &e.highShelfPreTransToggle, &e.highShelfBypassButton, &e.highShelfLinkButton },
            { &e.analogClipToneKnob, &e.analogClipToneLabel, &e.clipperPosToggle, &e.clipBypassButton, &e.clipLinkButton },
            { &e.hpfResonanceKnob, &e.hpfResonanceLabel, &e.hpfTightToggle, &e.hpfBypassButton, &e.filterLinkButton },
            { &e.lpfResonanceKnob, &e.lpfResonanceLabel, &e.lpfScaleBox, &e.lpfBypassButton, &e.lpfLinkButton },
        };
        for (size_t i = 0; i < 7; ++i)
        {
            const auto& r = L.rowOne[i];
            // These entries share their names across the columns, so a failure is told apart by
            // the rectangle printed with it.
            placed.insert (placed.end(), { { "row 1 knob", columns[i].knob, r.knob },
                                           { "row 1 label", columns[i].label, r.label },
                                           { "row 1 item 1", columns[i].item1, r.item1 },
                                           { "row 1 item 2", columns[i].item2, r.item2 },
                                           { "row 1 item 3", columns[i].item3, r.item3 } });
        }
        // The controls of the second row are compared only in the pass that opens it; in the other
        // pass they are left out of the table.
        if (row2)
            placed.insert (placed.end(), {
                { "analogExpansionKnob", &e.analogExpansionKnob, L.expansionColumn.knob1 },
                { "amplitudeLfoLabel", &e.amplitudeLfoLabel, L.expansionColumn.label2 },
                { "hysteresisKnob", &e.hysteresisKnob, L.hysteresisColumn.knob1 },
                { "hysteresisBloomKnob", &e.hysteresisBloomKnob, L.hysteresisColumn.knob2 },
                { "analogClipCharKnob", &e.analogClipCharKnob, L.clipColumn.knob1 },
                { "clipSymmetryLabel", &e.clipSymmetryLabel, L.clipColumn.label2 },
                { "eqResponseOverlay", &e.eqResponseOverlay, L.eqResponseOverlay },
                { "clipCharOverlay", &e.clipCharOverlay, L.clipCharOverlay },
            });
        if (e.gpuButtonShown)
            placed.push_back ({ "gpuProcessingButton", &e.gpuProcessingButton, L.gpuProcessingButton });

        for (const auto& [name, c, r] : placed)
            EXPECT_EQ (c->getBounds(), r) << name << (row2 ? " (row 2 shown)" : "") << ": " << show (c->getBounds());

        // The zones and the meter's centre area are values handed to objects that paint with them,
        // not component bounds, so the loop above cannot cover them. The gap of 151 and the margin
        // of 30 are the values at 100 %.
        EXPECT_EQ (e.footerBars.ceilingZone, L.ceilingZone);
        EXPECT_EQ (e.footerBars.cpuZone, L.cpuZone);
        EXPECT_EQ (e.rmsMeter.centreArea, L.meterCentreArea);
        EXPECT_FLOAT_EQ (e.rmsMeter.needleGap, 151.0f);
        EXPECT_EQ (e.knobRepaintMargin, 30);
        closeEditor (*processor, editor);
    }
}

// Checks fixed pixel rectangles at the two ends of the range, 75 % and 150 %, and then that the
// same factor has reached the look and feel, the overlays, the fonts and the repaint margin.
TEST_F (EditorWindowTest, ScaledWindowsAndWhatTheScaleReaches)
{
    struct Case
    {
        int percent;
        bool row2;
        // A pointer to member lets the table name a knob before any window exists; it is applied
        // to the window opened for that case.
        juce::Slider VantrelEditor::*knob;
        // Written out in pixels, so unlike the test above this one does not depend on
        // computeLayout being right.
        Rect expected;
    };
    const Case cases[] = { { 75, true, &VantrelEditor::tubeDriveKnob, { 12, 231, 101, 61 } },
                           { 150, true, &VantrelEditor::hpfResonanceKnob, { 1159, 471, 203, 123 } } };
    for (const auto& c : cases)
    {
        auto& e = *open (c.percent, c.row2);
        // The factor comes from the real width, not from the percentage. At 150 % it is 1617 /
        // 1078 = 1.5, but 75 % of 1078 is 808.5, which is no whole width, so there the factor is
        // slightly off 0.75.
        const float s = (float) e.getWidth() / 1078.0f;
        EXPECT_EQ ((e.*c.knob).getBounds(), c.expected) << c.percent;
        EXPECT_EQ (processor->editorScale.load(), c.percent);
        EXPECT_FLOAT_EQ (e.lookAndFeel.uiScale, s);
        EXPECT_FLOAT_EQ (e.clipCharOverlay.uiScale, s);
        EXPECT_FLOAT_EQ (e.eqResponseOverlay.uiScale, s);
        // The property is read back as a double while the factor is a float, hence the small
        // tolerance.
        EXPECT_NEAR ((double) e.hystSubLPFButton.getProperties()["fontHeight"], 12.0 * s, 1.0e-4);
        EXPECT_FLOAT_EQ (e.modelModeToggle.fontSize, 12.0f * s);
        EXPECT_EQ (e.modelModeToggle.typeface, e.lookAndFeel.latinTypeface);
        EXPECT_EQ (e.knobRepaintMargin, editorgeom::units (e.getWidth(), 30));
        // The corner keeps its 16 pixels at both scales and only its position follows the window;
        // it does not grow with the factor as the knobs do.
        EXPECT_EQ (e.resizeCorner->getBounds(), Rect (e.getWidth() - 16, e.getHeight() - 16, 16, 16));
        closeEditor (*processor, editor);
    }
}

// Opens the window at ten percentages in both row states and compares it with the geometry's own
// size function. The stored percentage has to survive the rounding to whole pixels, otherwise the
// next tick would see a different scale.
TEST_F (EditorWindowTest, EveryPercentageOpensAtItsSize)
{
    const int percents[] = { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 };
    for (bool row2 : { false, true })
        for (int p : percents)
        {
            auto& e = *open (p, row2);
            const auto expected = editorgeom::windowSizeForPercent (p, row2);
            EXPECT_EQ (e.getWidth(), expected.width) << p << (row2 ? " row 2" : "");
            EXPECT_EQ (e.getHeight(), expected.height) << p << (row2 ? " row 2" : "");
            // The layout writes the same percentage back, so nothing resizes again.
            EXPECT_EQ (processor->editorScale.load(), p);
            closeEditor (*processor, editor);
        }

    // Literal numbers, so that an error shared by the window and the size function is still
    // noticed: 1078 * 1.25 = 1347.5 gives 1348 and 590 * 1.25 = 737.5 gives 738.
    auto& e = *open (125, false);
    EXPECT_EQ (e.getWidth(), 1348);
    EXPECT_EQ (e.getHeight(), 738);
}

// Covers three things in turn: the limits the constrainer carries for each row state, scales
// outside the range both at opening and while open, and a valid scale that arrives while the
// window is open.
TEST_F (EditorWindowTest, LimitsHoldAndHostileScalesStillOpenAUsableWindow)
{
    for (bool row2 : { false, true })
    {
        auto& e = *open (100, row2);
        ASSERT_EQ (e.getConstrainer(), &e.constrainer);
        // The limits are 75 % and 150 % of 1078 by 590, or by 850 with the second row. Halves go
        // to the even neighbour: 808.5 gives 808, 442.5 gives 442 and 637.5 gives 638.
        EXPECT_EQ (e.constrainer.getMinimumWidth(), 808);
        EXPECT_EQ (e.constrainer.getMaximumWidth(), 1617);
        EXPECT_EQ (e.constrainer.getMinimumHeight(), row2 ? 638 : 442);
        EXPECT_EQ (e.constrainer.getMaximumHeight(), row2 ? 1275 : 885);
        // The ratio has to change with the row state, because the second row adds height but no
        // width. With the wrong one, a drag would pull the window out of its layout's shape.
        EXPECT_DOUBLE_EQ (e.constrainer.getFixedAspectRatio(), 1078.0 / (row2 ? 850.0 : 590.0));
        EXPECT_TRUE (e.isResizable());

        // The framework's corner and the window's own one.
        int corners = 0;
        // The cast also matches classes derived from the framework's corner, so both kinds are
        // counted.
        for (auto* child : e.getChildren())
            corners += dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr ? 1 : 0;
        EXPECT_EQ (corners, 2);
        closeEditor (*processor, editor);
    }

    // A saved state may hold any number; the window opens at 100 % and stays there.
    for (int hostile : { 0, -7, 74, 151, 1000, INT_MAX, INT_MIN })
    {
        // 74 and 151 lie just outside the accepted range of 75 to 150, and the two extreme
        // integers would overflow an int if they were multiplied by the base width before being
        // checked.
        auto& e = *open (hostile, false);
        EXPECT_EQ (e.getWidth(), 1078) << hostile;
        EXPECT_EQ (e.getHeight(), 590) << hostile;
        processor->editorScale = hostile; // as if the host restored the state while open
        // Thirty ticks are well beyond the nine of the row animation, so a resize that came late
        // or crept in steps would also be caught.
        for (int tick = 0; tick < 30; ++tick)
            e.timerCallback();
        EXPECT_EQ (e.getWidth(), 1078) << hostile;
        EXPECT_EQ (e.getHeight(), 590) << hostile;
        closeEditor (*processor, editor);
    }

    // A valid scale restored while the window is open resizes it.
    auto& e = *open (100, false, true);
    processor->editorScale = 150;
    // A single tick is enough: the window compares the stored scale with its own during the
    // refresh and goes straight to 1078 * 1.5 = 1617 by 590 * 1.5 = 885.
    e.timerCallback();
    EXPECT_EQ (e.getWidth(), 1617);
    EXPECT_EQ (e.getHeight(), 885);
}

TEST_F (EditorWindowTest, SecondRowOpensAndClosesOverNineTicks)
{
    auto& e = *open (100, false, true);
    // A component counts as showing only with a desktop window behind it, which is what the third
    // argument of open provides.
    ASSERT_TRUE (e.isShowing());

    // Calls the handler directly, without a mouse event. The flag, the visibility and the session
    // record are checked before any tick, so they must come from the click itself.
    e.row2Button.onClick();
    EXPECT_TRUE (processor->row2Expanded.load());
    EXPECT_TRUE (e.hysteresisKnob.isVisible()); // visible from the click on
    EXPECT_TRUE (brui::sessionUi().saved.load());
    EXPECT_TRUE (brui::sessionUi().row2Expanded.load());

    // Each tick covers 45 % of the distance left, rounded to a pixel. From 590 to 850 there are
    // 260: the first tick adds 117 and gives 707, the second adds 45 % of the remaining 143 and
    // gives 771. The ninth lands exactly on 850 instead of creeping on.
    const int opening[] = { 707, 771, 807, 826, 837, 843, 846, 848, 850 };
    for (int h : opening)
    {
        e.timerCallback();
        EXPECT_EQ (e.getHeight(), h);
        EXPECT_EQ (e.getWidth(), 1078);
    }
    EXPECT_FALSE (e.row2Animating);
    // The limits of the taller window are in place once the animation has ended; the closing half
    // checks the return to the lower ones.
    EXPECT_EQ (e.constrainer.getMinimumHeight(), 638);
    EXPECT_EQ (e.hysteresisKnob.getBounds(), Rect (167, 554, 135, 82));
    EXPECT_EQ (e.row2Button.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb2")));

    e.row2Button.onClick();
    // The same steps downwards, measured from 590: 143 left gives 733, then about 78.65 left gives
    // 669, until the ninth tick lands on 590.
    const int closing[] = { 733, 669, 633, 614, 603, 597, 594, 592, 590 };
    for (int h : closing)
    {
        e.timerCallback();
        EXPECT_EQ (e.getHeight(), h);
    }
    // Checked after the last tick, when the window is back at its closed height, whereas opening
    // shows the controls at once.
    EXPECT_FALSE (e.hysteresisKnob.isVisible());
    EXPECT_EQ (e.constrainer.getMaximumHeight(), 885);
    EXPECT_FALSE (brui::sessionUi().row2Expanded.load());

    // The row state restored from outside while no animation runs: one step, no animation.
    processor->row2Expanded = true;
    e.timerCallback();
    EXPECT_EQ (e.getHeight(), 850);
    EXPECT_TRUE (e.row2Shown);
    EXPECT_TRUE (e.clipCharOverlay.isVisible());
}

// The size can change through setBounds or through the window's own corner, and both ways must end
// in the session record that the next window reads.
TEST_F (EditorWindowTest, AnySizeChangeIsKeptForTheNextWindow)
{
    auto& e = *open (100, false);
    // Held by reference, so the later checks see the live record. It must be clear at this point
    // although other tests of this program write to it.
    auto& session = brui::sessionUi();
    EXPECT_FALSE (session.saved.load()); // opening alone records nothing

    // A size set from outside the window's own corner: the host's frame, the framework's
    // corner.
    e.setBounds (e.getX(), e.getY(), 1348, 738);
    // 1348 / 1078 is 125.05 %, stored as the whole number 125.
    EXPECT_EQ (processor->editorScale.load(), 125);
    EXPECT_TRUE (session.saved.load());
    EXPECT_EQ (session.editorScale.load(), 125);

    // A free drag to width 1000 stores 93.
    e.setBounds (e.getX(), e.getY(), 1000, 547);
    // 1000 / 1078 is 92.76 %, which rounds to 93. The stored value need not be one of the round
    // percentages tested above.
    EXPECT_EQ (session.editorScale.load(), 93);

    // A release on the window's own corner records as well.
    session.saved = false;
    // Clearing both values makes sure that the 93 below is written by the release and is not left
    // over from the resize before. The press and release share one point, so no size change can
    // have recorded it either.
    session.editorScale = 0;
    juce::Component& corner = *e.resizeCorner;
    corner.mouseDown (mouseEventAt (corner, { 8.0f, 8.0f }));
    corner.mouseUp (mouseEventAt (corner, { 8.0f, 8.0f }));
    EXPECT_TRUE (session.saved.load());
    EXPECT_EQ (session.editorScale.load(), 93);
}
} // namespace
