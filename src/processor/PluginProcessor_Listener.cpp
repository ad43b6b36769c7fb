#include "processor/PluginProcessor.h"

namespace
{
// The eight sections that take part in bypass linking, in the order every loop visits them.
// The hysteresis pair and the main bypass are deliberately absent.
constexpr const char* linkIds[] = { "tubeLink", "transLink", "expansionLink", "clipLink",
                                    "filterLink", "lpfLink", "lowShelfLink", "highShelfLink" };
constexpr const char* bypassIds[] = { "tubeBypass", "transBypass", "expansionBypass", "clipBypass",
                                      "hpfBypass", "lpfBypass", "lowShelfBypass", "highShelfBypass" };
constexpr int numLinkedSections = 8;

int indexOf (const char* const (&ids)[numLinkedSections], const juce::String& id)
{
    for (int i = 0; i < numLinkedSections; ++i)
        if (id == ids[i])
            return i;
    return -1;
}

bool isStructuralParameter (const juce::String& id)
{
    return id == "gpuProcessing" || id == "transPattern" || id == "modelMode" || id == "oversample";
}
} // namespace

float VantrelProcessor::rawValue (const char* parameterID) const
{
    auto* v = apvts.getRawParameterValue (parameterID);
    return v != nullptr ? v->load() : 0.0f;
}

void VantrelProcessor::setBypassOn (const char* bypassID, bool on)
{
    if (auto* p = apvts.getParameter (bypassID))
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void VantrelProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (isStructuralParameter (parameterID))
    {
        if (applyingState.load (std::memory_order_acquire))
            return;
        if (juce::MessageManager::existsAndIsCurrentThread())
            rebuildGpuForStructuralChange (parameterID);
    }

    if (applyingState.load (std::memory_order_acquire))
        return;

    if (parameterID == "bypassLinked")
    {
        // Switches every linked section's bypass to follow; unlinked sections are left alone.
        const bool on = newValue > 0.5f;
        for (int i = 0; i < numLinkedSections; ++i)
            if (rawValue (linkIds[i]) > 0.5f)
                setBypassOn (bypassIds[i], on);
        return;
    }

    if (rawValue ("bypassLinked") <= 0.5f)
        return;

    if (parameterID.endsWith ("Link"))
    {
        const int i = indexOf (linkIds, parameterID);
        if (newValue > 0.5f && i >= 0)
            setBypassOn (bypassIds[i], true);
        return;
    }

    const int i = indexOf (bypassIds, parameterID);
    if (i >= 0 && rawValue (linkIds[i]) > 0.5f && newValue < 0.5f)
    {
        // A linked section cannot be un-bypassed while linking is in force: switch it straight back.
        setBypassOn (bypassIds[i], true);
        renotifyHostLater (bypassIds[i]);
    }
}

void VantrelProcessor::renotifyHostLater (const char* parameterID)
{
    // The parameter tells its own listeners (this one included) before the host, so the
    // host hears the switch-back first and the rejected value last. Telling it the value
    // in force once more, after the current notification has finished, puts it right.
    auto* param = apvts.getParameter (parameterID);
    if (param == nullptr)
        return;

    juce::MessageManager::callAsync ([param, alive = aliveFlag]
    {
        if (alive->load())
            param->sendValueChangedMessageToListeners (param->getValue());
    });
}

void VantrelProcessor::syncBypassLinkStateInTree (juce::ValueTree& tree) const
{
    // The tree's value of a parameter, or its default when the tree has none (as
    // replaceState will give it).
    auto find = [&tree] (const char* id)
    {
        for (auto child : tree)
            if (child.hasType ("PARAM") && child.getProperty ("id").toString() == id)
                return child;
        return juce::ValueTree();
    };
    auto plain = [this, &find] (const char* id)
    {
        const auto child = find (id);
        if (child.isValid() && child.hasProperty ("value"))
            return static_cast<float> (child.getProperty ("value"));
        auto* p = apvts.getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getDefaultValue()) : 0.0f;
    };

    if (plain ("bypassLinked") <= 0.5f)
        return;
    for (int i = 0; i < numLinkedSections; ++i)
    {
        if (plain (linkIds[i]) <= 0.5f)
            continue;
        auto child = find (bypassIds[i]);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", bypassIds[i], nullptr);
            tree.appendChild (child, nullptr);
        }
        child.setProperty ("value", 1.0f, nullptr);
    }
}

void VantrelProcessor::syncBypassLinkState()
{
    if (rawValue ("bypassLinked") <= 0.5f)
        return;

    for (int i = 0; i < numLinkedSections; ++i)
        if (rawValue (linkIds[i]) > 0.5f)
            setBypassOn (bypassIds[i], true);
}

// rebuildGpuForStructuralChange: src/models/PluginProcessor_GpuStatus.cpp
