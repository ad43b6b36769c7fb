#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarvo::render
{
/** What the plug-in's editor showed in its window. */
struct EditorShot
{
    int width = 0, height = 0; // the editor's size in the host
    juce::Image image;         // what the window showed
    int distinctColours = 0;   // in the image
    double brightFraction = 0; // share of pixels brighter than half scale (text, knob faces)
    int nudges = 0;            // size nudges it took before the view showed
    double secondsToShow = 0;  // from adding the window to the desktop to a steady painted view
};

/** Opens the hosted plug-in's editor in a top-level window on the display, runs the message
    loop until the window shows a painted editor of a steady size (or the time runs out), and
    takes what the window shows. The editor is closed again before returning. */
bool snapshotEditor (juce::AudioPluginInstance& instance, int timeoutMs, EditorShot& shot, juce::String& error);
} // namespace tarvo::render
