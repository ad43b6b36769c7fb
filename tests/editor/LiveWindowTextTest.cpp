// Text in the window: the Japanese line breaking of the help box and the dialogs, the two
// paragraphs of the help box at one visual size inside the box's margins, the hover read-out
// covering the caption it replaces, and the icon of a bilingual alert.

#include "LiveWindowSupport.h"

#include "editor/FixedAlertWindow.h"
#include "editor/TextWrap.h"
#include "processor/PresetFiles.h"
#include "ui/HelpTexts.h"

#include <algorithm>

using namespace editortest;

namespace
{
// Builds a string from UTF-8 bytes. The pointer type matters: juce::String's plain const char*
// constructor is meant for ASCII and would not decode the multi-byte characters used here.
juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

// The first range takes in kana, kanji and the punctuation between them, such as the corner
// bracket at 0x300c; the second takes in the full-width forms, such as the bracket at 0xff08.
bool isEastAsian (juce::juce_wchar c)
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);
}

// The ASCII test has to be there because isLetterOrDigit can also accept kanji and kana. Digits
// count as letters, so a break inside a number is caught too.
bool isLatinLetter (juce::juce_wchar c)
{
    return c < 0x80 && juce::CharacterFunctions::isLetterOrDigit (c);
}

/** The 90th percentile of values (here: how far each glyph's ink rises above the line). */
float inkPercentile (std::vector<float> heights)
{
    // With no glyphs the index below would be computed from a size that has wrapped round, so an
    // empty list returns early.
    if (heights.empty())
        return 0.0f;
    std::sort (heights.begin(), heights.end());
    // The index is rounded down: for 12 values 0.9 * 11 = 9.9 gives index 9, the tenth smallest.
    // Unlike the maximum, this is not set by one or two unusually tall glyphs.
    return heights[(size_t) (0.9 * (double) (heights.size() - 1))];
}
} // namespace

TEST_F (LiveWindow, JapaneseLineBreaking)
{
    CustomLookAndFeel lf;
    // Everything below is measured with this typeface, so the test stops here when it did not
    // load.
    ASSERT_NE (lf.japaneseTypeface, nullptr);
    const auto font = juce::Font (lf.japaneseTypeface).withHeight (13.0f);

    const juce::String opening = utf8 ("\xef\xbc\x88\xe3\x80\x8c"); // （「
    const juce::String closing = utf8 ("\xe3\x80\x81\xe3\x80\x82\xef\xbc\x89\xe3\x80\x8d"); // 、。）」
    // The help texts are cut after their first blank line, which leaves the part behind it; a text
    // without a blank line would give an empty string and check nothing.
    const juce::String texts[] = {
        HelpTexts::get().at ("settings").fromFirstOccurrenceOf ("\n\n", false, false),
        HelpTexts::get().at ("modelMode").fromFirstOccurrenceOf ("\n\n", false, false),
        HelpTexts::get().at ("transTolerance").fromFirstOccurrenceOf ("\n\n", false, false),
        utf8 ("\xe8\xa8\xad\xe5\xae\x9a\xe3\x81\xaf Bounce Quality\xef\xbc\x88\xe6\x9b\xb8\xe3\x81\x8d\xe5\x87\xba"
              "\xe3\x81\x97\xe5\x93\x81\xe8\xb3\xaa\xef\xbc\x89\xe3\x81\xa8 A/B \xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"),
    };

    // The widths run from 90 to 321 in steps of 11, 22 for each text, so that breaks fall at many
    // different places.
    for (const auto& text : texts)
        for (float width = 90.0f; width <= 330.0f; width += 11.0f)
        {
            SCOPED_TRACE (text.substring (0, 12) + " at " + juce::String (width));
            const auto out = textwrap::wrapped (text, font, width);
            // Spaces and line breaks are left out of the comparison because wrapping may put a
            // break where a space was.
            EXPECT_EQ (out.removeCharacters ("\n "), text.removeCharacters ("\n ")) << "nothing lost";

            // A break inside a Latin word: between two Latin letters where the text has no space.
            for (int i = 0, j = 0; i < text.length() && j < out.length();)
            {
                // Index i walks the original and j the wrapped text. For "A B" wrapped as "A\nB"
                // the break meets the space at i = 1, the space is skipped, and both go on at B. A
                // break the original already had is passed over by the last branch.
                if (out[j] == '\n')
                {
                    const bool atSpace = text[i] == ' ';
                    while (text[i] == ' ')
                        ++i;
                    // Reading out[j + 1] at the end of the text gives the terminating zero, which
                    // is no letter; j > 0 guards the other side.
                    EXPECT_FALSE (! atSpace && j > 0 && isLatinLetter (out[j - 1]) && isLatinLetter (out[j + 1]))
                        << "a Latin word split: " << out.substring (j - 8, j + 8);
                    ++j;
                }
                else if (text[i] == out[j])
                    ++i, ++j;
                else
                    ++i; // a space dropped at a line's end
            }

            const auto lines = juce::StringArray::fromLines (out);
            for (int i = 0; i < lines.size(); ++i)
            {
                const auto& line = lines[i];
                if (line.isEmpty())
                    continue;
                EXPECT_FALSE (opening.containsChar (line.getLastCharacter())) << "line ends on an opening bracket: " << line;
                EXPECT_FALSE (closing.containsChar (line[0])) << "line starts with closing punctuation: " << line;
                // A line with no space that starts outside the East Asian ranges can be a single
                // word too long for the width. It has no place to break, so its width is not
                // checked.
                const bool onePiece = ! line.containsChar (' ') && ! isEastAsian (line[0]);
                if (! onePiece)
                    EXPECT_LE (font.getStringWidthFloat (line), width) << line;
            }
            // With two or more lines the last must hold at least three characters.
            if (lines.size() >= 2)
                EXPECT_GT (lines[lines.size() - 1].trim().length(), 2) << "a lone short last line";

            // The text layout that draws the lines keeps them as they are.
            juce::AttributedString a;
            // The wrapped text is laid out again at the same width. Had the layout broken a line
            // once more, it would count more lines than the wrapper made.
            a.setWordWrap (juce::AttributedString::byWord);
            a.append (out, font);
            juce::TextLayout layout;
            layout.createLayout (a, width);
            EXPECT_EQ (layout.getNumLines(), lines.size());
        }
}

TEST_F (LiveWindow, HelpParagraphsShareOneSizeAndKeepTheBoxMargin)
{
    for (const int percent : { 75, 100, 150 })
    {
        SCOPED_TRACE (juce::String (percent) + " %");
        closeEditor (*processor, editor);
        auto& e = openShown (percent, true);
        processor->helpMode = true;
        tick();
        // The hover is delivered by calling mouseEnter directly; the 25 ticks after it give the
        // help box time to appear.
        e.mouseEnter (mouseEventAt (e.analogClipCharKnob, e.analogClipCharKnob.getLocalBounds().getCentre().toFloat(), {}));
        tick (25);
        ASSERT_TRUE (e.helpLabel.isVisible());

        const auto layout = e.helpBoxLayout (juce::Colours::white);
        std::vector<float> latin, japanese;
        for (int l = 0; l < layout.getNumLines(); ++l)
            for (const auto* run : layout.getLine (l).runs)
            {
                // The typeface tells the two paragraphs apart: runs in the Japanese typeface go to
                // one list, all others to the second.
                const bool isJapanese = run->font.getTypefacePtr() == e.lookAndFeel.japaneseTypeface;
                for (const auto& glyph : run->glyphs)
                {
                    juce::Path outline;
                    // Glyphs without ink, such as spaces, would add zero heights and are skipped.
                    // The outline is in units of the font height with y pointing down from the
                    // baseline, so a top at -0.7 in a 13 unit font rises 9.1 above the line.
                    if (! run->font.getTypefacePtr()->getOutlineForGlyph (glyph.glyphCode, outline) || outline.isEmpty())
                        continue;
                    (isJapanese ? japanese : latin).push_back (-outline.getBounds().getY() * run->font.getHeight());
                }
            }
        // If either list is empty its percentile is 0, the ratio becomes 0, infinite or not a
        // number, and the check below fails as it should.
        const float ratio = inkPercentile (japanese) / inkPercentile (latin);
        EXPECT_NEAR (ratio, 1.0f, 0.1f) << "Japanese " << inkPercentile (japanese) << " Latin " << inkPercentile (latin);

        // The text stays inside the panel, with its margin below the last line.
        const auto area = e.helpBoxTextArea();
        EXPECT_LE (layout.getHeight(), area.getHeight() + 0.5f);
        EXPECT_GE (layout.getHeight(), area.getHeight() - 2.0f) << "the box is as tall as its text";
        closeEditor (*processor, editor);
    }
}

TEST_F (LiveWindow, TheReadoutCoversTheWholeCaption)
{
    for (const int percent : { 75, 100, 150 })
    {
        SCOPED_TRACE (juce::String (percent) + " %");
        closeEditor (*processor, editor);
        auto& e = openShown (percent, true);
        tick();
        for (auto* knob : e.knobsInBitOrder())
        {
            auto it = e.knobCaptions.find (knob);
            if (it == e.knobCaptions.end() || ! knob->isVisible())
                continue;
            auto& caption = *it->second;
            e.mouseEnter (mouseEventAt (*knob, knob->getLocalBounds().getCentre().toFloat(), {}));
            tick();
            // The caption component can be wider than its text, so the text is measured and taken
            // as centred: a centre at 100 and a width of 40 mean the read-out must reach from 80
            // to 120.
            const float textWidth = e.lookAndFeel.getLabelFont (caption).getStringWidthFloat (caption.getText());
            const auto r = e.hoverValueLabel.getBounds().toFloat();
            const float textLeft = (float) caption.getBounds().getCentreX() - textWidth / 2.0f;
            EXPECT_LE (r.getX(), textLeft) << caption.getText();
            EXPECT_GE (r.getRight(), textLeft + textWidth) << caption.getText();
            EXPECT_LE (r.getY(), (float) caption.getY() + 1.0f) << caption.getText();
        }
        closeEditor (*processor, editor);
    }
}

TEST_F (LiveWindow, TheInvalidNameAlertShowsItsIconWholeAndClearOfTheText)
{
    auto& e = openShown();
    e.showPresetPrompt (tarvo::presetfiles::invalidNameMessage(), false, {});
    // The cast gives null both when no dialog is modal and when the modal component is of another
    // type, so one check covers both.
    auto* dialog = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);

    const auto icon = CustomLookAndFeel::alertIconArea (*dialog);
    EXPECT_FALSE (icon.isEmpty());
    EXPECT_TRUE (dialog->getLocalBounds().reduced (2).contains (icon)) << icon.toString();
    EXPECT_LT (icon.getRight(), CustomLookAndFeel::alertIconColumn) << "left of the text column";

    juce::TextLayout layout;
    // The message is laid out in what the icon column and 40 units of side space leave of the
    // dialog's width.
    const float width = (float) dialog->getWidth() - 40.0f - (float) CustomLookAndFeel::alertIconColumn;
    ASSERT_TRUE (dialog->layOutMessage (layout, width));
    EXPECT_LE (layout.getWidth() + (float) CustomLookAndFeel::alertIconColumn, (float) dialog->getWidth() - 10.0f);

    // The picture: the icon's red is there, and nothing else is drawn in its place.
    const auto picture = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
    int red = 0;
    for (int y = icon.getY(); y < icon.getBottom(); ++y)
        for (int x = icon.getX(); x < icon.getRight(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            // White, grey and black have equal channels and never count; a pixel counts when red
            // exceeds green by more than 30. A 40 by 40 icon needs more than 320 such pixels.
            red += c.getRed() > c.getGreen() + 30 ? 1 : 0;
        }
    EXPECT_GT (red, icon.getWidth() * icon.getHeight() / 5);

    // Exactly one dialog is ended, which also leaves no modal component behind for the next test.
    EXPECT_EQ (FixedAlertWindow::endAllOwnedBy (e), 1);
}
