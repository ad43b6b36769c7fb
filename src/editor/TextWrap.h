#pragma once

#include <juce_graphics/juce_graphics.h>

/** Line breaking for Japanese text, which puts no spaces between words: the framework's text
    layout wraps only at spaces. */
namespace textwrap
{
/** The text with line breaks where it must wrap at a width in the given font: a line may end
    between any two Japanese characters; Latin runs break only at spaces; closing brackets and
    punctuation stay with the character before them and opening brackets with the one after;
    a paragraph does not end on a lone line of one or two characters when the line before can
    give up a piece. Existing line breaks are kept. */
juce::String wrapped (const juce::String& text, const juce::Font& font, float width);
} // namespace textwrap
