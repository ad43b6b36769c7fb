// Section enable state and knob mute: which controls act on the sound, and how the ones that
// do not are shown (disabled, or dimmed while "Edit While Bypassed" is on), the colours of the
// Bypass buttons, and the mute click on six knobs.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

using namespace theme;

namespace
{
// Bits of the section mask (1 = the section acts on the sound).
enum SectionBit : std::uint32_t
{
    mainBit = 1u << 0,
    tubeBit = 1u << 1,
    transBit = 1u << 2,
    expansionBit = 1u << 3,
    clipperBit = 1u << 4,
    hysteresisBit = (1u << 5) | (1u << 6),
    lpfBit = 1u << 7,
    hpfBit = 1u << 8,
    lowShelfBit = 1u << 9,
    highShelfBit = 1u << 10,
    dryInMixBit = 1u << 11,
    editWhileBypassedBit = 1u << 12,
    deltaBit = 1u << 13
};

void setCaptionAlpha (juce::Label& label, bool on)
{
    label.setAlpha (on ? 1.0f : 0.75f);
}
} // namespace

void VantrelEditor::applySectionEnable (juce::Component& c, bool on, bool editWhileBypassed)
{
    const bool enabled = on || editWhileBypassed;
    const bool dimmed = editWhileBypassed && ! on;
    const bool dimmedNow = (bool) c.getProperties().getWithDefault ("visuallyDisabled", false);
    if (c.isEnabled() == enabled && dimmedNow == dimmed)
        return;

    c.setEnabled (enabled);
    c.getProperties().set ("visuallyDisabled", dimmed);
    c.repaint();

    // The ring and marks drawn around a knob lie outside it.
    const auto knobs = knobsInBitOrder();
    for (size_t bit = 0; bit < knobs.size(); ++bit)
        if (knobs[bit] == &c)
            knobDirtyMask |= 1u << bit;
}

void VantrelEditor::applySectionState()
{
    auto& p = processorRef;
    const auto bypassed = [this] (RawParam which) { return rawValue (which) >= 0.5f; };
    const bool deltaOn = rawValue (rawDeltaMonitor) > 0.5f;
    const float dryWet = rawValue (rawDryWet, 100.0f);
    const bool w = p.editWhileBypassed.load (std::memory_order_acquire);

    // 1. The mask.
    std::uint32_t mask = 0;
    const bool main = ! bypassed (rawBypass);
    const bool tube = main && ! bypassed (rawTubeBypass);
    const bool trans = main && ! bypassed (rawTransBypass);
    const bool expansion = tube && ! bypassed (rawExpansionBypass);
    const bool clipper = main && ! bypassed (rawClipBypass);
    const bool hysteresis = trans && ! bypassed (rawHysteresisBypass);
    const bool lpf = main && ! bypassed (rawLpfBypass);
    const bool hpf = main && ! bypassed (rawHpfBypass);
    const bool lowShelf = main && ! bypassed (rawLowShelfBypass);
    const bool highShelf = main && ! bypassed (rawHighShelfBypass);
    const bool dryInMix = deltaOn || dryWet < 99.5f;
    mask |= main ? mainBit : 0u;
    mask |= tube ? tubeBit : 0u;
    mask |= trans ? transBit : 0u;
    mask |= expansion ? expansionBit : 0u;
    mask |= clipper ? clipperBit : 0u;
    mask |= hysteresis ? hysteresisBit : 0u;
    mask |= lpf ? lpfBit : 0u;
    mask |= hpf ? hpfBit : 0u;
    mask |= lowShelf ? lowShelfBit : 0u;
    mask |= highShelf ? highShelfBit : 0u;
    mask |= dryInMix ? dryInMixBit : 0u;
    mask |= w ? editWhileBypassedBit : 0u;
    mask |= deltaOn ? deltaBit : 0u;

    // 2-3. What changed; restored mute flags re-apply every section.
    const std::uint32_t previous = p.muteFlagsChanged.exchange (false) ? 0xffffffffu : sectionMask;
    const std::uint32_t changed = previous ^ mask;
    sectionMask = mask;

    const auto runs = [changed] (std::uint32_t triggers) { return (changed & (triggers | editWhileBypassedBit)) != 0; };
    const auto apply = [this, w] (juce::Component& c, bool on) { applySectionEnable (c, on, w); };
    const auto knobAndCaption = [&apply] (juce::Slider& knob, juce::Label& caption, bool on) {
        apply (knob, on);
        setCaptionAlpha (caption, on);
    };
    const bool stereo = p.getTotalNumInputChannels() >= 2;

    // 4. The groups, in order.
    if ((changed & (mainBit | dryInMixBit | editWhileBypassedBit)) != 0)
    {
        bypassButton.setEnabled (true);
        bypassLinkedButton.setEnabled (true);
    }

    if (runs (mainBit))
    {
        copyABButton.setEnabled (main);
        knobAndCaption (inputTrimKnob, inputTrimLabel, main);
        for (juce::Component* c : { &unityModeButton, &compensateGainButton, &invertPolarityButton })
            apply (*c, main);
        knobAndCaption (outputTrimKnob, outputTrimLabel, main);
    }

    // Every tick. A switch whose own parameter is on stays usable, so it can always be
    // switched off from the window: Delta with the mix below 99.5 %, AUTO LEVEL with the
    // clipper after the output or Delta on.
    const bool live = main || w;
    apply (dryWetSlider, live && ! deltaOn);
    const bool clipAfterOutput = clipPostOutputButton.getToggleState();
    apply (loudnessMatchButton, live && ((! deltaOn && ! clipAfterOutput) || loudnessMatchButton.getToggleState()));
    apply (deltaMonitorButton, live && (dryWet > 99.5f || deltaOn));

    // The clip order's caption follows its parameter whatever the section's state.
    const juce::String clipOrder = clipAfterOutput ? "OUT > CLIP" : "CLIP > OUT";
    if (clipPostOutputButton.getButtonText() != clipOrder)
        clipPostOutputButton.setButtonText (clipOrder);

    if (runs (tubeBit | dryInMixBit))
    {
        knobAndCaption (tubeDriveKnob, tubeDriveLabel, tube);
        knobAndCaption (amplitudeLfoKnob, amplitudeLfoLabel, tube && ! dryInMix && ! p.muteLfo.load());
    }

    if (runs (transBit))
    {
        knobAndCaption (transToleranceKnob, transToleranceLabel, trans);
        apply (hysteresisBypassButton, trans);
        apply (transPatternToggle, trans);
    }

    if (runs (clipperBit))
    {
        knobAndCaption (analogClipCharKnob, analogClipCharLabel, clipper && ! p.muteClipCh.load());
        apply (analogClipCeilSlider, clipper);
        knobAndCaption (analogClipToneKnob, analogClipToneLabel, clipper);
        knobAndCaption (clipSymmetryKnob, clipSymmetryLabel, clipper && ! p.muteClipSym.load());
        clipPostOutputButton.setEnabled (clipper);
        apply (clipperPosToggle, clipper);
    }

    if (runs ((1u << 5) | dryInMixBit))
        knobAndCaption (hysteresisKnob, hysteresisLabel, hysteresis && ! dryInMix && ! p.muteHyst.load());

    if (runs ((1u << 6) | dryInMixBit))
        knobAndCaption (hysteresisBloomKnob, hysteresisBloomLabel, hysteresis && ! dryInMix && ! p.muteBloom.load());

    if (runs (hpfBit))
    {
        knobAndCaption (hpfResonanceKnob, hpfResonanceLabel, hpf);
        apply (hpfTightToggle, hpf);
    }

    if (runs (lpfBit))
    {
        knobAndCaption (lpfResonanceKnob, lpfResonanceLabel, lpf);
        apply (lpfScaleBox, lpf);
    }

    if (runs (expansionBit))
    {
        knobAndCaption (analogExpansionKnob, analogExpansionLabel, expansion && ! p.muteExpansion.load() && stereo);
        apply (analogExpansionMSToggle, expansion && stereo);
    }

    if (runs (lowShelfBit))
    {
        knobAndCaption (lowShelfGainKnob, lowShelfGainLabel, lowShelf);
        apply (lowShelfPreTransToggle, lowShelf);
    }

    if (runs (highShelfBit))
    {
        knobAndCaption (highShelfGainKnob, highShelfGainLabel, highShelf);
        apply (highShelfPreTransToggle, highShelf);
    }
}

void VantrelEditor::colourBypassButtons()
{
    const auto bypassed = [this] (RawParam which) { return rawValue (which) >= 0.5f; };
    const bool main = ! bypassed (rawBypass);

    // The two filter Bypass buttons: red while the main bypass is on or the filter is off; the
    // HPF's text turns white on red, the LPF's keeps the text colour.
    const std::array<bool, 3> filters { main, ! bypassed (rawLpfBypass), ! bypassed (rawHpfBypass) };
    if (filters != filterBypassColoursShown)
    {
        filterBypassColoursShown = filters;
        const auto style = [main] (juce::TextButton& b, bool sectionOn, bool whiteText) {
            juce::Colour background = kUnsel, text = kText;
            if (! main)
                background = kClipOn, text = juce::Colours::white;
            else if (! sectionOn)
                background = kClipOn, text = whiteText ? juce::Colours::white : kText;
            b.setColour (juce::TextButton::buttonColourId, background);
            b.setColour (juce::TextButton::buttonOnColourId, background);
            b.setColour (juce::TextButton::textColourOffId, text);
            b.setColour (juce::TextButton::textColourOnId, text);
            b.setColour (juce::ToggleButton::textColourId, text);
        };
        style (lpfBypassButton, filters[1], false);
        style (hpfBypassButton, filters[2], true);
    }

    // The section Bypass buttons show red when their section or the whole chain is bypassed.
    const std::array<bool, 8> sections { ! main,
                                         bypassed (rawTubeBypass),
                                         bypassed (rawTransBypass),
                                         bypassed (rawExpansionBypass),
                                         bypassed (rawClipBypass),
                                         bypassed (rawHysteresisBypass),
                                         bypassed (rawLowShelfBypass),
                                         bypassed (rawHighShelfBypass) };
    if (sections == sectionBypassColoursShown)
        return;
    sectionBypassColoursShown = sections;

    juce::TextButton* buttons[] = { &tubeBypassButton,       &transBypassButton,    &expansionBypassButton,
                                    &clipBypassButton,       &hysteresisBypassButton, &lowShelfBypassButton,
                                    &highShelfBypassButton };
    for (size_t i = 0; i < 7; ++i)
    {
        auto& b = *buttons[i];
        b.setColour (juce::TextButton::buttonOnColourId, kClipOn);
        const bool red = (sections[0] || sections[i + 1]) && ! b.getToggleState();
        b.setColour (juce::TextButton::buttonColourId, red ? kClipOn : kUnsel);
        b.setColour (juce::TextButton::textColourOffId, red ? juce::Colours::white : kText);
    }
}

void VantrelEditor::toggleKnobMute (juce::Slider& knob, std::atomic<bool>& muteFlag)
{
    // Only the message thread writes the mute flags, so load and store need not be one step.
    const bool old = muteFlag.load (std::memory_order_relaxed);
    muteFlag.store (! old, std::memory_order_relaxed);
    knob.setEnabled (old);
    sectionMask = 0xffffffffu; // the next tick re-applies the sections with the new flag
    repaintClipped (knob.getBounds().expanded (knobRepaintMargin));
}
