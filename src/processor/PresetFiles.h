#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarvo
{
/** What a preset operation may ask of the user. The editor (or a test) may replace either
    function; the defaults show the platform's native boxes, titled "Tarvo Vantrel". */
struct PresetPrompts
{
    /** Shows a warning; must not block the caller. */
    std::function<void (const juce::String& message)> warn;

    /** Asks whether an existing preset file may be replaced. The answer goes to reply,
        now or later, on the message thread; true means replace. */
    std::function<void (const juce::File& existing, std::function<void (bool replace)> reply)> confirmReplace;

    /** True for the native boxes made by makeNative; a window may put its own prompts in
        their place while it is open, but leaves prompts that someone else set alone. */
    bool native = false;

    static std::shared_ptr<PresetPrompts> makeNative();
};

namespace presetfiles
{
/** Preset documents are a few kilobytes; anything far larger is not one of ours. */
constexpr juce::int64 maxDocumentBytes = 1 << 20;

/** Parses XML that came from outside (a preset file, a host's session). Documents with a
    DOCTYPE are refused outright, so no entity can make the parser read another file or
    device, or expand itself without bound. Returns null on any failure. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

/** Reads and parses a preset file: only a regular file of at most maxDocumentBytes is read,
    then parsed as parseUntrustedXml does. Returns null on any failure. */
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

/** The preset name a chosen save-dialog file stands for: trailing spaces and periods
    removed, one ".zvpd" extension (any case) dropped, and trailing spaces and periods
    removed again. May be empty. */
juce::String cleanPresetName (const juce::String& chosenFileName);

/** The file a save to the chosen file writes: the cleaned name plus ".zvpd" in the chosen
    file's folder. An invalid File when the cleaned name is empty. */
juce::File presetTargetFor (const juce::File& chosen);

/** The bilingual messages of the preset operations. */
juce::String writeFailureMessage (const juce::File& target);
juce::String invalidNameMessage();
juce::String replaceQuestion (const juce::File& existing);
} // namespace presetfiles
} // namespace tarvo
