#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier kAbSlotA ("abSlotA"), kAbSlotB ("abSlotB");
const juce::Identifier kAbPresetNameA ("abPresetNameA"), kAbPresetNameB ("abPresetNameB");
// Written only while slot B is current, so a session with slot A current saves exactly as
// earlier builds did; a blob without it (also every blob of an earlier build) has slot A
// current.
const juce::Identifier kAbSlotBActive ("abSlotBActive");

// Blob: "VC2!", a little-endian length N, N bytes of UTF-8 XML text, one zero byte.
constexpr char blobMagic[4] = { 'V', 'C', '2', '!' };

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (std::memcmp (bytes, blobMagic, 4) != 0)
        return {};

    const auto declared = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (declared < 1)
        return {};

    // A length beyond the bytes present is cut to what is there; the text ends at a zero byte.
    const auto available = juce::jmin (static_cast<size_t> (declared), static_cast<size_t> (sizeInBytes) - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    size_t length = 0;
    while (length < available && text[length] != 0)
        ++length;

    return tarvo::presetfiles::parseUntrustedXml (juce::String::fromUTF8 (text, static_cast<int> (length)));
}

/** Removes the editor-state and mute-flag keys, which the caller then writes afresh: the
    blob's attribute order must not depend on which of them the live tree carried already
    (it carries them after a restore), or the same session would save differently. */
void removeSessionKeys (juce::ValueTree& tree)
{
    VantrelProcessor::stripEditorStateProps (tree);
    for (auto* key : { "muteExpansion", "muteLfo", "muteHyst", "muteBloom", "muteClipCh", "muteClipSym", "muteDryWet" })
        tree.removeProperty (key, nullptr);
    tree.removeProperty (kAbSlotBActive, nullptr);
}

/** A stored value that is no finite number (a "nan" or "inf" typed into a session file, or
    one beyond float's range) would reach every stage that reads the parameter and keep its
    state non-finite. Such a "PARAM" child is dropped, so the parameter takes its default as
    if the session did not name it. */
void dropNonFiniteValues (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;
        const double v = child.getProperty ("value");
        if (! std::isfinite (v) || ! std::isfinite (static_cast<float> (v)))
            tree.removeChild (i, nullptr);
    }
}

bool isParameterTree (const juce::ValueTree& tree, const juce::Identifier& liveType)
{
    return tree.isValid() && tree.getType().toString().equalsIgnoreCase (liveType.toString());
}

/** Removes the slot element from the tree; returns its content when it is a parameter tree. */
juce::ValueTree takeSlot (juce::ValueTree& tree, const juce::Identifier& slotName, const juce::Identifier& liveType)
{
    auto element = tree.getChildWithName (slotName);
    if (! element.isValid())
        return {};

    auto content = element.getNumChildren() > 0 ? element.getChild (0).createCopy() : juce::ValueTree();
    tree.removeChild (element, nullptr);

    // Only a parameter tree may become a slot: anything else would be handed to the live
    // tree by the next A/B switch.
    return isParameterTree (content, liveType) ? content : juce::ValueTree();
}
} // namespace

void VantrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);

    // While a restore, a preset load or an A/B switch is replacing the live state, the tree
    // on its way in is the live setting: the current slot has already been switched to it.
    auto liveSetting = [this] { return pendingLiveState.isValid() ? pendingLiveState.createCopy() : apvts.copyState(); };

    auto root = liveSetting();
    removeSessionKeys (root);
    serializeEditorState (root);
    serializeMuteFlags (root);

    // The blob carries the live setting as the current slot; the members stay as they are.
    auto a = abSlotA;
    auto b = abSlotB;
    auto live = liveSetting();
    removeSessionKeys (live);
    serializeMuteFlags (live);
    (abSlotBActive.load() ? b : a) = live;

    for (const auto& [slot, name] : { std::pair (a, kAbSlotA), std::pair (b, kAbSlotB) })
    {
        if (! slot.isValid())
            continue;
        juce::ValueTree element (name);
        element.appendChild (slot.createCopy(), nullptr);
        root.appendChild (element, nullptr);
    }

    root.setProperty (kAbPresetNameA, abPresetNameA, nullptr);
    root.setProperty (kAbPresetNameB, abPresetNameB, nullptr);
    if (abSlotBActive.load())
        root.setProperty (kAbSlotBActive, 1, nullptr);

    if (auto xml = root.createXml())
        copyXmlToBinary (*xml, destData); // writes exactly the blob layout above, on one line
}

void VantrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! restoreStateBlob (data, sizeInBytes))
        return;

    // On whichever thread the host restores: JUCE's LV2 wrapper prepares an instance before
    // it restores its state, and neither it nor the VST3 wrapper on Linux restores on the
    // plug-in's message thread, so a restore that waited for that thread or the next prepare
    // left the GPU off. The warm-up is finished here too, so the latency a host reads after
    // the restore is final. Outside the state lock: making engines takes long.
    syncGpuEngines (true);
}

bool VantrelProcessor::restoreStateBlob (const void* data, int sizeInBytes)
{
    const juce::ScopedLock replacing (stateReplacementLock);
    juce::ValueTree tree;
    {
        const juce::SpinLock::ScopedLockType lock (stateLock);

        const auto xml = parseStateBlob (data, sizeInBytes);
        const auto liveType = apvts.state.getType();
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (liveType.toString()))
            return false;

        tree = juce::ValueTree::fromXml (*xml);
        if (! tree.isValid())
            return false;

        restoreEditorState (tree);
        restoreMuteFlags (tree);

        dropNonFiniteValues (tree);
        auto slotA = takeSlot (tree, kAbSlotA, liveType);
        auto slotB = takeSlot (tree, kAbSlotB, liveType);
        dropNonFiniteValues (slotA);
        dropNonFiniteValues (slotB);
        if (slotA.isValid())
            abSlotA = slotA;
        if (slotB.isValid())
            abSlotB = slotB;

        // The session's current slot; without this the restored live setting would land in
        // whichever slot happened to be current here and overwrite the other one's setting.
        abSlotBActive = static_cast<bool> (tree.getProperty (kAbSlotBActive, false));
        tree.removeProperty (kAbSlotBActive, nullptr);

        if (tree.hasProperty (kAbPresetNameA))
            abPresetNameA = tree.getProperty (kAbPresetNameA).toString();
        if (tree.hasProperty (kAbPresetNameB))
            abPresetNameB = tree.getProperty (kAbPresetNameB).toString();
        tree.removeProperty (kAbPresetNameA, nullptr);
        tree.removeProperty (kAbPresetNameB, nullptr);

        // The bypass links are applied to the tree before it goes in, so no value is written
        // twice and a save meanwhile stores the setting as it will be.
        syncBypassLinkStateInTree (tree);
        pendingLiveState = tree.createCopy();
    }

    replaceLiveState (tree, LiveStateSource::restore);
    return true;
}

void VantrelProcessor::replaceLiveState (juce::ValueTree tree, LiveStateSource source)
{
    // The parameter tree is also written by its own timer on the message thread, and its
    // undo history with it; this may run on any thread the host likes. So every change goes
    // in through replaceState, which works under the tree's lock and clears the history
    // there. It notifies the host, whose callbacks may take stateLock: hence outside it.
    applyingState = true;
    // A parameter without a "PARAM" child takes its default here.
    apvts.replaceState (tree);
    // A switch or choice the host had left between its steps (0.13 on an Off switch) still
    // holds that value, as the tree only moves a parameter whose plain value differs: it is
    // set to its step here, so the host reads back what was stored. The tree's adapter sees
    // the same plain value and writes nothing, so this cannot race the tree's own timer. A
    // restore tells the host every other value again as well, changed or not.
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        auto* raw = ranged != nullptr ? apvts.getRawParameterValue (ranged->paramID) : nullptr;
        const float stored = raw != nullptr ? ranged->convertTo0to1 (raw->load()) : p->getValue();
        if (p->getValue() != stored)
            p->setValueNotifyingHost (stored);
        else if (source == LiveStateSource::restore)
            p->sendValueChangedMessageToListeners (stored);
    }
    applyingState = false;

    // A restored or loaded setting becomes the current slot's content; a switched-to slot
    // already holds what went live.
    juce::ValueTree live;
    if (source != LiveStateSource::abSwitch)
    {
        live = apvts.copyState();
        removeSessionKeys (live);
        serializeMuteFlags (live);
    }

    const juce::SpinLock::ScopedLockType lock (stateLock);
    if (live.isValid())
        (abSlotBActive.load() ? abSlotB : abSlotA) = live;
    pendingLiveState = {};
}

void VantrelProcessor::swapAbSlots()
{
    const juce::ScopedLock replacing (stateReplacementLock);
    juce::ValueTree target;
    {
        // The live setting is stored and the current slot switched under the lock; a save
        // meanwhile takes the target as the live setting, so slot and values always agree.
        const juce::SpinLock::ScopedLockType lock (stateLock);
        const bool slotB = abSlotBActive.load();
        auto live = apvts.copyState();
        serializeMuteFlags (live);
        (slotB ? abSlotB : abSlotA) = live;
        const auto& other = slotB ? abSlotA : abSlotB;
        if (other.isValid())
        {
            target = other.createCopy();
            restoreMuteFlags (target);
            syncBypassLinkStateInTree (target);
            pendingLiveState = target.createCopy();
        }
        abSlotBActive = ! slotB;
    }

    if (target.isValid())
        replaceLiveState (target, LiveStateSource::abSwitch);
}
