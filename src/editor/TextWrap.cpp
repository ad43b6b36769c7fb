#include "editor/TextWrap.h"

namespace textwrap
{
namespace
{
/** Characters that never start a line: closing brackets and quotes, punctuation, the
    prolonged-sound mark, the middle dot, the ellipsis and the small kana. */
bool keepsWithPrevious (juce::juce_wchar c)
{
    static const juce::String marks (juce::CharPointer_UTF8 (
        "\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x83\xbc\xe2\x80\xa6"
        "\xef\xbc\x81\xef\xbc\x9f\xef\xbc\x9a\xef\xbc\x9b\xe3\x83\xbb"
        "\xe3\x80\x91\xe3\x80\x95\xef\xbc\xbd\xef\xbd\x9d\xe3\x80\x89\xe3\x80\x8b\xe2\x80\x9d\xe2\x80\x99"
        "\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87"
        "\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5\xe3\x82\xa7\xe3\x82\xa9\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7"
        ".,)]}!?:;%"));
    return marks.containsChar (c);
}

/** Characters that never end a line: opening brackets and quotes. */
bool keepsWithNext (juce::juce_wchar c)
{
    static const juce::String marks (juce::CharPointer_UTF8 (
        "\xef\xbc\x88\xe3\x80\x8c\xe3\x80\x8e\xe3\x80\x90\xe3\x80\x94\xef\xbc\xbb\xef\xbd\x9b\xe3\x80\x88\xe3\x80\x8a"
        "\xe2\x80\x9c\xe2\x80\x98([{"));
    return marks.containsChar (c);
}

/** Japanese (and other East Asian) characters: a line may break between any two of them. */
bool isEastAsian (juce::juce_wchar c)
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f)
           || (c >= 0xff00 && c <= 0xffef);
}

bool isSpace (juce::juce_wchar c)
{
    return c != '\n' && juce::CharacterFunctions::isWhitespace (c);
}

/** A Latin run (a word, a number, "A/B", "Hybrid+") is broken only at spaces. */
bool isLatin (juce::juce_wchar c)
{
    return c != 0 && ! isSpace (c) && c != '\n' && ! isEastAsian (c);
}

/** The pieces a line may not be broken inside, in order; "\n" and each space are pieces of
    their own. */
juce::StringArray piecesOf (const juce::String& text)
{
    juce::StringArray pieces;
    juce::juce_wchar previous = 0;
    bool glueNext = false; // the last piece ends on an opening bracket
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool separate = pieces.isEmpty() || c == '\n' || previous == '\n' || isSpace (c) || isSpace (previous);
        const bool joins = glueNext || keepsWithPrevious (c) || (isLatin (c) && isLatin (previous));
        if (joins && ! separate)
            pieces.getReference (pieces.size() - 1) += juce::String::charToString (c);
        else
            pieces.add (juce::String::charToString (c));
        glueNext = keepsWithNext (c);
        previous = c;
    }
    return pieces;
}
} // namespace

juce::String wrapped (const juce::String& text, const juce::Font& font, float width)
{
    // Lines are measured whole, as the text layout measures them, and kept a little inside
    // the width so that the layout never breaks them again.
    const float limit = width - 0.5f;
    const auto widthOf = [&font] (const juce::String& s) { return font.getStringWidthFloat (s); };

    // Each paragraph's lines as lists of pieces.
    std::vector<std::vector<juce::StringArray>> paragraphs (1);
    std::vector<juce::StringArray>* lines = &paragraphs.back();
    lines->emplace_back();
    juce::String current;
    for (const auto& piece : piecesOf (text))
    {
        if (piece == "\n")
        {
            paragraphs.emplace_back();
            lines = &paragraphs.back();
            lines->emplace_back();
            current.clear();
            continue;
        }
        const bool space = isSpace (piece[0]);
        if (space && current.isEmpty())
            continue; // no line starts with a space
        if (! space && current.isNotEmpty() && widthOf (current + piece) > limit)
        {
            auto& line = lines->back();
            while (! line.isEmpty() && isSpace (line[line.size() - 1][0]))
                line.remove (line.size() - 1);
            lines->emplace_back();
            current.clear();
        }
        lines->back().add (piece);
        current += piece;
    }

    // A paragraph does not end on a lone short line ("す。"): the previous line gives up its
    // last piece when that leaves it more than one piece.
    for (auto& paragraphLines : paragraphs)
    {
        if (paragraphLines.size() < 2)
            continue;
        auto& last = paragraphLines.back();
        auto& before = paragraphLines[paragraphLines.size() - 2];
        while (last.joinIntoString ({}).trim().length() <= 2 && before.size() >= 3)
        {
            const auto moved = before[before.size() - 1];
            if (isSpace (moved[0]) || widthOf (moved + last.joinIntoString ({})) > limit)
                break;
            before.remove (before.size() - 1);
            while (! before.isEmpty() && isSpace (before[before.size() - 1][0]))
                before.remove (before.size() - 1);
            last.insert (0, moved);
        }
    }

    juce::String out;
    for (size_t p = 0; p < paragraphs.size(); ++p)
    {
        if (p > 0)
            out << "\n";
        for (size_t l = 0; l < paragraphs[p].size(); ++l)
            out << (l > 0 ? "\n" : "") << paragraphs[p][l].joinIntoString ({}).trimEnd();
    }
    return out;
}
} // namespace textwrap
