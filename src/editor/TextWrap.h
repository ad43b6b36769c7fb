#pragma once

#include <juce_graphics/juce_graphics.h>

/** Line breaking for Japanese text, which puts no spaces between words: the framework's text
    layout wraps only at spaces. */
namespace textwrap
{
/** The text with line breaks where it must wrap at a width in the given font: a line may end
    between any two Japanese characters, while Latin words and numbers stay whole and
    punctuation stays with the character before it. Existing line breaks are kept. */
juce::String wrapped (const juce::String& text, const juce::Font& font, float width);
} // namespace textwrap
