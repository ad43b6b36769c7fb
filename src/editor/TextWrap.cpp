#include "editor/TextWrap.h"

namespace textwrap
{
namespace
{
/** Characters that never start a line in Japanese text: closing marks, punctuation, the
    prolonged-sound mark and the small kana. */
bool keepsWithPrevious (juce::juce_wchar c)
{
    static const juce::String marks (juce::CharPointer_UTF8 (
        "\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x83\xbc\xe2\x80\xa6"
        "\xef\xbc\x81\xef\xbc\x9f\xef\xbc\x9a\xef\xbc\x9b\xe3\x83\xbb"
        "\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87"
        "\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5\xe3\x82\xa7\xe3\x82\xa9\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7"
        ".,)!?:;%"));
    return marks.containsChar (c);
}

bool isWordCharacter (juce::juce_wchar c)
{
    return c < 0x80 && (juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '-' || c == '+');
}
} // namespace

juce::String wrapped (const juce::String& text, const juce::Font& font, float width)
{
    // The pieces a line may not be broken inside.
    juce::StringArray pieces;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool separate = pieces.isEmpty() || c == '\n' || previous == '\n'
                              || juce::CharacterFunctions::isWhitespace (c) || juce::CharacterFunctions::isWhitespace (previous);
        const bool joins = keepsWithPrevious (c) || (isWordCharacter (c) && isWordCharacter (previous));
        if (joins && ! separate)
            pieces.getReference (pieces.size() - 1) += juce::String::charToString (c);
        else
            pieces.add (juce::String::charToString (c));
        previous = c;
    }

    juce::String out;
    float x = 0.0f;
    for (const auto& piece : pieces)
    {
        if (piece == "\n")
        {
            out += piece;
            x = 0.0f;
            continue;
        }
        const float w = font.getStringWidthFloat (piece);
        const bool space = juce::CharacterFunctions::isWhitespace (piece[0]);
        if (x > 0.0f && x + w > width && ! space)
        {
            out = out.trimEnd() + "\n";
            x = 0.0f;
        }
        if (space && x == 0.0f)
            continue;
        out += piece;
        x += w;
    }
    return out;
}
} // namespace textwrap
