// Value edit: the field a double click opens on a footer bar or on the read-out over a knob,
// what it shows, what typing and Return, Escape or a click outside do.

#include "EditorInteractionFixture.h"

#include "ui/ThemePalette.h"

using namespace interactiontest;

namespace
{
// Drives the value field through the editor's own double-click handler, then checks the parameter,
// its change gestures and the hover and help displays. A test opens a window, sets a parameter,
// double-clicks a footer zone or the read-out and fetches the field with openValueField, which
// gives null when none is open. Keys go straight to that field, but its handler and the closing of
// its box run from later messages, so their outcome is read after pumping. The passes of a loop
// share one window; settle() ends a pass so that no field stays open into the next.
class EditorValueEdit : public InteractionTest
{
protected:
    void TearDown() override
    {
        // The window goes first, then the messages still queued by a closing box are run, so that
        // the base class finds neither.
        closeEditor (*processor, editor);
        widgettest::pumpMessages();
        InteractionTest::TearDown();
    }

    void doubleClickOnWindow (juce::Point<int> p) { editor->mouseDoubleClick (mouseEventAt (*editor, p.toFloat())); }
    // The event belongs to c, with c's own coordinates, but is handed to the editor's handler: the
    // editor has to tell from the event which control was hit.
    void doubleClickOn (juce::Component& c)
    {
        editor->mouseDoubleClick (mouseEventAt (c, c.getLocalBounds().getCentre().toFloat()));
    }

    /** Return, whose handler the field runs from its own message. */
    static void pressReturn (juce::TextEditor& field)
    {
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        widgettest::pumpMessages(); // the handler
        widgettest::pumpMessages(); // the box's closing
    }

    /** Closes whatever field is open and lets the box delete itself. */
    void settle()
    {
        if (auto* field = openValueField (*editor))
            field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Pumped even when no field is open: after Return the field may be gone while its box
        // still has messages waiting.
        widgettest::pumpMessages();
        widgettest::pumpMessages();
    }
};

TEST_F (EditorValueEdit, FooterFieldsShowAndTakeTheUnitsTheFooterShows)
{
    struct Case
    {
        const char* id;
        float startPlain;
        const char* shown;
        const char* typed;   // replaces the selected text; typing is filtered like a user's
        float plainAfter;
    };
    // The ceiling parameter runs from 0 to 100 while the footer shows -24 to 0 dB, so one unit is
    // 0.24 dB: -12 dB is 12 / 0.24 = 50. Typing -6.05 gives 17.95 / 0.24 = 74.79, which the 0.1
    // step rounds to 74.8. Dry/wet is shown as it is stored.
    const Case cases[] = {
        { "analogClipCeil", 50.0f, "-12.0", "0", 100.0f },     // dB: 0 dB is the top
        { "analogClipCeil", 100.0f, "0.0", "-12", 50.0f },
        { "analogClipCeil", 50.0f, "-12.0", "-24", 0.0f },
        { "analogClipCeil", 50.0f, "-12.0", "-30", 0.0f },     // limited to -24 dB
        { "analogClipCeil", 50.0f, "-12.0", "+5", 100.0f },    // limited to 0 dB
        { "analogClipCeil", 50.0f, "-12.0", "-6.05", 74.8f },  // the control's 0.1 step
        { "analogClipCeil", 50.0f, "-12.0", "", 50.0f },       // empty: no change
        { "analogClipCeil", 50.0f, "-12.0", "-", 50.0f },      // no number: no change
        { "dryWet", 100.0f, "100.0", "150", 100.0f },
        { "dryWet", 100.0f, "100.0", "-5", 0.0f },
        { "dryWet", 100.0f, "100.0", "12.34", 12.3f },
        { "dryWet", 40.0f, "40.0", "", 40.0f },
        { "dryWet", 40.0f, "40.0", "abc", 40.0f },             // letters cannot be typed
        { "dryWet", 40.0f, "40.0", ".", 40.0f },
        { "dryWet", 40.0f, "40.0", "7.5-3", 7.5f },            // reading stops at the first other character
    };

    auto& e = openShown();
    // The footer fields open only while this is on; the window fixture's SetUp turns it off.
    processor->showValues = true;
    for (const auto& c : cases)
    {
        setPlain (*processor, c.id, c.startPlain);
        auto& p = param (c.id);
        GestureCounter gestures (p);
        const bool ceiling = juce::String (c.id) == "analogClipCeil";
        doubleClickOnWindow ((ceiling ? e.footerBars.ceilingZone : e.footerBars.dryWetZone).getCentre());

        auto* field = openValueField (e);
        ASSERT_NE (field, nullptr) << c.id;
        EXPECT_EQ (field->getText(), c.shown) << c.id;
        EXPECT_EQ (field->getHighlightedText(), c.shown) << "the text is selected, so typing replaces it";

        // Deletes the selected text first. For a row that types nothing, Return would otherwise
        // submit the number the field opened with, and the empty case would go untested.
        field->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        typeInto (*field, c.typed);
        pressReturn (*field);

        EXPECT_NEAR (plainValue (*processor, c.id), c.plainAfter, 1.0e-4f) << c.id << " typed '" << c.typed << "'";
        // A gesture is expected whenever a number was typed, even if the value ends where it
        // began: dry/wet at 100 with "150" typed is limited to 100 and still counts as one edit.
        // Without a digit, as for "-" or ".", the host must see no gesture at all.
        const bool written = c.plainAfter != c.startPlain || juce::String (c.typed).containsAnyOf ("0123456789");
        EXPECT_EQ (gestures.begins, written ? 1 : 0) << c.id << " typed '" << c.typed << "'";
        EXPECT_EQ (gestures.ends, gestures.begins);
        settle();
        EXPECT_EQ (openValueField (e), nullptr) << "Return closes the box";
    }
}

TEST_F (EditorValueEdit, FieldsOpenOnlyWhereTheirConditionsHold)
{
    auto& e = openShown();
    struct Case
    {
        const char* name;
        bool showValues, clipperActive, dryWetActive, editWhileBypassed;
        int where; // 0 ceiling bar, 1 dry/wet bar, 2 read-out of an enabled knob, 3 of a disabled knob, 4 a knob
        bool opens;
    };
    // Each closed case differs from an open one in the condition it names. The two bypassed rows
    // also turn editWhileBypassed on, to show that it does not open a field on an inactive bar.
    // The read-out does not depend on Value Edit, only on its knob being enabled.
    const Case cases[] = {
        { "ceiling", true, true, true, false, 0, true },
        { "ceiling, Value Edit off", false, true, true, false, 0, false },
        { "ceiling, clipper bypassed", true, false, true, true, 0, false },
        { "dry/wet", true, true, true, false, 1, true },
        { "dry/wet, Value Edit off", false, true, true, false, 1, false },
        { "dry/wet, bypassed, delta or muted", true, true, false, true, 1, false },
        { "read-out, Value Edit off", false, true, true, false, 2, true },
        { "read-out of a disabled knob", true, true, true, false, 3, false },
        { "the knob itself", true, true, true, false, 4, false },
    };

    for (const auto& c : cases)
    {
        processor->showValues = c.showValues;
        processor->editWhileBypassed = c.editWhileBypassed;
        // Written directly into the window and followed at once by the double click, so no timer
        // tick or message can change these flags in between.
        e.footerBars.clipperFooterActive = c.clipperActive;
        e.footerBars.dryWetFooterActive = c.dryWetActive;
        // No mouse is moved here, so the knob that the read-out stands for is set by hand.
        e.hoveredKnob = &e.outputTrimKnob;
        e.outputTrimKnob.setEnabled (c.where != 3);

        switch (c.where)
        {
            case 0: doubleClickOnWindow (e.footerBars.ceilingZone.getCentre()); break;
            case 1: doubleClickOnWindow (e.footerBars.dryWetZone.getCentre()); break;
            case 4: doubleClickOn (e.outputTrimKnob); break;
            default: doubleClickOn (e.hoverValueLabel); break;
        }
        // Checked before any message runs: the field has to exist as soon as the handler returns.
        EXPECT_EQ (openValueField (e) != nullptr, c.opens) << c.name;
        settle();
    }
    e.outputTrimKnob.setEnabled (true);
}

TEST_F (EditorValueEdit, KnobFieldTakesTheKnobsTextAndLimitsToItsRange)
{
    auto& e = openShown();
    struct Case
    {
        const char* typed;
        float after;
    };
    // The range is -24 to 24, so 99 ends at 24 and -99 at -24. An empty text or a lone sign holds
    // no number and leaves the starting 3.
    const Case cases[] = { { "7.5", 7.5f }, { "99", 24.0f }, { "-99", -24.0f }, { "", 3.0f }, { "+", 3.0f } };

    for (const auto& c : cases)
    {
        setPlain (*processor, "outputTrim", 3.0f);
        e.hoveredKnob = &e.outputTrimKnob;
        doubleClickOn (e.hoverValueLabel);
        auto* field = openValueField (e);
        ASSERT_NE (field, nullptr);
        // The knob's own text function supplies the expected text, so the field must show the same
        // format as the knob.
        EXPECT_EQ (field->getText(), e.outputTrimKnob.getTextFromValue (3.0));
        field->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        typeInto (*field, c.typed);
        pressReturn (*field);
        EXPECT_NEAR (plainValue (*processor, "outputTrim"), c.after, 1.0e-4f) << "typed '" << c.typed << "'";
        settle();
    }

    // A typed value is one action of its own for Undo.
    setPlain (*processor, "outputTrim", -2.0f);
    // Relies on hoveredKnob still being the output trim knob, as the loop left it.
    doubleClickOn (e.hoverValueLabel);
    auto* field = openValueField (e);
    ASSERT_NE (field, nullptr);
    // No backspace this time: the typed 5 has to replace the selected text by itself, or the value
    // would not become 5.
    typeInto (*field, "5");
    pressReturn (*field);
    settle();
    ASSERT_NEAR (plainValue (*processor, "outputTrim"), 5.0f, 1.0e-4f);
    // A single undo must stop at -2, the value just before the field was opened. Landing on an
    // earlier value would mean that the typed one was merged with the change before it.
    e.undoClicked();
    EXPECT_NEAR (plainValue (*processor, "outputTrim"), -2.0f, 1.0e-4f);
}

TEST_F (EditorValueEdit, EscapeAndAClickOutsideChangeNothingAndTheFieldIsRestricted)
{
    auto& e = openShown();
    processor->showValues = true;
    setPlain (*processor, "dryWet", 60.0f);

    // Look and size: 80 x 24 design units, centred accent text on the panel colour.
    doubleClickOnWindow (e.footerBars.dryWetZone.getCentre());
    auto* field = openValueField (e);
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getWidth(), 80);
    EXPECT_EQ (field->getHeight(), 24);
    EXPECT_EQ (field->findColour (juce::TextEditor::backgroundColourId), theme::kPanel);
    EXPECT_EQ (field->findColour (juce::TextEditor::textColourId), theme::kAccent);
    EXPECT_EQ (field->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (field->getFont().getHeight(), e.hoverValueFont.getHeight());

    // At most 12 characters, only digits, point and signs.
    field->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    // The letters and the space are dropped without counting towards the limit: 1234-5+6.789 is
    // exactly 12 characters, so the remaining 012345 is refused.
    typeInto (*field, "1a2b3 4-5+6.78x9012345");
    EXPECT_EQ (field->getText(), "1234-5+6.789");

    field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    widgettest::pumpMessages();
    widgettest::pumpMessages();
    // Had the text been applied, reading would stop at the minus sign and give 1234, limited to
    // 100; 60 shows that it was discarded.
    EXPECT_EQ (plainValue (*processor, "dryWet"), 60.0f);
    EXPECT_EQ (openValueField (e), nullptr);
    settle();

    // A click outside the box closes it without applying what was typed.
    doubleClickOnWindow (e.footerBars.dryWetZone.getCentre());
    field = openValueField (e);
    ASSERT_NE (field, nullptr);
    typeInto (*field, "5");
    PeerMouse mouse (e);
    ASSERT_TRUE (mouse.ready());
    mouse.click ({ 3, e.getHeight() / 2 });
    settle();
    EXPECT_EQ (openValueField (e), nullptr);
    EXPECT_EQ (plainValue (*processor, "dryWet"), 60.0f);

    // At 75 % the field is 60 x 18.
    closeEditor (*processor, editor);
    // The old window had to be closed first, because createEditorIfNeeded returns an editor that
    // is still active instead of making one at the new scale. From here on e refers to a deleted
    // window, so editor is used.
    open (75, false, true);
    editor->timerCallback();
    doubleClickOnWindow (editor->footerBars.dryWetZone.getCentre());
    field = openValueField (*editor);
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getWidth(), 60);
    EXPECT_EQ (field->getHeight(), 18);

    // Closing the window with the field open leaves no modal box behind.
    closeEditor (*processor, editor);
    widgettest::pumpMessages();
    widgettest::pumpMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
// Runs both footer bars through all three ways of closing, six passes in one window, because a
// closed field must not leave the hover tracking stuck.
TEST_F (EditorValueEdit, AfterAFooterFieldTheReadoutStillFadesAndHelpFollowsTheMouse)
{
    enum class Close { returnKey, escapeKey, clickOutside };
    auto& e = openShown();
    processor->showValues = true;
    PeerMouse mouse (e);
    ASSERT_TRUE (mouse.ready());
    const juce::Point<int> background { 3, e.getHeight() / 2 };

    for (const bool ceiling : { true, false })
        for (const auto close : { Close::returnKey, Close::escapeKey, Close::clickOutside })
        {
            const auto what = juce::String (ceiling ? "ceiling" : "dry/wet") + " closed by "
                              + (close == Close::returnKey ? "Return" : close == Close::escapeKey ? "Escape" : "a click");
            SCOPED_TRACE (what);
            // The previous pass ended in help mode; the tick lets the window take in the change
            // before the field opens.
            processor->helpMode = false;
            e.timerCallback();

            mouse.pause();
            doubleClickOnWindow ((ceiling ? e.footerBars.ceilingZone : e.footerBars.dryWetZone).getCentre());
            auto* field = openValueField (e);
            ASSERT_NE (field, nullptr);
            if (close == Close::returnKey)
                pressReturn (*field);
            else if (close == Close::escapeKey)
                field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            else
                mouse.click (background);
            settle();
            ASSERT_EQ (openValueField (e), nullptr);

            // A knob under the mouse shows its read-out; leaving it fades the read-out out.
            mouse.move (background);
            mouse.move (centreOf (e.tubeDriveKnob));
            for (int t = 0; t < 10; ++t)
                e.timerCallback();
            ASSERT_EQ (e.hoveredKnob, &e.tubeDriveKnob);
            EXPECT_TRUE (e.hoverValueLabel.isVisible());
            mouse.move (background);
            // The hovered knob is cleared by the mouse move itself, without a tick; only the
            // fading needs the timer.
            EXPECT_EQ (e.hoveredKnob, nullptr);
            float alpha = e.hoverValueAlpha;
            for (int t = 0; t < 10; ++t)
            {
                e.timerCallback();
                // Strictly less on each of the ten ticks, so a fade that stalls fails, and so does
                // one that reaches its end before the tenth tick and stays there. After the tenth
                // the label must be hidden.
                EXPECT_LT (e.hoverValueAlpha, alpha) << "tick " << t;
                alpha = e.hoverValueAlpha;
            }
            EXPECT_FALSE (e.hoverValueLabel.isVisible());

            // In help mode the box shows the control under the mouse, not the knob left before.
            processor->helpMode = true;
            // The knob is visited first, with a tick, so that a hover left over from it would show
            // up as the wrong help text once the mouse is on the bypass button.
            mouse.move (centreOf (e.tubeDriveKnob));
            e.timerCallback();
            mouse.move (centreOf (e.bypassButton));
            for (int t = 0; t < 22; ++t)
                e.timerCallback();
            EXPECT_TRUE (e.helpLabel.isVisible());
            EXPECT_EQ (e.helpLabel.getText(), e.componentHelpKeys[&e.bypassButton]);
            mouse.move (background);
        }
}
} // namespace
