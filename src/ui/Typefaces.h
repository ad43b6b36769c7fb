#pragma once

#include <juce_graphics/juce_graphics.h>

/** The window's embedded typefaces and the glyph fallback between them. The framework finds no
    fallback font by itself, so a character the Latin typeface lacks (arrows, circles, triangles,
    Japanese) would come out as an empty gap; texts that need one switch to the Japanese
    typeface, which also carries those symbols. */
namespace typefaces
{
inline constexpr const char* kLatinResource = "PlayRegular_ttf";
inline constexpr const char* kJapaneseResource = "ipaexg_ttf";

/** The typeface embedded under a resource name, made once per process and shared (the
    Japanese one is several megabytes); null when no resource has that name. Message thread. */
juce::Typeface::Ptr embedded (const char* resourceName);

/** True when the typeface draws every character of the text; whitespace and control
    characters need no glyph. */
bool covers (juce::Typeface& typeface, const juce::String& text);

/** A font of the given height for the text: made from the preferred typeface (the default
    font when it is null) when that draws the whole text, else from the embedded Japanese
    typeface when that does. */
juce::Font fontFor (const juce::Typeface::Ptr& preferred, const juce::String& text, float height);
} // namespace typefaces
