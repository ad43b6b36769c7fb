#include "processor/PluginProcessor.h"

namespace
{
// The example preset's values, in plain parameter units.
std::vector<std::pair<juce::String, float>> vocalChainValues()
{
    return { { "tubeBypass", 0.0f },    { "tubeDrive", 12.0f },      { "transTolerance", 20.0f },
             { "hysteresis", 1.5f },    { "analogClipTone", 2.0f },  { "analogClipCeil", 92.0f },
             { "analogClipChar", 1.0f }, { "lowShelfGain", 1.0f },   { "lowShelfBypass", 0.0f },
             { "highShelfGain", 2.0f }, { "highShelfBypass", 0.0f }, { "dryWet", 100.0f } };
}

juce::ValueTree paramChild (juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty ("id", id);
}
} // namespace

void VantrelProcessor::applyStartupPresets()
{
    const auto folder = getUserPresetDirectory();
    const auto defaultFile = folder.getChildFile ("User Default.zvpd");
    folder.createDirectory();

    if (defaultFile.existsAsFile())
    {
        // A file that cannot be read or is not ours is left alone: never overwrite a user's preset.
        const auto xml = tarvo::presetfiles::readXmlFile (defaultFile);
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        {
            // The default preset is the one file whose editor state takes effect.
            const auto fromFile = juce::ValueTree::fromXml (*xml);
            restoreEditorState (fromFile);
            restoreMuteFlags (fromFile);

            // At construction every parameter is at its default, so one the file lacks stays there.
            auto tree = presetTreeFromXml (*xml);
            {
                const juce::SpinLock::ScopedLockType lock (stateLock);
                applyingState = true;
                apvts.replaceState (tree);
                applyingState = false;
            }
            syncBypassLinkState();
        }
    }
    else
    {
        auto state = apvts.copyState();
        serializeEditorState (state);
        serializeMuteFlags (state);
        if (auto xml = state.createXml())
        {
            folder.createDirectory();
            xml->writeTo (defaultFile, juce::XmlElement::TextFormat()); // silent on failure
        }
    }

    const auto vocalFolder = folder.getChildFile ("Vocal");
    const auto exampleFile = vocalFolder.getChildFile ("Vocal Chain.zvpd");
    if (exampleFile.existsAsFile())
        return; // possibly edited by the user: never replaced

    vocalFolder.createDirectory();

    auto example = apvts.copyState();
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto child = paramChild (example, ranged->paramID); child.isValid())
                child.setProperty ("value",
                                   static_cast<double> (ranged->getNormalisableRange().convertFrom0to1 (
                                       ranged->getDefaultValue())),
                                   nullptr);

    for (const auto& [id, value] : vocalChainValues())
        if (auto child = paramChild (example, id); child.isValid())
            child.setProperty ("value", static_cast<double> (value), nullptr);

    stripEditorStateProps (example);

    if (auto xml = example.createXml())
        xml->writeTo (exampleFile, juce::XmlElement::TextFormat());
}
