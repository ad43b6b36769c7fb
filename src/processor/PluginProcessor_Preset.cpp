#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
const char* const muteFlagKeys[] = { "muteExpansion", "muteLfo", "muteHyst", "muteBloom",
                                     "muteClipCh", "muteClipSym", "muteDryWet" };

bool writePresetOrWarn (const juce::XmlElement& xml, const juce::File& target, bool warn,
                        const tarvo::PresetPrompts* prompts)
{
    // JUCE writes through a temporary file, so a failed write leaves an existing file intact.
    const bool ok = xml.writeTo (target, juce::XmlElement::TextFormat());
    if (! ok && warn && prompts != nullptr && prompts->warn)
        prompts->warn (tarvo::presetfiles::writeFailureMessage (target));
    return ok;
}

/** Writes a save-dialog snapshot under the cleaned chosen name. Needs nothing of the
    processor, so it also completes after the instance that opened the dialog is gone. */
void saveSnapshotTo (std::shared_ptr<juce::XmlElement> snapshot, const juce::File& chosen,
                     std::shared_ptr<tarvo::PresetPrompts> prompts, std::function<void()> onWritten)
{
    if (snapshot == nullptr)
        return;

    const auto target = tarvo::presetfiles::presetTargetFor (chosen);
    if (target == juce::File())
    {
        if (prompts != nullptr && prompts->warn)
            prompts->warn (tarvo::presetfiles::invalidNameMessage());
        return;
    }

    auto write = [snapshot, target, prompts, onWritten]
    {
        if (writePresetOrWarn (*snapshot, target, true, prompts.get()) && onWritten)
            onWritten();
    };

    // The name written can differ from the one the dialog showed (the extension and trailing
    // dots are cleaned up), and not every platform's dialog asks before replacing: ask here.
    if (target.existsAsFile())
    {
        if (prompts != nullptr && prompts->confirmReplace)
            prompts->confirmReplace (target, [write] (bool replace)
            {
                if (replace)
                    write();
            });
        return;
    }

    write();
}

/** The first child element "PARAM" with the given id, or null. */
const juce::XmlElement* findParamElement (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}
} // namespace

juce::File VantrelProcessor::getUserPresetDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brenmoor")
        .getChildFile ("Tarvo")
        .getChildFile ("Presets");
}

juce::ValueTree VantrelProcessor::presetTreeFromXml (const juce::XmlElement& xml) const
{
    // Only what a preset may carry is taken over: one value per known parameter and the mute
    // flags. A parameter the file does not name keeps its current value; so does one whose
    // value is not a finite number.
    juce::ValueTree tree (apvts.state.getType());

    for (auto* key : muteFlagKeys)
        if (xml.hasAttribute (key))
            tree.setProperty (key, xml.getStringAttribute (key), nullptr);

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->paramID;
        auto* raw = apvts.getRawParameterValue (id);
        double value = raw != nullptr ? static_cast<double> (raw->load()) : 0.0;

        if (auto* element = findParamElement (xml, id); element != nullptr && element->hasAttribute ("value"))
        {
            const double fromFile = element->getDoubleAttribute ("value");
            if (std::isfinite (fromFile) && std::isfinite (static_cast<float> (fromFile)))
                value = fromFile;
        }

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

std::shared_ptr<juce::XmlElement> VantrelProcessor::makePresetSnapshot()
{
    auto copy = apvts.copyState();
    stripEditorStateProps (copy);
    serializeMuteFlags (copy);
    if (! copy.isValid())
        return {};
    return std::shared_ptr<juce::XmlElement> (copy.createXml());
}

void VantrelProcessor::savePresetToFile()
{
    auto snapshot = makePresetSnapshot();
    if (snapshot == nullptr)
        return;

    const auto folder = getUserPresetDirectory();
    folder.createDirectory();

    auto chooser = std::make_shared<juce::FileChooser> ("Save Preset", folder, "*.zvpd", true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, alive = aliveFlag, prompts = presetPrompts, snapshot, chooser] (const juce::FileChooser& fc)
                          {
                              const auto chosen = fc.getResult();
                              if (chosen == juce::File())
                                  return;
                              saveSnapshotTo (snapshot, chosen, prompts, [this, alive]
                              {
                                  if (alive->load())
                                      presetListChanged = true;
                              });
                          });
}

void VantrelProcessor::savePresetSnapshot (std::shared_ptr<juce::XmlElement> snapshot, const juce::File& chosen)
{
    saveSnapshotTo (std::move (snapshot), chosen, presetPrompts, [this, alive = aliveFlag]
    {
        if (alive->load())
            presetListChanged = true;
    });
}

void VantrelProcessor::loadPresetFromFile()
{
    auto folder = getUserPresetDirectory();
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    auto chooser = std::make_shared<juce::FileChooser> ("Load Preset", folder, "*.zvpd", true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, alive = aliveFlag, chooser] (const juce::FileChooser& fc)
                          {
                              if (! alive->load())
                                  return;
                              const auto chosen = fc.getResult();
                              if (chosen != juce::File())
                                  loadPresetFromPath (chosen);
                          });
}

bool VantrelProcessor::loadPresetFromPath (const juce::File& file)
{
    const auto xml = tarvo::presetfiles::readXmlFile (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    auto tree = presetTreeFromXml (*xml);
    syncBypassLinkStateInTree (tree);

    const float switchBefore = rawValue ("gpuProcessing");
    {
        const juce::ScopedLock replacing (stateReplacementLock);
        {
            const juce::SpinLock::ScopedLockType lock (stateLock);
            restoreMuteFlags (tree);
            pendingLiveState = tree.createCopy();
        }
        // The loaded setting becomes the current slot's content.
        replaceLiveState (tree, LiveStateSource::presetLoad);
    }

    // The listener stayed silent while the preset replaced the tree: the GPU engines follow
    // the switch, model, pattern and order the preset brought (outside the state lock, as
    // making engines takes long).
    requestGpuSync (rawValue ("gpuProcessing") != switchBefore);
    return true;
}
