#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarvo::render
{
/** A hosted plug-in instance together with the format object it came from. The format
    (LV2 keeps its lilv world there) must outlive the instance, hence one owner for both. */
class LoadedPlugin
{
public:
    LoadedPlugin() = default;
    ~LoadedPlugin();

    LoadedPlugin (LoadedPlugin&&) = default;
    LoadedPlugin& operator= (LoadedPlugin&&) = default;

    bool isLoaded() const { return instance != nullptr; }
    juce::AudioPluginInstance& get() const { return *instance; }
    juce::AudioPluginInstance* operator->() const { return instance.get(); }

    juce::String formatName;   // "VST3" or "LV2"
    juce::String identifier;   // the bundle path (VST3) or URI (LV2) it was created from

private:
    friend LoadedPlugin loadPlugin (const juce::String&, const juce::File&, double, int, juce::String&);

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** Loads a plug-in from a .vst3 bundle, a .lv2 bundle folder, or an LV2 URI whose bundle
    lies in lv2Folder. Returns an empty object (see isLoaded) and sets error on failure. */
LoadedPlugin loadPlugin (const juce::String& pluginArgument, const juce::File& lv2Folder,
                         double sampleRate, int blockSize, juce::String& error);

/** Reads the URI of the (single) plug-in a bundle's manifest.ttl declares; empty if none. */
juce::String findLv2UriInManifest (const juce::File& bundleFolder);

/** Prefers one stereo input and one stereo output when the plug-in accepts that layout. */
void chooseStereoLayout (juce::AudioPluginInstance& instance);

/** The latency the plug-in reports now. JUCE 7.0.5's VST3 host reads it once, before it
    activates the plug-in (before the plug-in's own prepare), and hears of a change later
    only through a message on its message thread; a VST3 plug-in is therefore asked itself,
    as hosts do after activating it. Other formats report it through the host (LV2 through
    its latency port, read after every block). */
int pluginLatency (juce::AudioPluginInstance& instance);

/** prepareToPlay that keeps every parameter value the host has set. JUCE's LV2 host builds a
    new plug-in instance in prepareToPlay and restores it from the control ports' last values,
    so a port value set since the last processed block (the lv2:enabled bypass port above all)
    would silently fall back; such values are set again after the prepare. */
void prepareKeepingValues (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
} // namespace tarvo::render
