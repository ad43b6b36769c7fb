/*
 * Loads a plug-in through JUCE's VST3 or LV2 hosting and smooths over differences between the two
 * formats. loadPlugin works out from the argument which format applies, scans for the plug-in,
 * creates the first one found and asks for stereo on its main buses. The result holds both the
 * format and the instance, because the instance depends on the format for as long as it lives. The
 * other functions read the latency and prepare for playback without losing parameter values.
 */
#include "PluginHost.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <regex>

namespace tarvo::render
{
LoadedPlugin::~LoadedPlugin()
{
    // The instance goes first: it still refers to the format's shared data.
    instance.reset();
    format.reset();
}

juce::String findLv2UriInManifest (const juce::File& bundleFolder)
{
    // A missing or unreadable manifest loads as empty text, so it ends in the same empty result as
    // one that declares no plug-in.
    const auto text = bundleFolder.getChildFile ("manifest.ttl").loadFileAsString().toStdString();

    // Subjects of the form  <uri> a lv2:Plugin  (the short form every generator writes).
    static const std::regex pluginSubject (R"(<([^>\s]+)>\s+a\s+lv2:Plugin\b)");
    // Only the first match counts, so a bundle with several plug-ins gives the one its manifest
    // lists first. The captured group leaves out the angle brackets.
    std::smatch match;
    if (std::regex_search (text, match, pluginSubject))
        return juce::String (match[1].str());
    return {};
}

void chooseStereoLayout (juce::AudioPluginInstance& instance)
{
    // A plug-in without an input or an output bus, such as a synthesiser, keeps its own layout.
    // getReference (0) below relies on this check.
    if (instance.getBusCount (true) < 1 || instance.getBusCount (false) < 1)
        return;

    // Starts from the current layout and changes only the main buses, so side-chain or extra buses
    // stay as they are.
    auto layout = instance.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (instance.checkBusesLayoutSupported (layout))
        instance.setBusesLayout (layout);
}

int pluginLatency (juce::AudioPluginInstance& instance)
{
    struct AskVst3 : juce::ExtensionsVisitor
    {
        // -1 means that no VST3 component answered; 0 is a real latency and must not trigger the
        // fallback.
        int latency = -1;

        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            if (component == nullptr)
                return;
            Steinberg::Vst::IAudioProcessor* processor = nullptr;
            if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor))
                    == Steinberg::kResultOk
                && processor != nullptr)
            {
                latency = static_cast<int> (processor->getLatencySamples());
                // queryInterface hands out a counted reference, which has to be given back.
                processor->release();
            }
        }
    };

    AskVst3 ask;
    instance.getExtensions (ask);
    // For LV2 the visitor is never called, so JUCE's own figure is used, held at 0 or above.
    return ask.latency >= 0 ? ask.latency : std::max (0, instance.getLatencySamples());
}

void prepareKeepingValues (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    const auto& params = instance.getParameters();
    std::vector<float> wanted;
    wanted.reserve ((size_t) params.size());
    // Values are read before prepareToPlay, which may make a plug-in move its parameters. Only
    // those that differ afterwards are written back, so unchanged ones send no notification.
    for (auto* p : params)
        wanted.push_back (p->getValue());

    instance.prepareToPlay (sampleRate, blockSize);

    for (int i = 0; i < params.size(); ++i)
        if (params[i]->getValue() != wanted[(size_t) i])
            params[i]->setValueNotifyingHost (wanted[(size_t) i]);
}

LoadedPlugin loadPlugin (const juce::String& pluginArgument, const juce::File& lv2Folder,
                         double sampleRate, int blockSize, juce::String& error)
{
    LoadedPlugin result;
    juce::PluginDescription description;
    juce::OwnedArray<juce::PluginDescription> found;

    const auto asFile = juce::File::getCurrentWorkingDirectory().getChildFile (pluginArgument);
    const bool looksLikeUri = pluginArgument.contains ("://") || pluginArgument.startsWith ("urn:");

    if (! looksLikeUri && asFile.getFileExtension().equalsIgnoreCase (".vst3"))
    {
        if (! asFile.exists())
        {
            error = "VST3 bundle not found: " + asFile.getFullPathName();
            return {};
        }
        result.format = std::make_unique<juce::VST3PluginFormat>();
        result.formatName = "VST3";
        result.identifier = asFile.getFullPathName();
        result.format->findAllTypesForFile (found, result.identifier);
        if (found.isEmpty())
        {
            error = "no VST3 plug-in could be loaded from " + asFile.getFullPathName();
            return {};
        }
    }
    else
    {
        juce::File folder = lv2Folder;
        juce::String uri = pluginArgument;

        if (! looksLikeUri)
        {
            if (! asFile.isDirectory() || ! asFile.getChildFile ("manifest.ttl").existsAsFile())
            {
                error = "not a .vst3 bundle, an LV2 bundle folder or an LV2 URI: " + pluginArgument;
                return {};
            }
            uri = findLv2UriInManifest (asFile);
            if (uri.isEmpty())
            {
                error = "no lv2:Plugin declared in " + asFile.getChildFile ("manifest.ttl").getFullPathName();
                return {};
            }
            // The scan needs the folder that contains the bundle, not the bundle itself: for
            // /a/b.lv2 that is /a.
            folder = asFile.getParentDirectory();
        }
        else if (folder == juce::File() || ! folder.isDirectory())
        {
            error = "an LV2 URI needs --lv2-path <folder holding its .lv2 bundle>";
            return {};
        }

        auto lv2 = std::make_unique<juce::LV2PluginFormat>();
        // Has to come before findAllTypesForFile, which can only resolve a URI among bundles
        // already scanned.
        lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
        result.format = std::move (lv2);
        result.formatName = "LV2";
        result.identifier = uri;
        result.format->findAllTypesForFile (found, uri);
        if (found.isEmpty())
        {
            error = "no LV2 plug-in with URI " + uri + " in " + folder.getFullPathName();
            return {};
        }
    }

    // Copied out, since found owns the descriptions.
    description = *found.getFirst();

    juce::String creationError;
    result.instance = result.format->createInstanceFromDescription (description, sampleRate, blockSize, creationError);
    if (result.instance == nullptr)
    {
        error = "creating the plug-in failed: " + (creationError.isNotEmpty() ? creationError : juce::String ("no instance"));
        return {};
    }

    chooseStereoLayout (*result.instance);
    return result;
}
} // namespace tarvo::render
