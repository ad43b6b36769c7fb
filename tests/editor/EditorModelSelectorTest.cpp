// The model selector (variant steps over availability and Secret Mode, both ways; family
// switches to the remembered variant), the one-time Professional Mode warning, and the six
// two-position switches.

#include "EditorInteractionFixture.h"

#include "editor/FixedAlertWindow.h"

using namespace interactiontest;

namespace
{
// Lets a test pretend that any set of model variants is loaded. It overwrites the processor's load
// flags and the process-wide warning flag, and puts both back afterwards so that later tests see
// the real state.
class EditorModelSelector : public InteractionTest
{
protected:
    void SetUp() override
    {
        // Must come first: the addresses collected below point into the processor that the base
        // class has prepared.
        InteractionTest::SetUp();
        auto& p = *processor;
        loaded = { &p.filmTubeLoaded,    &p.filmTransLoaded,    &p.filmPlusTubeLoaded, &p.filmPlusTransLoaded,
                   &p.filmMinusTubeLoaded, &p.filmMinusTransLoaded, &p.tubeLstm64Loaded,  &p.transLstm64Loaded,
                   &p.tubeLstm96Loaded,  &p.transLstm96Loaded };
        // Filled in the same order as the addresses, since TearDown pairs the two lists by index.
        // Both start empty because GoogleTest builds a new fixture object for every test.
        for (auto* f : loaded)
            saved.push_back (*f);
        warningShownBefore = VantrelProcessor::professionalWarningShown.load();
        // Counts the warning as already given, so that a click on the Professional position
        // switches at once. The tests about the dialog set the flag back to false themselves.
        VantrelProcessor::professionalWarningShown = true;
    }

    void TearDown() override
    {
        // The flags are written back through the stored addresses after the base class has
        // finished, so the processor must still exist at that point.
        InteractionTest::TearDown();
        for (size_t i = 0; i < loaded.size(); ++i)
            *loaded[i] = saved[i];
        VantrelProcessor::professionalWarningShown = warningShownBefore;
        // Delivers messages still waiting, such as those of a dismissed dialog, before the next
        // test begins.
        for (int i = 0; i < 3; ++i)
            widgettest::pumpMessages();
    }

    /** Which variants loaded: "H" Hybrid, "+" Hybrid+, "-" Hybrid-, "P" Professional+,
        "X" Extreme; one of the two files of each (alternately) is enough. */
    void setAvailable (const juce::String& which)
    {
        auto& p = *processor;
        // Writes both flags of a variant on every call, so nothing remains from the previous table
        // row. For "H+", Hybrid gets tube true and trans false, Hybrid+ gets tube false and trans
        // true, and the other six flags become false.
        const auto set = [] (bool& tube, bool& trans, bool on, bool useTube) {
            tube = on && useTube;
            trans = on && ! useTube;
        };
        set (p.filmTubeLoaded, p.filmTransLoaded, which.containsChar ('H'), true);
        set (p.filmPlusTubeLoaded, p.filmPlusTransLoaded, which.containsChar ('+'), false);
        set (p.filmMinusTubeLoaded, p.filmMinusTransLoaded, which.containsChar ('-'), true);
        set (p.tubeLstm64Loaded, p.transLstm64Loaded, which.containsChar ('P'), false);
        set (p.tubeLstm96Loaded, p.transLstm96Loaded, which.containsChar ('X'), true);
    }

    // The parameter is a float, so half is added before the cut to a whole number. In the tables 0
    // is Standard, 1 Hybrid, 5 Hybrid+, 6 Hybrid-, 2 Professional, 3 Professional+ and 4 Extreme;
    // setAvailable has no letter for 0 and 2.
    int model() { return (int) (plainValue (*processor, "modelMode") + 0.5f); }

    /** A real click on a position of the selector. */
    void clickPosition (int position, bool secondary = false)
    {
        auto& t = editor->modelModeToggle;
        // The middle of one of three equal positions: with a width of 90, position 1 is pressed at
        // 1.5 * 30 = 45. No release follows, because the selector already acts on the press.
        const float x = ((float) position + 0.5f) * (float) t.getWidth() / 3.0f;
        t.mouseDown (mouseEventAt (t, { x, (float) t.getHeight() / 2.0f }, secondary ? rightButton : juce::ModifierKeys::leftButtonModifier));
    }

    FixedAlertWindow* openWarning()
    {
        // Null when no dialog is open and also when the modal component is of another type, so
        // callers check the result before using it.
        return dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    // Addresses of the processor's own flags; the fixture does not own them.
    std::vector<bool*> loaded;
    std::vector<bool> saved;
    bool warningShownBefore = false;
};

// Each row clicks the position that is already selected and records the model after every click.
// The writes must reach the host without a gesture, and the selector must not move.
TEST_F (EditorModelSelector, ClicksOnTheSelectedFamilyStepItsVariantsBothWays)
{
    struct Case
    {
        const char* available;
        bool secret;
        int start;
        bool secondary;
        std::vector<int> models; // after each click on the start model's position
    };
    // With Secret Mode the forward orders are 2, 3, 4 and 6, 1, 5, each starting over at its end;
    // a secondary click goes backwards. A missing target leads to 2 or 6, not to the variant
    // beyond it: without Professional+, a forward step from 2 stays there, while a backward step
    // from 4 gives 2.
    const Case cases[] = {
        { "H+-PX", true, 2, false, { 3, 4, 2, 3 } },
        { "H+-PX", true, 2, true, { 4, 3, 2, 4 } },
        { "H+-PX", false, 2, false, { 2, 2 } },  // without Secret Mode nothing happens
        { "H+-PX", false, 4, true, { 4 } },
        { "H+-X", true, 2, false, { 2, 2 } },    // Professional+ missing: stays
        { "H+-X", true, 2, true, { 4, 2, 4 } },  // Extreme still reachable backwards
        { "H+-P", true, 3, false, { 2, 3, 2 } }, // Extreme missing
        { "H+-P", true, 2, true, { 2 } },
        { "H+-PX", false, 6, false, { 1, 6, 1, 6 } },
        { "H+-PX", true, 6, false, { 1, 5, 6, 1 } },
        { "H+-PX", true, 6, true, { 5, 1, 6, 5 } },
        { "H+-PX", false, 6, true, { 1, 6, 1 } },
        { "-", true, 6, false, { 6, 6 } },       // only Hybrid- loaded
        { "-", true, 6, true, { 6 } },
        { "+-", true, 6, true, { 5, 6 } },       // Hybrid missing: from Hybrid+ back to Hybrid-
        { "H+-PX", false, 5, false, { 6 } },     // a remembered Hybrid+ still steps on
        { "H+-PX", true, 0, false, { 0, 0 } },   // Standard has no variants
    };

    for (const auto& c : cases)
    {
        setAvailable (c.available);
        processor->proPlusEnabled = c.secret;
        // Set before the window opens, so that the window starts on this model and its selector
        // already stands on the matching position.
        setPlain (*processor, "modelMode", (float) c.start);
        open (100, false, true);
        editor->timerCallback();
        // Created after the window is open, so it sees just what the clicks cause.
        GestureCounter host (param ("modelMode"));
        // The Hybrid variants 5 and 6 need their own branch because their numbers lie above the
        // Professional ones. For the rest the smaller of the number and 2 is right: 0 and 1 stay,
        // 3 and 4 become 2.
        const int position = c.start == 5 || c.start == 6 ? 1 : juce::jmin (c.start, 2);

        std::vector<int> seen;
        for (size_t i = 0; i < c.models.size(); ++i)
        {
            clickPosition (position, c.secondary);
            seen.push_back (model());
        }
        EXPECT_EQ (seen, c.models) << c.available << (c.secret ? " secret" : "") << " from " << c.start
                                   << (c.secondary ? " backwards" : "");
        // Rows that end where they began are left out: after 6, 1, 6 the remembered value would be
        // 6 even if no step had been stored.
        if (position == 1 && c.models.back() != c.start)
            EXPECT_EQ (editor->lastHybridModel, c.models.back());
        if (position == 2 && c.secret)
            EXPECT_EQ (editor->lastProModel, c.models.back());
        EXPECT_EQ (host.begins, 0) << "model writes carry no gesture";
        EXPECT_EQ (editor->modelModeToggle.selectedIndex, position) << "a step does not move the selector";
        closeEditor (*processor, editor);
    }
}

// Clicks a position of another family. The remembered variant is used while it is loaded,
// otherwise the family's plain one: 6 becomes 1 with "H+", and 4 becomes 2 with "H+-P". Secret
// Mode is off throughout, and a remembered 3, 4 or 5 is still returned to.
TEST_F (EditorModelSelector, FamilySwitchesLandOnTheRememberedVariantWhileItIsLoaded)
{
    struct Case
    {
        const char* available;
        int start, lastHybrid, lastPro;
        int position;
        int expected;
    };
    const Case cases[] = {
        { "H+-PX", 0, 6, 2, 1, 6 },  { "H+", 0, 6, 2, 1, 1 },   { "H+-PX", 2, 5, 2, 1, 5 },
        { "H-", 2, 5, 2, 1, 1 },     { "H+-PX", 0, 1, 2, 1, 1 }, { "H+-PX", 0, 6, 4, 2, 4 },
        { "H+-P", 0, 6, 4, 2, 2 },   { "H+-PX", 6, 6, 3, 2, 3 }, { "H+-PX", 4, 6, 4, 0, 0 },
        { "H+-PX", 5, 5, 2, 2, 2 },
    };
    for (const auto& c : cases)
    {
        setAvailable (c.available);
        setPlain (*processor, "modelMode", (float) c.start);
        open (100, false, true);
        // Written after opening, to replace what the window remembered from its start model.
        editor->lastHybridModel = c.lastHybrid;
        editor->lastProModel = c.lastPro;
        GestureCounter host (param ("modelMode"));

        clickPosition (c.position);
        EXPECT_EQ (model(), c.expected) << c.available << " from " << c.start << " to position " << c.position;
        EXPECT_EQ (editor->modelModeToggle.selectedIndex, c.position);
        EXPECT_EQ (editor->lastHybridModel, c.lastHybrid) << "a switch remembers nothing new";
        EXPECT_EQ (editor->lastProModel, c.lastPro);
        EXPECT_EQ (host.begins, 0);
        closeEditor (*processor, editor);
    }

    // A window opened on Extreme comes back to it.
    setAvailable ("H+-PX");
    setPlain (*processor, "modelMode", 4.0f);
    // Nothing is written to lastProModel here, so the return to 4 proves that the window took it
    // from the model it opened with.
    open (100, false, true);
    clickPosition (0);
    clickPosition (2);
    EXPECT_EQ (model(), 4);
}

// Goes through the three ways the dialog can end: Cancel, OK, and the window closing underneath
// it. The flag is armed by hand before each dialog.
TEST_F (EditorModelSelector, TheWarningComesOncePerProcessAndOnlyOkSwitches)
{
    setAvailable ("H+-PX");
    auto& e = openShown();
    setPlain (*processor, "modelMode", 0.0f);
    VantrelProcessor::professionalWarningShown = false;

    // First click: the warning, the model and the selector stay on Standard.
    clickPosition (2);
    auto* dialog = openWarning();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->ownerEditor, &e);
    EXPECT_EQ (dialog->getName(), "Professional Mode");
    EXPECT_EQ (dialog->getNumButtons(), 2);
    EXPECT_EQ (model(), 0);
    EXPECT_EQ (e.modelModeToggle.selectedIndex, 0);
    // The flag is already set while the dialog is still open, so even a cancelled warning counts
    // as given.
    EXPECT_TRUE (VantrelProcessor::professionalWarningShown.load());

    // Cancel: nothing changes, and the next click switches without asking.
    dialog->triggerButtonClick ("Cancel");
    // A triggered button click is delivered as a message, so the dialog closes and its result
    // arrives only once messages are pumped. The dialog pointer must not be used after this.
    for (int i = 0; i < 3; ++i)
        widgettest::pumpMessages();
    EXPECT_EQ (openWarning(), nullptr);
    EXPECT_EQ (model(), 0);
    clickPosition (2);
    EXPECT_EQ (openWarning(), nullptr);
    EXPECT_EQ (model(), 2);
    EXPECT_EQ (e.modelModeToggle.selectedIndex, 2);

    // Armed again (a restored session without the key): OK switches to the remembered variant.
    setPlain (*processor, "modelMode", 6.0f);
    // A refresh tick lets the window catch up with the parameter changed from outside; the
    // selector is expected at position 1 while the dialog is open.
    e.timerCallback();
    // A value other than 2, so that the result shows OK using the remembered variant and not the
    // family's plain one.
    e.lastProModel = 3;
    VantrelProcessor::professionalWarningShown = false;
    clickPosition (2);
    dialog = openWarning();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (e.modelModeToggle.selectedIndex, 1);
    dialog->triggerButtonClick ("OK");
    for (int i = 0; i < 3; ++i)
        widgettest::pumpMessages();
    EXPECT_EQ (openWarning(), nullptr);
    EXPECT_EQ (model(), 3);
    EXPECT_EQ (e.modelModeToggle.selectedIndex, 2);

    // A window closed while the warning is open takes the warning with it; nothing switches.
    setPlain (*processor, "modelMode", 0.0f);
    e.timerCallback();
    VantrelProcessor::professionalWarningShown = false;
    clickPosition (2);
    ASSERT_NE (openWarning(), nullptr);
    closeEditor (*processor, editor);
    // Pumped after the window is gone, so that a late result of the dialog would still run before
    // the checks and show up as a changed model.
    for (int i = 0; i < 3; ++i)
        widgettest::pumpMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (model(), 0);
}

// Lays the text out through the dialog's own method and inspects the glyphs, which finds missing
// characters without comparing pictures.
TEST_F (EditorModelSelector, TheWarningDrawsEveryCharacterAndFitsItsText)
{
    auto& e = openShown();
    VantrelProcessor::professionalWarningShown = false;
    clickPosition (2);
    auto* dialog = openWarning();
    ASSERT_NE (dialog, nullptr);
    // Without Japanese text in the message, the checks on that typeface further down would have
    // nothing to measure.
    ASSERT_TRUE (CustomLookAndFeel::containsJapanese (dialog->getMessageText()));

    // Every character that is not a blank has an outline in the font it is drawn in (the
    // Latin face has none for Japanese, which then showed as gaps).
    juce::TextLayout layout;
    const float width = (float) dialog->getWidth() - 40.0f;
    ASSERT_TRUE (dialog->layOutMessage (layout, width));
    int visible = 0;
    // The title is counted too, as the layout holds both texts. Comparing the totals relies on one
    // glyph per visible character.
    for (auto c : dialog->getName() + dialog->getMessageText())
        if (! juce::CharacterFunctions::isWhitespace (c))
            ++visible;
    int drawn = 0;
    float japaneseRight = 0.0f, bottom = 0.0f;
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto* line = &layout.getLine (i);
        bottom = juce::jmax (bottom, line->getLineBoundsY().getEnd());
        for (auto* run : line->runs)
            for (const auto& glyph : run->glyphs)
            {
                juce::Path outline;
                if (auto typeface = run->font.getTypefacePtr())
                    typeface->getOutlineForGlyph (glyph.glyphCode, outline);
                // A blank has an empty outline, and so has a character its font cannot draw.
                // Blanks were left out of the count above, so a difference between the totals
                // means a gap in the text.
                drawn += outline.isEmpty() ? 0 : 1;
                // The right edge of a glyph is the line's origin plus the glyph's place in the
                // line plus its width. Only runs in the Japanese face count, and a result of 0
                // would mean that face was never used.
                if (run->font.getTypefacePtr() == e.lookAndFeel.japaneseTypeface)
                    japaneseRight = juce::jmax (japaneseRight, line->lineOrigin.x + glyph.anchor.x + glyph.width);
            }
    }
    EXPECT_EQ (drawn, visible);
    EXPECT_GT (japaneseRight, 0.0f) << "the Japanese paragraph is in the Japanese face";
    EXPECT_LE (japaneseRight, width + 1.0f) << "its lines wrap inside the dialog";

    // The dialog is tall enough: its buttons sit below the last line of text.
    for (auto* child : dialog->getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            EXPECT_GE ((float) child->getY(), 30.0f + bottom) << child->getName();

    dialog->triggerButtonClick ("Cancel");
    for (int i = 0; i < 3; ++i)
        widgettest::pumpMessages();
}

// Presses each half of every switch twice. A press anywhere flips the value, it does not select
// the half that was hit.
TEST_F (EditorModelSelector, EachTwoPositionSwitchFlipsFromEitherHalf)
{
    // The default settings bypass the expansion and shelf sections, whose switches are then
    // disabled; "Edit While Bypassed" keeps every switch clickable.
    processor->editWhileBypassed = true;
    auto& e = openShown (true);
    const std::pair<SlideToggle*, const char*> switches[] = {
        { &e.hpfTightToggle, "hpfTight" },           { &e.clipperPosToggle, "clipperPos" },
        { &e.analogExpansionMSToggle, "analogExpansionMS" }, { &e.transPatternToggle, "transPattern" },
        { &e.lowShelfPreTransToggle, "lowShelfPreTrans" },   { &e.highShelfPreTransToggle, "highShelfPreTrans" },
    };
    for (const auto& [toggle, id] : switches)
    {
        // A new counter for each switch, so that the expected four changes belong to this
        // parameter alone.
        GestureCounter host (param (id));
        const float start = plainValue (*processor, id);
        const float quarter = (float) toggle->getWidth() / 4.0f, middle = (float) toggle->getHeight() / 2.0f;
        // Starting from 0, the four presses give 1, 0, 1, 0. The second press on the same half
        // must flip back, and the even number returns the parameter to its start value, which is
        // checked after the loop.
        for (float x : { quarter, quarter, 3.0f * quarter, 3.0f * quarter })
        {
            const float before = plainValue (*processor, id);
            toggle->mouseDown (mouseEventAt (*toggle, { x, middle }));
            const float after = plainValue (*processor, id);
            EXPECT_NE (after > 0.5f, before > 0.5f) << id << " at " << x;
            // The drawn position is checked right after the press, with no refresh tick between,
            // so the switch must follow its parameter at once.
            EXPECT_EQ (toggle->selectedIndex, after > 0.5f ? 1 : 0) << id;
        }
        EXPECT_EQ (plainValue (*processor, id), start) << id;
        EXPECT_EQ (host.changes, 4) << id;
        EXPECT_EQ (host.begins, 0) << id << ": a plain change without a gesture";
    }
}
} // namespace
