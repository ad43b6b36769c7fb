#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace statetest
{
inline float plain (VantrelProcessor& p, const juce::String& id)
{
    auto* v = p.apvts.getRawParameterValue (id);
    return v != nullptr ? v->load() : -12345.0f;
}

inline void setPlain (VantrelProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** Runs every message posted so far (messages run in posting order). */
inline void drainMessages()
{
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

inline juce::File presetFolder() { return VantrelProcessor::getUserPresetDirectory(); }

/** Clears the user preset folder before and after a test, so no test leaves a start-up
    preset behind for the next processor in the same process. */
struct CleanPresetFolder
{
    CleanPresetFolder() { presetFolder().deleteRecursively(); }
    ~CleanPresetFolder()
    {
        presetFolder().deleteRecursively();
        VantrelProcessor::professionalWarningShown = false;
    }
};

/** Every parameter's plain value by ID. */
inline std::map<std::string, float> allValues (VantrelProcessor& p)
{
    std::map<std::string, float> m;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            m[r->paramID.toStdString()] = plain (p, r->paramID);
    return m;
}

/** Every parameter's plain default by ID. */
inline std::map<std::string, float> defaultValues (VantrelProcessor& p)
{
    std::map<std::string, float> m;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            m[r->paramID.toStdString()] = r->convertFrom0to1 (r->getDefaultValue());
    return m;
}

inline juce::MemoryBlock saveState (VantrelProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation (mb);
    return mb;
}

inline void restoreState (VantrelProcessor& p, const juce::MemoryBlock& mb)
{
    p.setStateInformation (mb.getData(), static_cast<int> (mb.getSize()));
}

/** A blob in the session format around the given XML text. */
inline juce::MemoryBlock makeBlob (const juce::String& xmlText)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    out.write ("VC2!", 4);
    const auto utf8 = xmlText.toStdString();
    out.writeInt (static_cast<int> (utf8.size()));
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    out.flush();
    return mb;
}
} // namespace statetest

namespace statetest
{
/** A session in which every value differs from a new instance's: all 54 parameters, the
    editor state, the mute flags, a filled slot B and two names that need escaping. Slot A
    is current. The same recipe made the committed session fixtures. */
inline void fillDistinctSession (VantrelProcessor& p)
{
    p.applyingState = true;
    int i = 0;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            // Switches and choices flip away from their defaults; continuous values spread out.
            auto norm = static_cast<float> (std::fmod (0.137 + 0.291 * i++, 1.0));
            if (r->getNumSteps() <= 8)
                norm = r->getDefaultValue() > 0.5f ? 0.0f : 1.0f;
            r->setValueNotifyingHost (norm);
        }
    p.applyingState = false;
    p.syncBypassLinkState();

    p.row2Expanded = true; p.editorScale = 125; p.helpMode = true; p.refLevel = 0;
    p.proPlusEnabled = true; p.editWhileBypassed = false; p.showValues = true; p.bounceAutoOS = true;
    p.bounceModel = 5; p.clipBiasMode = true;
    VantrelProcessor::professionalWarningShown = true;
    p.muteExpansion = true; p.muteLfo = false; p.muteHyst = true; p.muteBloom = false;
    p.muteClipCh = true; p.muteClipSym = false; p.muteDryWet = true;

    auto slotB = p.apvts.copyState();
    slotB.getChildWithProperty ("id", "tubeDrive").setProperty ("value", 12.5, nullptr);
    slotB.getChildWithProperty ("id", "modelMode").setProperty ("value", 3, nullptr);
    p.serializeMuteFlags (slotB);
    slotB.setProperty ("muteLfo", true, nullptr);
    p.abSlotB = slotB;

    p.abPresetNameA = "Warm & <Bright> \"Mix\"";
    p.abPresetNameB = juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab Bus"));
}

/** The plain value a slot tree holds for a parameter. */
inline float slotValue (const juce::ValueTree& slot, const juce::String& id)
{
    return static_cast<float> (slot.getChildWithProperty ("id", id).getProperty ("value", -12345.0f));
}
} // namespace statetest

namespace statetest
{
/** Parameter values pass through normalisation and 0.1 snapping, which may move them by a
    rounding step; compare with a tolerance far below the step. */
inline void expectValuesNear (const std::map<std::string, float>& actual, const std::map<std::string, float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, v] : expected)
    {
        ASSERT_EQ (actual.count (id), 1u) << id;
        EXPECT_NEAR (actual.at (id), v, 1.0e-4f) << id;
    }
}
} // namespace statetest

namespace statetest
{
/** For a failing comparison of two blobs: the text around their first difference. */
inline std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto* pa = static_cast<const char*> (a.getData());
    const auto* pb = static_cast<const char*> (b.getData());
    const size_t n = std::min (a.getSize(), b.getSize());
    size_t i = 0;
    while (i < n && pa[i] == pb[i])
        ++i;
    const size_t from = i > 60 ? i - 60 : 0;
    auto excerpt = [from] (const char* p, size_t size)
    { return std::string (p + from, std::min<size_t> (140, size - from)); };
    return "sizes " + std::to_string (a.getSize()) + "/" + std::to_string (b.getSize()) + ", first difference at "
           + std::to_string (i) + ":\n" + excerpt (pa, a.getSize()) + "\n" + excerpt (pb, b.getSize());
}
} // namespace statetest
