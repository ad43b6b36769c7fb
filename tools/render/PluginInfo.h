#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarvo::render
{
/** Finds a hosted parameter by the ID the plug-in gave it. Hosts see other IDs than the
    plug-in declares: VST3 publishes a 31-bit hash of the ID, LV2 a URI ending in it; all
    three forms are accepted. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id);

/** The ID a JUCE VST3 plug-in publishes for a parameter ID (hash with the top bit cleared,
    as the wrapper does for hosts that dislike negative IDs). */
juce::String vst3ParameterIdFor (const juce::String& pluginParameterId);

/** Converts a plain value into the parameter's normalised value.
    Discrete parameters (switches and choices) take their step index: 0 for "off" or the
    first choice. Continuous ones are read by the plug-in's own text parser; the result must
    display the same number again, so a value out of range or a parameter that displays
    other units than it stores (a ceiling shown in dBFS) is refused instead of set wrongly. */
bool plainToNormalised (const juce::AudioProcessorParameter& param, double plain, float& normalised, juce::String& error);

/** Sets a parameter found by findParameter (an empty ID: the host's bypass parameter, which
    takes the normalised value) as a host does, notifying the plug-in. */
bool setParameter (juce::AudioPluginInstance& instance, const juce::String& id, double value, bool plain,
                   juce::String& error);

/** Runs the state actions in order (set, load, save). Formats that exchange parameter values
    with the plug-in only while it runs (LV2 sends them as atom messages) get a short run of
    silence around a save or a load and at the end, so that what is saved or shown is
    what the plug-in holds. */
bool applyStateActions (juce::AudioPluginInstance& instance, const std::vector<StateAction>& actions,
                        double sampleRate, int blockSize, juce::String& error);

/** Prints name, buses, accepted layouts and every parameter as machine-readable lines:
    a record kind first, then key=value pairs; text values are in double quotes. */
void printInfo (juce::AudioPluginInstance& instance, const juce::String& formatName);

/** Quotes a text for the key=value lines (backslash escapes for quotes, backslashes, newlines). */
juce::String quoted (const juce::String& text);
} // namespace tarvo::render
