#pragma once

#include <juce_graphics/juce_graphics.h>

/** The window's shared colours. Every unit that draws includes this one header, so a colour
    changes in one place only. Values are 0xAARRGGBB. */
namespace theme
{
inline const juce::Colour kBg { 0xff0e0e16 };      // the editor's own alert window
inline const juce::Colour kPanel { 0xff12122a };   // panel and box backgrounds
inline const juce::Colour kAccent { 0xff4fc3f7 };  // "on" colour, value read-outs, borders
inline const juce::Colour kText { 0xffddddee };    // default text of labels and buttons
inline const juce::Colour kDivider { 0xff333355 }; // outlines and divider lines
inline const juce::Colour kSelB { 0xffff9800 };    // GPU switch after a fall-back to the CPU
inline const juce::Colour kUnsel { 0xff2a2a4a };   // switches that are off
inline const juce::Colour kClipOn { 0xffff6060 };  // "on" colour of the bypass switches
inline const juce::Colour kControl { 0xff1a1c24 }; // fill of the dark control buttons
} // namespace theme
