/*
 * Tests CustomLookAndFeel apart from its knobs: the choice of typeface, font sizes under the UI
 * scale, popup menu sizes and parent, button accents, and the drawing of buttons, toggles, menu
 * items and combo boxes. Decisions are checked through return values where the class exposes them,
 * and otherwise by drawing into an image and probing pixels. Expected pixel colours are rebuilt by
 * stacking translucent layers with widgettest::over in the order they are painted. A small
 * tolerance absorbs the rounding of each blend.
 */
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Typefaces.h"

#include <optional>

using widgettest::over;

namespace
{
// Giving the start and end of the bytes lets the cases below pass truncated and malformed
// sequences on to the code under test.
juce::String utf8 (const char* bytes)
{
    // Raw bytes, kept as they are even when they are not valid UTF-8.
    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
}

const juce::Colour kBody { 0xff12122a };
const juce::Colour kAccent { 0xff4fc3f7 };

// Each test gets its own look-and-feel, so a scale or menu parent set in one test does not carry
// over to the next.
class LookAndFeelTest : public ::testing::Test
{
protected:
    CustomLookAndFeel lnf;

    // Faces are told apart by name. That works because the Latin and Japanese names differ, which
    // the fallback test asserts before it uses this helper.
    bool isJapaneseFont (const juce::Font& f) const
    {
        return f.getTypefaceName() == lnf.japaneseTypeface->getName();
    }
};

// A button drawn through the look-and-feel into an image of its size.
juce::Image renderButton (CustomLookAndFeel& lnf, juce::Button& b, int w = 100, int h = 40)
{
    // The look-and-feel is taken off again before returning, so the button keeps no pointer to it
    // and can be changed and rendered a second time.
    b.setLookAndFeel (&lnf);
    b.setSize (w, h);
    auto img = widgettest::render (b);
    b.setLookAndFeel (nullptr);
    return img;
}
} // namespace

TEST_F (LookAndFeelTest, ContainsJapaneseCases)
{
    // The ideograph range ends at U+9FAF, so U+9FB0 is already outside it. Ideographic punctuation
    // on its own does not count as Japanese, while half-width and full-width forms do. The
    // overlong case spells U+3042 in four bytes; a decoder that did not reject overlong forms
    // would read it as hiragana. After a broken sequence scanning resumes at the next lead byte,
    // so a valid character behind it is still found. Literals are split wherever a following
    // letter would be taken into the hex escape.
    const struct
    {
        const char* name;
        const char* bytes;
        bool expected;
    } cases[] = {
        { "empty", "", false },
        { "ascii", "Tube Drive", false },
        { "one hiragana among Latin", "abc\xe3\x81\x82" "def", true },
        { "katakana", "\xe3\x82\xab", true },
        { "ideograph", "\xe6\xbc\xa2", true },
        { "last ideograph of the range", "\xe9\xbe\xaf", true },
        { "past the ideograph range", "\xe9\xbe\xb0", false },
        { "ideographic full stop only", "\xe3\x80\x82", false },
        { "ideographic comma", "\xe3\x80\x81", false },
        { "half-width katakana", "\xef\xbd\xb1", true },
        { "full-width A", "\xef\xbc\xa1", true },
        { "Korean", "\xed\x95\x9c", false },
        { "CJK extension B", "\xf0\xa0\x80\x80", false },
        { "Latin accent", "caf\xc3\xa9", false },
        { "triangle", "\xe2\x96\xb2", false },
        { "truncated hiragana", "\xe3\x81", false },
        { "truncated, then ASCII", "\xe3\x81" "A", false },
        { "stray continuation bytes", "\x81\x82\x83", false },
        { "overlong hiragana", "\xf0\x83\x81\x82", false },
        { "broken sequence resumes at the next lead", "\xe3\xe3\x81\x82", true },
        { "broken by ASCII, then hiragana", "\xe3" "A\xe3\x81\x82", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CustomLookAndFeel::containsJapanese (utf8 (c.bytes)), c.expected) << c.name;
}

TEST_F (LookAndFeelTest, FontsFollowTheTextWithGlyphFallback)
{
    // Both faces are dereferenced below and in isJapaneseFont, so the test stops here if either
    // failed to load.
    ASSERT_NE (lnf.latinTypeface, nullptr);
    ASSERT_NE (lnf.japaneseTypeface, nullptr);
    EXPECT_NE (lnf.latinTypeface->getName(), lnf.japaneseTypeface->getName());

    // Play has no glyph for the ideographic full stop or the symbols, and there is no font
    // fallback: those texts take the Japanese face, which draws them.
    const struct
    {
        const char* bytes;
        bool japanese;
    } cases[] = {
        { "Drive", false },          { "", false },
        { "caf\xc3\xa9", false },    { "\xce\xa9 ohm", false }, // Play has Latin accents and Greek
        { "abc\xe3\x81\x82", true }, { "\xef\xbd\xb1", true },
        { "\xe3\x80\x82", true },    { "\xe2\x96\xb2", true },
        { "A \xe2\x86\x92 B", true },
    };
    // Labels, buttons and combo boxes must make the same choice for the same text. The full stop
    // shows the two stages: containsJapanese is false for it, yet the font must be the Japanese
    // one because the Latin face lacks the glyph.
    for (const auto& c : cases)
    {
        const auto text = utf8 (c.bytes);
        SCOPED_TRACE (c.bytes);
        juce::Label label ({}, text);
        EXPECT_EQ (isJapaneseFont (lnf.getLabelFont (label)), c.japanese);

        juce::TextButton button (text);
        EXPECT_EQ (isJapaneseFont (lnf.getTextButtonFont (button, 30)), c.japanese);

        juce::ComboBox box;
        // A combo box does not accept an item with empty text, so the empty case adds "x" and
        // leaves it unselected; the box's own text then stays empty.
        box.addItem (text.isEmpty() ? juce::String ("x") : text, 1);
        if (text.isNotEmpty())
            box.setSelectedId (1, juce::dontSendNotification);
        EXPECT_EQ (isJapaneseFont (lnf.getComboBoxFont (box)), c.japanese);
    }
    // Popup menus keep the Latin label font.
    EXPECT_FALSE (isJapaneseFont (lnf.getPopupMenuFont()));
}

TEST_F (LookAndFeelTest, FontHeightsFollowTheScale)
{
    // Each height is a base size times the scale: 13 for labels, buttons, combo boxes, menus and
    // the alert font, 16 for the alert title and 14 for its message. At 1.5 that gives 19.5, 24
    // and 21.
    const struct
    {
        float scale, label, title, message, alert;
    } cases[] = {
        { 1.0f, 13.0f, 16.0f, 14.0f, 13.0f },
        { 1.5f, 19.5f, 24.0f, 21.0f, 19.5f },
        { 0.75f, 9.75f, 12.0f, 10.5f, 9.75f },
    };
    juce::Label label ({}, "Drive");
    juce::Label japanese ({}, utf8 ("\xe3\x81\x82"));
    juce::TextButton button ("Bypass");
    juce::ComboBox box;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        lnf.getLabelFont (label); // fonts cached at the previous scale must not survive
        lnf.setUiScale (c.scale);
        EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), c.label);
        EXPECT_FLOAT_EQ (lnf.getLabelFont (japanese).getHeight(), c.label);
        // The button height of 100 passed here leaves the font at the label size.
        EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 100).getHeight(), c.label);
        EXPECT_FLOAT_EQ (lnf.getComboBoxFont (box).getHeight(), c.label);
        EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), c.label);
        EXPECT_FLOAT_EQ (lnf.getAlertWindowTitleFont().getHeight(), c.title);
        EXPECT_FLOAT_EQ (lnf.getAlertWindowMessageFont().getHeight(), c.message);
        EXPECT_FLOAT_EQ (lnf.getAlertWindowFont().getHeight(), c.alert);
        // Alert fonts are always Latin.
        EXPECT_EQ (lnf.getAlertWindowTitleFont().getTypefaceName(), lnf.latinTypeface->getName());
    }
}

TEST_F (LookAndFeelTest, FontHeightPropertyIsInPixels)
{
    lnf.setUiScale (1.5f);
    juce::TextButton button ("Sub LPF");
    button.getProperties().set ("fontHeight", 11.5);
    // The property bypasses the scale: 11.5 stays 11.5 and does not become 17.25.
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 20).getHeight(), 11.5f);
    // The cached font itself is untouched.
    juce::TextButton plain ("GPU");
    // A font is shared between buttons through the cache, so the property has to act on a copy. If
    // it resized the cached font, this plain button would come back at 11.5.
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (plain, 20).getHeight(), 19.5f);

    juce::TextButton japanese (utf8 ("\xe3\x81\x82"));
    // Set as an integer here and as a double above; both kinds of property value must work. The
    // custom height must also leave the choice of the Japanese face intact.
    japanese.getProperties().set ("fontHeight", 12);
    const auto f = lnf.getTextButtonFont (japanese, 20);
    EXPECT_FLOAT_EQ (f.getHeight(), 12.0f);
    EXPECT_TRUE (isJapaneseFont (f));
}

TEST_F (LookAndFeelTest, MissingLatinFontFallsBackToTheDefaultFont)
{
    // An unknown resource name must leave a null typeface and a usable object. The Japanese
    // resource is still the real one, so only the Latin side falls back.
    CustomLookAndFeel missing ("NoSuchFont_ttf", typefaces::kJapaneseResource);
    EXPECT_EQ (missing.latinTypeface, nullptr);
    missing.setUiScale (1.5f);
    juce::Label label ({}, "Drive");
    const auto f = missing.getLabelFont (label);
    // The fallback font follows the scale as well: 13 * 1.5 = 19.5.
    EXPECT_FLOAT_EQ (f.getHeight(), 19.5f);
    EXPECT_EQ (f.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    // With no Latin typeface to use, the title is set apart by a bold style while message and
    // alert text stay regular.
    EXPECT_TRUE (missing.getAlertWindowTitleFont().isBold());
    EXPECT_FALSE (missing.getAlertWindowMessageFont().isBold());
    EXPECT_FALSE (missing.getAlertWindowFont().isBold());
    EXPECT_FLOAT_EQ (missing.getAlertWindowTitleFont().getHeight(), 24.0f);
}

TEST_F (LookAndFeelTest, PopupItemSizes)
{
    const struct
    {
        float scale;
        const char* text;
        bool separator;
        int height;
    } cases[] = {
        { 1.0f, "", true, 8 },        { 1.5f, "ignored", true, 8 }, { 1.0f, "37.95kHz", false, 21 },
        { 1.5f, "37.95kHz", false, 31 }, { 0.75f, "Item", false, 16 },
    };
    // Separators measure 50 x 8 at either scale and ignore their text. The item heights agree with
    // 1.6 times the menu font height, rounded: 20.8 gives 21, 31.2 gives 31 and 15.6 gives 16.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        lnf.setUiScale (c.scale);
        // Starting at -1 makes an output that was never written fail the checks. The suggested
        // height of 99 must not influence the result.
        int w = -1, h = -1;
        lnf.getIdealPopupMenuItemSize (c.text, c.separator, 99, w, h);
        EXPECT_EQ (h, c.height);
        if (c.separator)
            EXPECT_EQ (w, 50);
        else
            EXPECT_EQ (w, (int) std::ceil (lnf.getPopupMenuFont().getStringWidthFloat (c.text)) + 32);
    }
}

TEST_F (LookAndFeelTest, MenusOpenInTheModalDialogElseInThePluginWindow)
{
    juce::Component window, editor, given;
    window.addAndMakeVisible (editor);
    const auto options = juce::PopupMenu::Options().withParentComponent (&given);

    // With neither a modal dialog nor a menu parent set, the parent named in the options is kept.
    EXPECT_EQ (lnf.getParentComponentForMenuOptions (options), &given);
    lnf.menuParent = &editor;
    // Once menuParent is set, its top-level component is used, so the result is the window and not
    // the editor, and the options' own parent is overruled.
    EXPECT_EQ (lnf.getParentComponentForMenuOptions (options), &window);

    juce::Component dialog;
    dialog.setSize (100, 100);
    dialog.addToDesktop (0);
    dialog.setVisible (true);
    dialog.enterModalState (false);
    // A modal dialog comes before the plug-in window; a menu opened in the window would belong to
    // a component the dialog is blocking.
    EXPECT_EQ (lnf.getParentComponentForMenuOptions (options), &dialog);
    dialog.exitModalState (0);
    // The framework completes the end of a modal state through the message loop, so pending
    // messages are handled before the parent is asked for again.
    widgettest::pumpMessages();
    EXPECT_EQ (lnf.getParentComponentForMenuOptions (options), &window);
}

TEST_F (LookAndFeelTest, SymbolsAndJapaneseDrawRealGlyphs)
{
    // Without a glyph the framework draws nothing at all for a character; every mark and
    // arrow the window uses must leave pixels.
    const char* texts[] = { "\xe2\x97\x8f", "\xe2\x97\x8b", "\xe2\x96\xb6", "\xe2\x97\x80", "\xe2\x96\xb2",
                            "\xe2\x96\xbc", "\xe2\x86\x92", "\xe3\x81\x82", "\xe3\x80\x82" };
    for (auto* bytes : texts)
    {
        SCOPED_TRACE (bytes);
        juce::Label label ({}, utf8 (bytes));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
        label.setJustificationType (juce::Justification::centred);
        label.setLookAndFeel (&lnf);
        label.setSize (40, 30);
        const auto img = widgettest::render (label);
        label.setLookAndFeel (nullptr);
        EXPECT_GT (widgettest::countDiffering (img, img.getBounds(), juce::Colours::black, 40), 4);

        juce::TextButton button (utf8 (bytes));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        const auto withText = renderButton (lnf, button, 40, 30);
        button.setButtonText ({});
        // The same button without text serves as the reference. Body, outline and size are equal
        // in both pictures, so a difference can only come from the glyph.
        const auto without = renderButton (lnf, button, 40, 30);
        EXPECT_FALSE (widgettest::identical (withText, without));
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, ButtonAccentChoiceTable)
{
    const juce::Colour dark { 0xff2a2a4a }, clipOn { 0xffff6060 };
    // When the button is on, its on colour wins even over a white background, and a clear or faint
    // one (alpha 0x4c, about 0.3) is replaced by 0xff4fc3f7. When it is off, a background brighter
    // than 0.4 becomes the accent, made opaque; otherwise holding the button gives the on colour,
    // and an idle button has no accent. The limit is exclusive: 0x66 is 102 / 255 = 0.4 exactly
    // and gives none, 0x67 does.
    const struct
    {
        const char* name;
        bool on;
        juce::uint32 onColour;
        bool held;
        juce::uint32 background;
        std::optional<juce::uint32> expected;
    } cases[] = {
        { "off, dark, idle", false, 0xff4fc3f7, false, dark.getARGB(), std::nullopt },
        { "off, dark, held", false, 0xff4fc3f7, true, dark.getARGB(), 0xff4fc3f7 },
        { "off, white, idle", false, 0xff4fc3f7, false, 0xffffffff, 0xffffffff },
        { "off, bright, held", false, 0xff4fc3f7, true, 0xffffd740, 0xffffd740 },
        { "off, brightness exactly 0.4", false, 0xff4fc3f7, false, 0xff666666, std::nullopt },
        { "off, brightness just above 0.4", false, 0xff4fc3f7, false, 0xff676767, 0xff676767 },
        { "off, bright but translucent", false, 0xff4fc3f7, false, 0x30ffd740, 0xffffd740 },
        { "on, bypass red", true, clipOn.getARGB(), false, dark.getARGB(), clipOn.getARGB() },
        { "on, clear on colour", true, 0x00ff6060, false, dark.getARGB(), 0xff4fc3f7 },
        { "on, faint on colour", true, 0x4c4fc3f7, false, dark.getARGB(), 0xff4fc3f7 },
        { "on, orange, held", true, 0xffff9800, true, 0xffffffff, 0xffff9800 },
    };
    for (const auto& c : cases)
    {
        const auto got = CustomLookAndFeel::chooseButtonAccent (c.on, juce::Colour (c.onColour), c.held, juce::Colour (c.background));
        // Asserts instead of expecting, because the comparison below dereferences the expected
        // value whenever a colour was returned.
        ASSERT_EQ (got.has_value(), c.expected.has_value()) << c.name;
        if (got)
            EXPECT_EQ (got->getARGB(), *c.expected) << c.name;
    }

    // A toggle accent is made opaque, so alpha 0x80 gives the same colour as 0xff. A fully clear
    // colour falls back to the default accent.
    EXPECT_EQ (CustomLookAndFeel::chooseToggleAccent (juce::Colour (0xffff6060)).getARGB(), 0xffff6060u);
    EXPECT_EQ (CustomLookAndFeel::chooseToggleAccent (juce::Colour (0x80ff6060)).getARGB(), 0xffff6060u);
    EXPECT_EQ (CustomLookAndFeel::chooseToggleAccent (juce::Colour (0x00ff6060)).getARGB(), 0xff4fc3f7u);
}

TEST_F (LookAndFeelTest, ButtonBodyOutlineWashAndGloss)
{
    // 100 x 40: the gloss covers rows 0..16, the wash the whole body.
    const struct
    {
        const char* name;
        bool on, held;
        juce::uint32 offColour, onColour;
        // Stored as 64-bit integers, since opaque ARGB values exceed the signed 32-bit range.
        std::optional<juce::int64> fill, outline;
        std::optional<juce::uint32> accent; // expected accent, none for outline only
    } cases[] = {
        { "off dark", false, false, 0xff2a2a4a, 0xff4fc3f7, {}, {}, std::nullopt },
        { "pressed", false, true, 0xff2a2a4a, 0xff4fc3f7, {}, {}, 0xff4fc3f7 },
        { "on red", true, false, 0xff2a2a4a, 0xffff6060, {}, {}, 0xffff6060 },
        { "on clear", true, false, 0xff2a2a4a, 0x00ff6060, {}, {}, 0xff4fc3f7 },
        { "off white", false, false, 0xffffffff, 0xff4fc3f7, {}, {}, 0xffffffff },
        { "properties", false, false, 0xff2a2a4a, 0xff4fc3f7, 0xff1a1c24, 0x594fc3f7, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button;
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (c.offColour));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (c.onColour));
        button.setToggleState (c.on, juce::dontSendNotification);
        if (c.fill)
            button.getProperties().set ("fillColour", *c.fill);
        if (c.outline)
            button.getProperties().set ("outlineColour", *c.outline);

        // Without the fillColour property the body is kBody whatever the button's own colour is;
        // buttonColourId affects just the accent.
        const juce::Colour body = c.fill ? juce::Colour ((juce::uint32) *c.fill) : kBody;
        const auto img = widgettest::draw (100, 40, [&] (juce::Graphics& g) {
            // The black ground makes the picture opaque, so probes at the rim compare plain
            // colours without leftover transparency.
            g.fillAll (juce::Colours::black);
            button.setSize (100, 40);
            lnf.drawButtonBackground (g, button, button.findColour (c.on ? juce::TextButton::buttonOnColourId
                                                                          : juce::TextButton::buttonColourId),
                                      false, c.held);
        });

        // Three rows separate the layers: row 30 has body and wash, row 3 adds the gloss, and row
        // 0 has the outline as well.
        const auto lower = img.getPixelAt (50, 30), upper = img.getPixelAt (50, 3), edge = img.getPixelAt (50, 0);
        if (! c.accent)
        {
            EXPECT_EQ (lower, body);
            EXPECT_EQ (upper, body);
            const juce::Colour outline = c.outline ? juce::Colour ((juce::uint32) *c.outline) : juce::Colour (0xff2a2c36);
            // The outline is blended by its own alpha. 0x59 gives 89 / 255, about 0.35 over the
            // body, while the opaque default colour simply replaces it.
            EXPECT_LE (widgettest::channelDistance (edge, over (body, outline, outline.getFloatAlpha())), 2);
            continue;
        }

        const juce::Colour a (*c.accent);
        // The wash has alpha 0x2e, that is 46 / 255 or about 0.18, and is the same over the whole
        // height.
        const auto washed = over (body, a, 0x2e / 255.0f);
        EXPECT_LE (widgettest::channelDistance (lower, washed), 2);
        // Below 40 % of the height only the wash; near the top the gloss adds up to 0x1a more.
        EXPECT_LE (widgettest::channelDistance (img.getPixelAt (50, 18), washed), 2);
        // The gloss fades linearly from the top to zero at y = 16, which is 40 % of 40. Row 3 has
        // its centre at 3.5, so the factor is 1 - 3.5 / 16 = 0.78 and the alpha 0.102 * 0.78,
        // about 0.08.
        const auto glossed = over (washed, a, (0x1a / 255.0f) * (1.0f - 3.5f / 16.0f));
        EXPECT_LE (widgettest::channelDistance (upper, glossed), 3);
        // Needed because the tolerance above is wide: the upper row must differ from the plain
        // wash, which proves that the gloss was drawn.
        EXPECT_GT (widgettest::channelDistance (upper, washed), 2);
        // The layers are nested in paint order: outline at 0xb2 first, then the wash, then the
        // gloss, here almost at full strength because row 0 has its centre at 0.5. Painting the
        // outline last would give another colour.
        const auto outlined = over (over (over (body, a, 0xb2 / 255.0f), a, 0x2e / 255.0f), a, (0x1a / 255.0f) * (1.0f - 0.5f / 16.0f));
        EXPECT_LE (widgettest::channelDistance (edge, outlined), 3);
    }
}

TEST_F (LookAndFeelTest, ToggleButtonLook)
{
    const struct
    {
        const char* name;
        bool on, visuallyOff, disabledParent;
        bool expectWash, expectGreyText;
    } cases[] = {
        { "off", false, false, false, false, false },
        { "on", true, false, false, true, false },
        { "on, visually off", true, true, false, true, true },
        { "on, parent disabled", true, false, true, true, true },
    };
    // Being switched off changes the text alone: the wash depends on the toggle state, so a
    // disabled button that is on still shows it. The property and a disabled parent must lead to
    // the same look.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component parent;
        juce::ToggleButton button ("MMMMMMMM");
        parent.addAndMakeVisible (button);
        button.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffff6060));
        button.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff40ff40));
        button.setToggleState (c.on, juce::dontSendNotification);
        if (c.visuallyOff)
            button.getProperties().set ("visuallyDisabled", true);
        // The button's own enabled flag is not touched; it counts as disabled through its parent.
        parent.setEnabled (! c.disabledParent);
        const auto img = renderButton (lnf, button, 140, 30);

        const auto washed = over (kBody, juce::Colour (0xffff6060), 0x2e / 255.0f);
        // The probe at (6, 24) lies left of and below the text area, so letters cannot disturb it.
        // Comparing the result with the flag tests both outcomes: a wash that is missing and one
        // that should not be there.
        EXPECT_EQ (widgettest::channelDistance (img.getPixelAt (6, 24), washed) <= 2, c.expectWash);
        EXPECT_EQ (img.getPixelAt (6, 24) == kBody, ! c.expectWash);

        // The text: grey when visually off, else the green text colour.
        const juce::Rectangle<int> textArea (10, 6, 120, 18);
        // Each text colour is counted against its flag, so the wrong colour fails twice: once for
        // being present and once because the right one is absent.
        EXPECT_EQ (widgettest::countNear (img, textArea, juce::Colour (0xff40ff40), 30) > 10, ! c.expectGreyText);
        EXPECT_EQ (widgettest::countNear (img, textArea, juce::Colours::grey, 20) > 10, c.expectGreyText);
    }
}

TEST_F (LookAndFeelTest, PopupMenuAndComboBoxDrawing)
{
    // Draws one menu item on opaque black. Each call passes a shortcut text but no submenu, icon
    // or text colour, so the item's look depends on the flags and the text.
    auto item = [&] (bool active, bool highlighted, bool ticked, const juce::String& text, bool separator = false) {
        return widgettest::draw (120, 24, [&] (juce::Graphics& g) {
            lnf.drawPopupMenuItem (g, { 0, 0, 120, 24 }, separator, active, highlighted, ticked, false, text, "Ctrl+X",
                                   nullptr, nullptr);
        }, juce::Colours::black);
    };

    // Ticks are not drawn; the shortcut is not drawn either.
    EXPECT_TRUE (widgettest::identical (item (true, false, true, "Item"), item (true, false, false, "Item")));
    // Active text is white, inactive grey.
    EXPECT_GT (widgettest::countNear (item (true, false, false, "MMMM"), { 10, 0, 100, 24 }, juce::Colours::white, 10), 10);
    // The wider tolerance of 40 makes this stricter, since zero matches means that no pixel comes
    // even close to white.
    EXPECT_EQ (widgettest::countNear (item (false, false, false, "MMMM"), { 10, 0, 100, 24 }, juce::Colours::white, 40), 0);
    EXPECT_GT (widgettest::countNear (item (false, false, false, "MMMM"), { 10, 0, 100, 24 }, juce::Colours::grey, 10), 10);
    // Highlight: orange outline and wash.
    const auto hi = item (true, true, false, {});
    // Column 0 holds the opaque outline. The pixel in the middle has the wash alone, 0x33 / 255 =
    // 0.2 of the orange, which over black is about (51, 29, 0).
    EXPECT_EQ (hi.getPixelAt (0, 10), juce::Colour (0xffff9000));
    EXPECT_LE (widgettest::channelDistance (hi.getPixelAt (60, 12), over (juce::Colours::black, juce::Colour (0xffff9000), 0x33 / 255.0f)), 1);
    // Separator: one line across the middle row, nothing else.
    const auto sep = item (true, true, false, "Item", true);
    EXPECT_EQ (sep.getPixelAt (60, 12), juce::Colour (0xff32373e));
    EXPECT_EQ (sep.getPixelAt (60, 11), juce::Colours::black);
    EXPECT_EQ (sep.getPixelAt (60, 13), juce::Colours::black);

    // Combo box: body and outline colours from the box, the chevron, the placeholder at full alpha.
    juce::ComboBox box;
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff12122a));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff333355));
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    box.addItem ("37.95kHz", 1);
    // The item above is added but not selected, so the box shows this placeholder.
    box.setTextWhenNothingSelected ("MMMMM");
    box.setLookAndFeel (&lnf);
    box.setSize (150, 26);
    const auto img = widgettest::render (box);
    box.setLookAndFeel (nullptr);
    EXPECT_EQ (img.getPixelAt (75, 13), juce::Colour (0xff12122a));
    // The outline is centred on the body's edge at y = 1, half over the body.
    EXPECT_LE (widgettest::channelDistance (img.getPixelAt (75, 1), over (juce::Colour (0xff12122a), juce::Colour (0xff333355), 0.5f)), 3);
    // The wide tolerance of 120 also admits pixels in which the white is blended with the dark
    // body.
    EXPECT_GT (widgettest::countNear (img, { 126, 8, 14, 10 }, juce::Colours::white, 120), 3); // chevron
    // The framework's default draws the placeholder at reduced alpha, which would leave no pixels
    // this close to white.
    EXPECT_GT (widgettest::countNear (img, { 0, 0, 110, 26 }, juce::Colours::white, 10), 10);  // not dimmed
}
