// The window's own mouse behaviour: footer drags (arithmetic, one gesture per drag, refusals,
// the dry/wet mute), the stepping buttons, opening and closing the option lists, the settings
// button's press, knob mutes, and undo transactions of the window's own writes.

#include "EditorInteractionFixture.h"

using namespace interactiontest;

namespace
{
// Drives an open editor window with synthetic mouse input and checks what reaches the parameters,
// the processor's mute flags and the option lists. A test opens the window through the fixture,
// acts at points taken from the window's own zones or child components, and then compares
// processor and window state. GestureCounter is attached just before the action under test, so its
// counts cover that action alone. The footer keeps its own copy of the mix state, so a mute
// changed on the processor needs a timerCallback before the footer follows. Tests that depend on
// an event reaching both the window and a child component use PeerMouse.
class EditorMouse : public InteractionTest
{
};

// The values are normalised, and 200 pixels of travel cover the full range 0 to 1. Right and up
// add, left and down subtract, and the axis with the larger offset decides: (-40, 30) takes -40 /
// 200 = -0.2, so 0.5 becomes 0.3.
TEST_F (EditorMouse, FooterDragsFollowTheDistanceAsOneGesturePerDrag)
{
    struct Case
    {
        const char* id;
        float start;
        std::vector<juce::Point<int>> moves; // offsets from the press, the last one counts
        float expected;
    };
    // Several moves in one case check that a later position replaces the earlier one. In the last
    // row the pointer first goes 5 left and ends 3 right of the press, so only 3 / 200 = 0.015 is
    // added to 0.9.
    const Case cases[] = {
        { "analogClipCeil", 0.5f, { { 0, -30 }, { 0, -100 } }, 1.0f },     // up 100: +0.5
        { "analogClipCeil", 0.5f, { { 100, 0 }, { 300, 0 } }, 1.0f },      // limited
        { "analogClipCeil", 0.5f, { { -40, 30 } }, 0.3f },                 // the longer axis
        { "analogClipCeil", 0.5f, { { 50, -50 } }, 0.75f },                // a tie is vertical
        { "analogClipCeil", 0.5f, { { 0, -80 }, { 0, 300 } }, 0.0f },      // from the press, not summed
        { "dryWet", 0.2f, { { 20, 0 } }, 0.3f },
        { "dryWet", 0.9f, { { -5, -4 }, { 3, 2 } }, 0.915f },              // 0.9 + 0.015, snapped to 0.1 %
    };

    auto& e = openShown();
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // The start value is written before the counter exists. Written later, it would be seen as
        // a change outside a gesture and changedOutside would fail the case.
        p.setValueNotifyingHost (c.start);
        GestureCounter gestures (p);

        const auto zone = juce::String (c.id) == "dryWet" ? e.footerBars.dryWetZone : e.footerBars.ceilingZone;
        const auto pressAt = zone.getCentre();
        pressOnWindow (pressAt);
        for (auto m : c.moves)
            dragOnWindow (pressAt + m);
        // The release is at the last offset, so it brings no movement of its own and the expected
        // value follows from the moves alone.
        releaseOnWindow (pressAt + c.moves.back());

        EXPECT_NEAR (p.getValue(), c.expected, 1.0e-4f) << c.id << " from " << c.start;
        EXPECT_EQ (gestures.begins, 1) << c.id;
        EXPECT_EQ (gestures.ends, 1) << c.id;
        EXPECT_FALSE (gestures.changedOutside) << c.id;
        // A finished drag must let go of its parameter; a pointer left here would make the next
        // drag in the loop start from stale state.
        EXPECT_EQ (e.dragParameter, nullptr);
    }
}

// Each row sets the footer's state by hand, presses with the given buttons, and checks whether a
// gesture began and how the mute ended up. Inactive bars refuse a drag unless editWhileBypassed is
// on, and a secondary click on the mix toggles its mute without starting a gesture.
TEST_F (EditorMouse, FooterBarsObeyTheirStatesAndASecondaryClickMutesTheMix)
{
    auto& e = openShown();
    struct Case
    {
        const char* name;
        bool ceiling;
        bool clipperActive, dryWetActive, muted, editWhileBypassed;
        juce::ModifierKeys mods;
        bool dragStarts;
        bool mutedAfter;
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // The right button means different things on the two bars: on the ceiling it drags like the
    // left one, on the mix it mutes. Ctrl with a click counts as secondary too. A muted mix that
    // is dragged with editWhileBypassed on stays muted.
    const Case cases[] = {
        { "ceiling, clipper bypassed", true, false, true, false, false, left, false, false },
        { "ceiling, clipper bypassed, edit while bypassed", true, false, true, false, true, left, true, false },
        { "ceiling, right button still drags", true, true, true, false, false, rightButton, true, false },
        { "dry/wet, right button mutes", false, true, true, false, false, rightButton, false, true },
        { "dry/wet, ctrl click unmutes", false, true, true, true, false, ctrlClick, false, false },
        { "dry/wet, muted", false, true, true, true, false, left, false, true },
        { "dry/wet, muted, edit while bypassed", false, true, true, true, true, left, true, true },
        { "dry/wet, bypass or delta on", false, true, false, false, false, left, false, false },
        { "dry/wet, bypass or delta on, edit while bypassed", false, true, false, false, true, left, true, false },
    };

    for (const auto& c : cases)
    {
        // The flags are written straight into the window because no timer tick runs here to derive
        // them. The mute is set on both the window and the processor so that the toggle starts
        // from one agreed state.
        e.footerBars.clipperFooterActive = c.clipperActive;
        e.footerBars.dryWetFooterActive = c.dryWetActive;
        e.footerBars.dryWetMuted = c.muted;
        processor->muteDryWet = c.muted;
        processor->editWhileBypassed = c.editWhileBypassed;

        auto& p = param (c.ceiling ? "analogClipCeil" : "dryWet");
        GestureCounter gestures (p);
        const auto at = (c.ceiling ? e.footerBars.ceilingZone : e.footerBars.dryWetZone).getCentre();
        pressOnWindow (at, c.mods);
        EXPECT_EQ (gestures.begins, c.dragStarts ? 1 : 0) << c.name;
        dragOnWindow (at + juce::Point<int> (0, -20));
        releaseOnWindow (at);
        // A refused press must leave the following drag and release without effect, so the counts
        // have to match at 0 and 0 as well as at 1 and 1.
        EXPECT_EQ (gestures.ends, gestures.begins) << c.name;
        EXPECT_EQ (e.footerBars.dryWetMuted, c.mutedAfter) << c.name;
        EXPECT_EQ (processor->muteDryWet.load(), c.mutedAfter) << c.name;
    }
}

// The window holds its own copy of the mute, while a slot swap changes only the processor's flag.
// This follows the copy through a swap, a click and an outside change, with a tick after each.
TEST_F (EditorMouse, TheDryWetMuteFollowsTheProcessorAfterAnABSwap)
{
    auto& e = openShown();

    // Slot B holds a muted mix; the window opened with the mix unmuted.
    processor->muteDryWet = true;
    // Copying while the mix is muted puts the mute into slot B; clearing the flag afterwards
    // leaves the live slot A unmuted, so the two slots differ in this flag.
    e.copyABClicked();
    processor->muteDryWet = false;
    e.timerCallback();
    ASSERT_TRUE (e.footerBars.dryWetFooterActive);

    e.abSlotClicked();
    ASSERT_TRUE (processor->muteDryWet.load());
    // The swap has already muted the processor; it is this tick that brings the footer's state and
    // label colour into line.
    e.timerCallback();
    EXPECT_FALSE (e.footerBars.dryWetFooterActive) << "the footer shows the mix muted";
    EXPECT_EQ (e.footerDryWetLabel.findColour (juce::Label::textColourId), juce::Colour (0xff888888));

    const auto at = e.footerBars.dryWetZone.getCentre();
    {
        // The inner block ends the counter before the secondary click below, which is a separate
        // check.
        GestureCounter gestures (param ("dryWet"));
        pressOnWindow (at);
        dragOnWindow (at + juce::Point<int> (0, -20));
        releaseOnWindow (at);
        EXPECT_EQ (gestures.begins, 0) << "a muted mix takes no drag";
    }

    // The click has to toggle from the processor's real state. If the window still believed the
    // mix was unmuted, the first click would set the mute again and a second one would be needed.
    pressOnWindow (at, rightButton);
    releaseOnWindow (at);
    EXPECT_FALSE (processor->muteDryWet.load()) << "one secondary click unmutes";
    e.timerCallback();
    EXPECT_TRUE (e.footerBars.dryWetFooterActive);

    // Changed from outside again (a restored session): the next tick follows.
    processor->muteDryWet = true;
    e.timerCallback();
    EXPECT_FALSE (e.footerBars.dryWetFooterActive);
}

// Clicks the two stepping buttons and checks the choice index after each click. A primary click
// steps forward, a secondary one backward, both wrapping at the ends, and each click is a gesture
// of its own.
TEST_F (EditorMouse, SubLpfAndOversamplingStepBothWaysOneGesturePerClick)
{
    auto& e = openShown();
    struct Case
    {
        const char* id;
        int maxOsOrder;
        int start;
        bool secondary;
        std::vector<int> sequence; // choice index after each click
    };
    // The oversampling button has maxOsOrder + 1 choices. With order 1 there are two, so a start
    // at 2 goes forward to (2 + 1) mod 2 = 1, then 0, then 1. With order 2 going back from 0 lands
    // on 2.
    const Case cases[] = {
        { "hystSubLPF", 2, 0, false, { 1, 2, 0, 1 } }, // Off, 2P, 4P, Off
        { "hystSubLPF", 2, 0, true, { 2, 1, 0, 2 } },
        { "hystSubLPF", 2, 2, true, { 1 } },          // 4P back to 2P
        { "hystSubLPF", 2, 2, false, { 0 } },
        { "oversample", 2, 1, false, { 2, 0, 1 } },    // 2x, 4x, 1x, 2x
        { "oversample", 2, 1, true, { 0, 2, 1 } },
        { "oversample", 2, 0, true, { 2, 1, 0 } },
        { "oversample", 1, 2, false, { 1, 0, 1 } },    // a choice above the prepared order wraps in
        { "oversample", 1, 0, true, { 1, 0 } },
    };

    for (const auto& c : cases)
    {
        processor->maxOsOrder = c.maxOsOrder;
        auto& p = param (c.id);
        // The parameter takes normalised values, so the choice index is converted first; the
        // counter is created afterwards and does not see this write.
        p.setValueNotifyingHost (p.convertTo0to1 ((float) c.start));
        GestureCounter gestures (p);
        auto& button = juce::String (c.id) == "oversample" ? e.oversampleButton : e.hystSubLPFButton;

        for (size_t i = 0; i < c.sequence.size(); ++i)
        {
            pressOn (button, c.secondary ? rightButton : juce::ModifierKeys::leftButtonModifier);
            // Adding 0.5 before the cast rounds to the nearest index. A plain cast would turn a
            // value such as 1.9999 into 1.
            EXPECT_EQ ((int) (plainValue (*processor, c.id) + 0.5f), c.sequence[i])
                << c.id << " from " << c.start << (c.secondary ? " backwards" : "") << ", click " << i + 1;
        }
        EXPECT_EQ (gestures.begins, (int) c.sequence.size()) << c.id;
        EXPECT_EQ (gestures.ends, (int) c.sequence.size()) << c.id;
        EXPECT_FALSE (gestures.changedOutside) << c.id;
    }
    // The last rows lower the order to 1; it is put back so that the processor is left with the
    // order the other rows use.
    processor->maxOsOrder = 2;
}

// Checks that the box and its list act as a toggle, that one list is open at a time, and that
// closing a list by a press does not swallow the press for a knob.
TEST_F (EditorMouse, BoxesOpenAndCloseTheirListsAndAClickElsewhereClosesThem)
{
    auto& e = openShown();
    const auto presetAt = centreOf (e.presetBox), lpfAt = centreOf (e.lpfScaleBox);

    // A click on a box opens its list below it; the next one closes it and does not reopen.
    for (auto [at, panel, box] : { std::tuple { presetAt, &e.presetPanel, (juce::Component*) &e.presetBox },
                                   std::tuple { lpfAt, &e.lpfScalePanel, (juce::Component*) &e.lpfScaleBox } })
    {
        pressOnWindow (at);
        releaseOnWindow (at);
        ASSERT_TRUE (panel->isVisible());
        EXPECT_EQ (panel->getRight(), box->getRight());
        EXPECT_EQ (panel->getWidth(), box->getWidth());
        EXPECT_EQ (panel->getY(), box->getBottom() + 4);
        // The list closes on the press, so the release that follows on the same box must not count
        // as a new request to open it.
        pressOnWindow (at);
        releaseOnWindow (at);
        EXPECT_FALSE (panel->isVisible());
        // The press alone opens the list, without waiting for the release. It is left open on
        // purpose so that the background press has something to close.
        pressOnWindow (at);
        EXPECT_TRUE (panel->isVisible());
        pressOnWindow ({ 2, e.getHeight() / 2 }); // the window's background
        EXPECT_FALSE (panel->isVisible());
    }

    // Opening one list closes the others.
    e.settingsClicked();
    ASSERT_TRUE (e.settingsPanel.isVisible());
    pressOnWindow (presetAt);
    EXPECT_FALSE (e.settingsPanel.isVisible());
    EXPECT_FALSE (e.settingsPanelOpen);
    EXPECT_TRUE (e.presetPanel.isVisible());
    pressOnWindow (lpfAt);
    EXPECT_FALSE (e.presetPanel.isVisible());
    EXPECT_TRUE (e.lpfScalePanel.isVisible());

    // With the LPF list open, a press on a knob closes it and the knob still takes the press.
    PeerMouse mouse (e);
    ASSERT_TRUE (mouse.ready());
    const auto knobAt = centreOf (e.inputTrimKnob);
    // One press has two receivers here: the window, which closes the list, and the knob, which
    // becomes draggingKnob.
    mouse.move (knobAt);
    mouse.press (knobAt);
    EXPECT_FALSE (e.lpfScalePanel.isVisible());
    EXPECT_EQ (e.draggingKnob, &e.inputTrimKnob);
    mouse.release (knobAt);

    // A disabled box opens nothing.
    e.lpfScaleBox.setEnabled (false);
    pressOnWindow (lpfAt);
    EXPECT_FALSE (e.lpfScalePanel.isVisible());
    // Enabled again so that the window ends the test in its normal state.
    e.lpfScaleBox.setEnabled (true);
}

// Row i is enabled when the rate class is at least i: class 0 offers the first row, class 1 the
// first two, class 2 all three. The check mark follows the parameter alone, so with the value 1
// the middle row stays checked even in class 0, where it is disabled.
TEST_F (EditorMouse, LpfScaleRowsFollowTheRateClassAndWriteOneGesture)
{
    auto& e = openShown();
    setPlain (*processor, "lpfScale", 1.0f);
    for (int rateClass = 0; rateClass < 3; ++rateClass)
    {
        processor->rateClass = rateClass;
        // The rows take their enabled state when the list is built, so the rate class has to be
        // set before this call.
        e.buildLpfScalePanel();
        ASSERT_EQ (e.lpfScalePanel.items.size(), 3u);
        const char* labels[] = { "18.97kHz", "37.95kHz", "75.90kHz" };
        for (int i = 0; i < 3; ++i)
        {
            const auto& row = e.lpfScalePanel.items[(size_t) i];
            EXPECT_EQ (row.label, labels[i]);
            EXPECT_EQ (row.kind, (int) OptionsPanel::Item::Radio);
            EXPECT_EQ (row.radioGroup, 600);
            EXPECT_EQ (row.enabled, rateClass >= i) << "rate class " << rateClass << " row " << i;
            EXPECT_EQ (row.checked, i == 1);
        }
    }

    GestureCounter gestures (param ("lpfScale"));
    // The loop ended with rate class 2, so the third row is enabled. Its action is called directly
    // and must write the value 2 within one gesture.
    e.lpfScalePanel.items[2].action();
    EXPECT_EQ (plainValue (*processor, "lpfScale"), 2.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_TRUE (e.lpfScalePanel.isVisible()); // radio rows leave the list open
}

// A click on the button is a press, which closes an open menu, followed by a release, which by
// itself would open it. The menu therefore has to remember that this very press closed it, and
// forget that again before the next click.
TEST_F (EditorMouse, SettingsMenuClosedByAPressOpensAgainOnTheNextClick)
{
    auto& e = openShown();
    PeerMouse mouse (e);
    ASSERT_TRUE (mouse.ready());
    const auto button = centreOf (e.settingsButton);
    const auto elsewhere = juce::Point<int> (e.getWidth() / 2, e.getHeight() / 2);

    mouse.click (button);
    ASSERT_TRUE (e.settingsPanel.isVisible());
    EXPECT_TRUE (e.settingsPanelOpen);

    // A click on the button closes it, and the release over the button does not reopen it.
    mouse.pause();
    mouse.click (button);
    EXPECT_FALSE (e.settingsPanel.isVisible());
    EXPECT_FALSE (e.settingsPanelOpen);

    mouse.pause();
    mouse.click (button);
    EXPECT_TRUE (e.settingsPanel.isVisible());

    // A press on the button released elsewhere closes it; the next click opens it again.
    mouse.pause();
    // Here the button sees a press but no completed click. If the note that the press closed the
    // menu outlived this, the next click would be ignored.
    mouse.press (button);
    EXPECT_FALSE (e.settingsPanel.isVisible());
    mouse.move (elsewhere, juce::ModifierKeys::leftButtonModifier);
    mouse.release (elsewhere);
    EXPECT_FALSE (e.settingsPanel.isVisible());
    mouse.pause();
    mouse.click (button);
    EXPECT_TRUE (e.settingsPanel.isVisible());

    // A press elsewhere closes it too, and the next click opens it.
    mouse.pause();
    // The menu closes without the button taking part, so the following click must open it like a
    // first click.
    mouse.click (elsewhere);
    EXPECT_FALSE (e.settingsPanel.isVisible());
    EXPECT_FALSE (e.settingsPanelOpen);
    mouse.pause();
    mouse.click (button);
    EXPECT_TRUE (e.settingsPanel.isVisible());
    mouse.pause();
    mouse.click (button);
    EXPECT_FALSE (e.settingsPanel.isVisible());
}

// Each knob in the table is paired with the processor flag its secondary click toggles. Muting
// also disables the knob, yet the disabled knob must still take the next click, or it could not be
// unmuted.
TEST_F (EditorMouse, SecondaryClicksMuteSixKnobsAlsoThroughTheReadout)
{
    auto& e = openShown (true);
    const std::pair<juce::Slider*, std::atomic<bool>*> sites[] = {
        { &e.analogExpansionKnob, &processor->muteExpansion }, { &e.amplitudeLfoKnob, &processor->muteLfo },
        { &e.hysteresisKnob, &processor->muteHyst },           { &e.hysteresisBloomKnob, &processor->muteBloom },
        { &e.analogClipCharKnob, &processor->muteClipCh },     { &e.clipSymmetryKnob, &processor->muteClipSym },
    };
    // Reads the flags in table order, so a whole snapshot can be compared and a click that reaches
    // a second flag shows up as well.
    const auto allFlags = [&] {
        std::vector<bool> v;
        for (const auto& s : sites)
            v.push_back (s.second->load());
        return v;
    };

    for (const auto& [knob, flag] : sites)
    {
        const auto before = allFlags();
        pressOn (*knob, rightButton);
        EXPECT_TRUE (flag->load()) << knob->getName();
        EXPECT_FALSE (knob->isEnabled()) << knob->getName();
        // The expected snapshot is the earlier one with this knob's entry set, which proves that
        // the other five kept their values.
        auto expected = before;
        for (size_t i = 0; i < 6; ++i)
            if (sites[i].first == knob)
                expected[i] = true;
        EXPECT_EQ (allFlags(), expected) << knob->getName();

        pressOn (*knob, ctrlClick);
        EXPECT_FALSE (flag->load()) << knob->getName();
        EXPECT_TRUE (knob->isEnabled()) << knob->getName();

        pressOn (*knob); // a primary click mutes nothing
        EXPECT_FALSE (flag->load()) << knob->getName();
    }

    // On the read-out the click acts on the knob under it.
    e.hoveredKnob = &e.hysteresisBloomKnob;
    pressOn (e.hoverValueLabel, rightButton);
    EXPECT_TRUE (processor->muteBloom.load());
    pressOn (e.hoverValueLabel, rightButton);
    EXPECT_FALSE (processor->muteBloom.load());

    // A knob outside the table mutes nothing.
    pressOn (e.inputTrimKnob, rightButton);
    EXPECT_EQ (allFlags(), std::vector<bool> (6, false));
    EXPECT_TRUE (e.inputTrimKnob.isEnabled());
}

// Checks that each action of the window ends up in its own undo transaction, even when two follow
// each other directly.
TEST_F (EditorMouse, OneUndoRevertsOnlyTheWindowsLastAction)
{
    auto& e = openShown();
    PeerMouse mouse (e);
    ASSERT_TRUE (mouse.ready());
    const float trimBefore = plainValue (*processor, "inputTrim");
    const float ceilingBefore = plainValue (*processor, "analogClipCeil");

    // A knob turned with the mouse (its attachment's gesture), then a footer drag, with no
    // message loop in between: the knob's change has not reached the undo history yet.
    const auto knobAt = centreOf (e.inputTrimKnob);
    mouse.move (knobAt);
    mouse.press (knobAt);
    mouse.move (knobAt + juce::Point<int> (0, -40), juce::ModifierKeys::leftButtonModifier);
    mouse.release (knobAt + juce::Point<int> (0, -40));
    const float trimAfter = plainValue (*processor, "inputTrim");
    // Both changes are asserted to have happened first. Without a real change the undo comparisons
    // below would pass for nothing.
    ASSERT_NE (trimAfter, trimBefore);

    const auto at = e.footerBars.ceilingZone.getCentre();
    pressOnWindow (at);
    dragOnWindow (at + juce::Point<int> (-60, 0));
    releaseOnWindow (at + juce::Point<int> (-60, 0));
    ASSERT_NE (plainValue (*processor, "analogClipCeil"), ceilingBefore);

    // If the knob's waiting change were joined to the footer drag's transaction, this one undo
    // would take both back. The ceiling returns and the trim has to stay turned.
    e.undoClicked();
    EXPECT_EQ (plainValue (*processor, "analogClipCeil"), ceilingBefore);
    EXPECT_EQ (plainValue (*processor, "inputTrim"), trimAfter);
    EXPECT_EQ (e.timerCache.undoFlashTicks, 10);

    e.undoClicked();
    EXPECT_EQ (plainValue (*processor, "inputTrim"), trimBefore);

    // Two undos were made, so one redo brings back the older action, the trim, and leaves the
    // ceiling at its starting value.
    e.redoClicked();
    EXPECT_EQ (plainValue (*processor, "inputTrim"), trimAfter);
    EXPECT_EQ (plainValue (*processor, "analogClipCeil"), ceilingBefore);
    EXPECT_EQ (e.timerCache.redoFlashTicks, 10);

    // Stepping buttons and switches are actions of their own as well.
    const float subBefore = plainValue (*processor, "hystSubLPF");
    pressOn (e.hystSubLPFButton);
    // The step and the switch come without a pause, so the first undo must take back the switch
    // alone and the second one the step.
    e.twoPositionToggleClicked (e.hpfTightToggle, "hpfTight");
    e.undoClicked();
    EXPECT_EQ (plainValue (*processor, "hpfTight"), 0.0f);
    EXPECT_NE (plainValue (*processor, "hystSubLPF"), subBefore);
    e.undoClicked();
    EXPECT_EQ (plainValue (*processor, "hystSubLPF"), subBefore);
}

// The flash tells the user that something was undone or redone, so an empty history must leave the
// tick counters at 0.
TEST_F (EditorMouse, UndoAndRedoFlashOnlyWhenTheyDidSomething)
{
    auto& e = openShown();
    // Clearing the history and both counters gives a known start, whatever opening the window has
    // recorded.
    processor->undoManager.clearUndoHistory();
    e.timerCache.undoFlashTicks = e.timerCache.redoFlashTicks = 0;
    e.undoClicked();
    e.redoClicked();
    EXPECT_EQ (e.timerCache.undoFlashTicks, 0);
    EXPECT_EQ (e.timerCache.redoFlashTicks, 0);

    pressOn (e.oversampleButton);
    // The click gave the history something to undo but nothing to redo; the redo counter has to
    // stay at 0 until an undo has been made.
    e.redoClicked();
    EXPECT_EQ (e.timerCache.redoFlashTicks, 0);
    e.undoClicked();
    EXPECT_EQ (e.timerCache.undoFlashTicks, 10);
    e.redoClicked();
    EXPECT_EQ (e.timerCache.redoFlashTicks, 10);
}

// The window goes away between press and release, so no release will ever arrive. Closing has to
// end the gesture, or the host would wait for its end.
TEST_F (EditorMouse, ClosingTheWindowDuringAFooterDragEndsItsGesture)
{
    auto& e = openShown();
    GestureCounter gestures (param ("dryWet"));
    const auto at = e.footerBars.dryWetZone.getCentre();
    pressOnWindow (at);
    dragOnWindow (at + juce::Point<int> (0, 30));
    ASSERT_TRUE (gestures.open);
    // The reference to the window is invalid after this call; the counter listens to the
    // processor's parameter and can still be read.
    closeEditor (*processor, editor);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_FALSE (gestures.open);
}
} // namespace
