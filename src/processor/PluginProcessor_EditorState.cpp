/*
 * Saves and restores the editor settings and the section mutes as properties of a ValueTree, with
 * atomic members as the live copy. Serializing loads each member into the tree, and restoring
 * writes the stored or fallback values back. Restored integers are kept as read, so code that
 * needs a usable scale, reference level or bounce model goes through the effective getters, which
 * replace out-of-range values.
 */
#include "processor/PluginProcessor.h"

// Static, so all instances in the process share one value, which every state restore overwrites.
std::atomic<bool> VantrelProcessor::professionalWarningShown { false };

namespace
{
const juce::Identifier kRow2Expanded ("row2Expanded"), kEditorScale ("editorScale"), kHelpMode ("helpMode"),
    kRefLevel ("refLevel"), kProPlusEnabled ("proPlusEnabled"), kEditWhileBypassed ("editWhileBypassed"),
    kShowValues ("showValues"), kBounceAutoOS ("bounceAutoOS"), kBounceModel ("bounceModel"),
    kClipBiasMode ("clipBiasMode"), kProWarningShown ("proWarningShown");

// Must list each key that serializeEditorState writes; a key left out here would survive
// stripEditorStateProps.
const juce::Identifier* const editorStateKeys[] = { &kRow2Expanded, &kEditorScale, &kHelpMode, &kRefLevel,
                                                    &kProPlusEnabled, &kEditWhileBypassed, &kShowValues,
                                                    &kBounceAutoOS, &kBounceModel, &kClipBiasMode,
                                                    &kProWarningShown };

// Values read back from XML are text; juce::var's conversions give the leading integer,
// and for flags also accept "true"/"yes" in any case.
bool readFlag (const juce::ValueTree& t, const juce::Identifier& key, bool fallback)
{
    return t.hasProperty (key) ? static_cast<bool> (t.getProperty (key)) : fallback;
}

int readInt (const juce::ValueTree& t, const juce::Identifier& key, int fallback)
{
    return t.hasProperty (key) ? static_cast<int> (t.getProperty (key)) : fallback;
}

// Pairs a property name with a pointer to the member it stores, so saving and restoring walk the
// same table and cannot disagree on names.
struct MuteKey
{
    const char* key;
    std::atomic<bool> VantrelProcessor::*member;
};

const MuteKey muteKeys[] = {
    { "muteExpansion", &VantrelProcessor::muteExpansion }, { "muteLfo", &VantrelProcessor::muteLfo },
    { "muteHyst", &VantrelProcessor::muteHyst },           { "muteBloom", &VantrelProcessor::muteBloom },
    { "muteClipCh", &VantrelProcessor::muteClipCh },       { "muteClipSym", &VantrelProcessor::muteClipSym },
    { "muteDryWet", &VantrelProcessor::muteDryWet },
};
} // namespace

void VantrelProcessor::serializeEditorState (juce::ValueTree& t) const
{
    if (! t.isValid())
        return;
    t.setProperty (kRow2Expanded, row2Expanded.load(), nullptr);
    t.setProperty (kEditorScale, editorScale.load(), nullptr);
    t.setProperty (kHelpMode, helpMode.load(), nullptr);
    t.setProperty (kRefLevel, refLevel.load(), nullptr);
    t.setProperty (kProPlusEnabled, proPlusEnabled.load(), nullptr);
    t.setProperty (kEditWhileBypassed, editWhileBypassed.load(), nullptr);
    t.setProperty (kShowValues, showValues.load(), nullptr);
    t.setProperty (kBounceAutoOS, bounceAutoOS.load(), nullptr);
    t.setProperty (kBounceModel, bounceModel.load(), nullptr);
    t.setProperty (kClipBiasMode, clipBiasMode.load(), nullptr);
    t.setProperty (kProWarningShown, professionalWarningShown.load(), nullptr);
}

// A missing property sets its member to the fallback given here instead of keeping the current
// value, so an invalid or empty tree resets them all.
void VantrelProcessor::restoreEditorState (const juce::ValueTree& t)
{
    row2Expanded = readFlag (t, kRow2Expanded, false);
    // Not range-checked: a stored 400 stays in editorScale and is saved again as 400, while
    // effectiveEditorScale returns 100.
    editorScale = readInt (t, kEditorScale, 100);
    helpMode = readFlag (t, kHelpMode, false);
    refLevel = readInt (t, kRefLevel, 1);
    proPlusEnabled = readFlag (t, kProPlusEnabled, false);
    editWhileBypassed = readFlag (t, kEditWhileBypassed, false);
    showValues = readFlag (t, kShowValues, false);
    bounceAutoOS = readFlag (t, kBounceAutoOS, false);
    bounceModel = readInt (t, kBounceModel, 0);
    clipBiasMode = readFlag (t, kClipBiasMode, false);
    professionalWarningShown = readFlag (t, kProWarningShown, false);
}

// Removes only the editor keys; the mute properties and everything else in the tree stay.
void VantrelProcessor::stripEditorStateProps (juce::ValueTree& t)
{
    if (! t.isValid())
        return;
    for (auto* key : editorStateKeys)
        t.removeProperty (*key, nullptr);
}

void VantrelProcessor::serializeMuteFlags (juce::ValueTree& t) const
{
    if (! t.isValid())
        return;
    // The null undo manager keeps these writes out of any undo history.
    for (const auto& m : muteKeys)
        t.setProperty (m.key, (this->*m.member).load(), nullptr);
}

void VantrelProcessor::restoreMuteFlags (const juce::ValueTree& t)
{
    for (const auto& m : muteKeys)
    {
        const juce::Identifier key (m.key);
        // A missing dry/wet mute keeps its current value: older files did not store it.
        const bool fallback = (m.member == &VantrelProcessor::muteDryWet) ? (this->*m.member).load() : false;
        (this->*m.member) = readFlag (t, key, fallback);
    }
    // Raised after the loop, so the flag does not announce mutes that are still being written, and
    // raised even if no value differed.
    muteFlagsChanged = true;
}

int VantrelProcessor::effectiveEditorScale() const noexcept
{
    // The window can be sized between 75 % and 150 % of its design size.
    const int s = editorScale.load();
    // Out-of-range values fall back to 100 rather than to the nearest limit: 160 gives 100, not
    // 150.
    return (s >= 75 && s <= 150) ? s : 100;
}

int VantrelProcessor::effectiveRefLevel() const noexcept
{
    const int r = refLevel.load();
    // Anything other than 0 or 1 becomes 1, the same default restoreEditorState uses.
    return (r == 0 || r == 1) ? r : 1;
}

int VantrelProcessor::effectiveBounceModel() const noexcept
{
    const int m = bounceModel.load();
    // The upper bound is exclusive, so an index equal to modelCount already falls back to model 0.
    return (m >= 0 && m < tarvo::modelCount) ? m : 0;
}
