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

/** Creates the hosted plug-in's editor and shows it in a top-level window at the display's
    origin; null (with the reason) when the plug-in gives no editor. */
std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& instance, juce::String& error);

/** Opens the hosted plug-in's editor in a top-level window on the display, runs the message
    loop until the window shows a painted editor of a steady size (or the time runs out), and
    takes what the window shows. The editor is closed again before returning. */
bool snapshotEditor (juce::AudioPluginInstance& instance, int timeoutMs, EditorShot& shot, juce::String& error);
} // namespace tarvo::render
