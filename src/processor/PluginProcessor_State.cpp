#include "processor/PluginProcessor.h"

#include <cstring>

namespace
{
const juce::Identifier kAbSlotA ("abSlotA"), kAbSlotB ("abSlotB");
const juce::Identifier kAbPresetNameA ("abPresetNameA"), kAbPresetNameB ("abPresetNameB");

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

    auto root = apvts.copyState();
    removeSessionKeys (root);
    serializeEditorState (root);
    serializeMuteFlags (root);

    // The blob carries the live setting as the current slot; the members stay as they are.
    auto a = abSlotA;
    auto b = abSlotB;
    auto live = apvts.copyState();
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

    if (auto xml = root.createXml())
        copyXmlToBinary (*xml, destData); // writes exactly the blob layout above, on one line
}

void VantrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);

    const auto xml = parseStateBlob (data, sizeInBytes);
    const auto liveType = apvts.state.getType();
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (liveType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    restoreEditorState (tree);
    restoreMuteFlags (tree);

    auto slotA = takeSlot (tree, kAbSlotA, liveType);
    auto slotB = takeSlot (tree, kAbSlotB, liveType);
    if (slotA.isValid())
        abSlotA = slotA;
    if (slotB.isValid())
        abSlotB = slotB;

    if (tree.hasProperty (kAbPresetNameA))
        abPresetNameA = tree.getProperty (kAbPresetNameA).toString();
    if (tree.hasProperty (kAbPresetNameB))
        abPresetNameB = tree.getProperty (kAbPresetNameB).toString();
    tree.removeProperty (kAbPresetNameA, nullptr);
    tree.removeProperty (kAbPresetNameB, nullptr);

    // The parameter tree is also written by its own timer on the message thread, and its
    // undo history with it; this may run on any thread the host likes. So every change goes
    // in through replaceState, which works under the tree's lock and clears the history
    // there: the bypass links are applied to the tree first, and the host hears the values
    // again without any being written twice.
    syncBypassLinkStateInTree (tree);
    applyingState = true;
    // A parameter without a "PARAM" child takes its default here.
    apvts.replaceState (tree);
    // Tell the host every value again, changed or not.
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
    applyingState = false;

    if (juce::MessageManager::existsAndIsCurrentThread() && maxBlockSize >= 1)
        rebuildGpuAfterStateRestore();

    auto live = apvts.copyState();
    removeSessionKeys (live);
    serializeMuteFlags (live);
    (abSlotBActive.load() ? abSlotB : abSlotA) = live;
}

// rebuildGpuAfterStateRestore: src/models/PluginProcessor_GpuStatus.cpp
