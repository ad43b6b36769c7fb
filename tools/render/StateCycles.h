#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tarvo::render
{
/** A saved state with the parameter values the host sees while it is in force. */
struct SavedState
{
    juce::MemoryBlock data;
    std::vector<float> values;
};

/** Saves the plug-in's state once the host's last parameter changes have reached it. */
SavedState captureState (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

/** Restores two saved states into the plug-in in turn while an audio thread keeps
    processing and the host moves the given parameters in between, as a host does when it
    reloads a session during playback with automation running, with a prepare
    every few restores (JUCE's LV2 host answers a prepare by building a new plug-in instance
    and restoring the state into it). Between restores the plug-in's own threads get time to
    run. Ends with state B restored; fails on a non-finite output sample or when B's values
    are not all in force afterwards. With withEditor the plug-in's editor is open in a window
    (X11) all the while, its timers running between the restores as a host's message loop
    runs them. */
bool runStateCycles (juce::AudioPluginInstance& instance, const SavedState& stateA, const SavedState& stateB,
                     const std::vector<juce::AudioProcessorParameter*>& automated, double sampleRate, int blockSize,
                     int cycles, bool withEditor, juce::String& error);
} // namespace tarvo::render
