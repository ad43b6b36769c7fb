/*
 * Supplies the built-in preset table and applies a preset's parameter list to the processor.
 * Applying first returns the parameters to their defaults, then writes the listed values over
 * them, and finally restores the model held from before. While these writes run, applyingState is
 * set; the bypass links and the GPU engines are brought into line once afterwards, from the final
 * values. That order matters, because a later step overwrites or reads what an earlier one left.
 */
#include "processor/FactoryPresets.h"

#include "processor/PluginProcessor.h"

// Values are in each parameter's own units, not normalised, and are converted when applied. An ID
// left out of an entry falls back to its default, so leaving out a bypass is not the same as
// setting it to 0.
std::vector<FactoryPresets::Preset> FactoryPresets::getAll()
{
    // On/off values are plain: a bypass at 0 means the section runs.
    return {
        { "Gentle Warmth",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 25.0f }, { "transTolerance", 15.0f }, { "hysteresis", 1.5f },
            { "hysteresisBloom", 1.0f }, { "lowShelfGain", 1.5f }, { "lowShelfBypass", 0.0f } } },
        { "Saturated",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 65.0f }, { "transTolerance", 50.0f }, { "analogClipTone", 6.0f },
            { "analogClipChar", 3.0f }, { "analogClipCeil", 80.0f }, { "hysteresis", 4.0f },
            { "hysteresisBloom", 3.0f } } },
        { "Subtle Tube", { { "tubeBypass", 0.0f }, { "tubeDrive", 15.0f }, { "transBypass", 1.0f } } },
        { "Tape Machine",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 20.0f }, { "hysteresis", 5.0f }, { "hysteresisBloom", 4.0f },
            { "amplitudeLfo", 3.0f }, { "lowShelfGain", 1.0f }, { "lowShelfBypass", 0.0f } } },
        { "Bus Glue",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 10.0f }, { "transTolerance", 10.0f }, { "analogClipTone", 3.0f },
            { "analogClipChar", 1.0f }, { "analogClipCeil", 90.0f }, { "hysteresis", 1.0f },
            { "lowShelfGain", 0.5f }, { "lowShelfBypass", 0.0f } } },
        { "Aggressive",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 80.0f }, { "transTolerance", 70.0f }, { "analogClipTone", 12.0f },
            { "analogClipChar", 5.0f }, { "analogClipCeil", 70.0f }, { "clipSymmetry", 50.0f }, { "hysteresis", 6.0f },
            { "hysteresisBloom", 5.0f }, { "highShelfGain", -2.0f }, { "highShelfBypass", 0.0f } } },
        { "Vintage Warmth",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 30.0f }, { "transTolerance", 20.0f }, { "analogClipTone", 2.0f },
            { "analogClipChar", 2.0f }, { "analogClipCeil", 85.0f }, { "lowShelfGain", 2.5f },
            { "lowShelfBypass", 0.0f }, { "amplitudeLfo", 1.5f } } },
        { "Transformer Color",
          { { "transTolerance", 40.0f }, { "hysteresis", 3.0f }, { "hysteresisBloom", 2.0f }, { "tubeBypass", 1.0f } } },
        { "Clean Presence",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 8.0f }, { "highShelfGain", 3.0f }, { "highShelfBypass", 0.0f },
            { "transBypass", 1.0f } } },
        { "Thick & Dark",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 45.0f }, { "transTolerance", 25.0f }, { "lowShelfGain", 3.0f },
            { "lowShelfBypass", 0.0f }, { "highShelfGain", -3.0f }, { "highShelfBypass", 0.0f },
            { "amplitudeLfo", 2.0f } } },
        { "Transformer Drive",
          { { "transTolerance", 65.0f }, { "hysteresis", 4.5f }, { "hysteresisBloom", 3.5f }, { "lowShelfGain", 1.0f },
            { "lowShelfBypass", 0.0f }, { "tubeBypass", 1.0f } } },
        { "Iron Tone",
          { { "tubeBypass", 0.0f }, { "tubeDrive", 20.0f }, { "transTolerance", 55.0f }, { "transPattern", 1.0f },
            { "hysteresis", 3.0f }, { "hysteresisBloom", 2.0f }, { "highShelfGain", -1.5f },
            { "highShelfBypass", 0.0f } } },
        { "Clipper Only",
          { { "analogClipTone", 8.0f }, { "analogClipChar", 4.0f }, { "analogClipCeil", 75.0f },
            { "clipSymmetry", 30.0f }, { "tubeBypass", 1.0f }, { "transBypass", 1.0f },
            { "hysteresisBypass", 1.0f } } },
    };
}

void VantrelProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& params)
{
    // The processing model and the oversampling choice belong to the user's machine, not to
    // the sound: a factory preset never resets them.
    static constexpr const char* preservedParams[] = { "modelMode", "oversample" };
    // Comparing a juce::String with a C string compares the characters, not the pointers.
    auto preserved = [] (const juce::String& id)
    { return id == preservedParams[0] || id == preservedParams[1]; };

    // Read before anything is written, since the cached pointers show live values. The 0 used for
    // a missing pointer is never written back, because the restore below checks the pointer again.
    auto* modelValue = cachedParam (tarvo::CachedParam::modelMode);
    const float heldModel = modelValue != nullptr ? modelValue->load() : 0.0f;
    auto* gpuSwitch = cachedParam (tarvo::CachedParam::gpuProcessing);
    const float switchBefore = gpuSwitch != nullptr ? gpuSwitch->load() : 0.0f;

    // Has to be set before the first write and cleared after the last, so the individual changes
    // are not acted on against a half-applied preset.
    applyingState = true;

    // getDefaultValue is already normalised to 0..1, as setValueNotifyingHost expects, so no
    // conversion is needed here. Parameters that are not ranged are skipped.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! preserved (ranged->paramID))
                ranged->setValueNotifyingHost (ranged->getDefaultValue());

    // Unknown IDs are skipped without an error. The range maps the plain value to 0..1: on a
    // linear range of 0 to 100, 25 would be sent as 0.25. This loop does not consult preserved, so
    // keep oversample out of preset lists.
    for (const auto& [id, value] : params)
        if (auto* param = apvts.getParameter (id))
            param->setValueNotifyingHost (param->getNormalisableRange().convertTo0to1 (value));

    // Comes after the list, so the held model wins even if a list names modelMode.
    if (auto* model = apvts.getParameter ("modelMode"); model != nullptr && modelValue != nullptr)
        model->setValueNotifyingHost (model->convertTo0to1 (heldModel));

    // Clears the mutes a user may have left on, since they are not part of the parameter list; the
    // change flag is raised only once all six are off.
    for (auto* flag : { &muteExpansion, &muteLfo, &muteHyst, &muteBloom, &muteClipCh, &muteClipSym })
        *flag = false;
    muteFlagsChanged = true;

    applyingState = false;

    // Runs after both loops, when the bypass values are final.
    syncBypassLinkState();
    // The listener was silenced: the GPU engines follow the switch (reset to off by every
    // preset) and the pattern the preset brought.
    requestGpuSync (gpuSwitch != nullptr && gpuSwitch->load() != switchBefore);
}
