// Section enable state and knob mute: which controls act on the sound, and how the ones that
// do not are shown (disabled, or dimmed while "Edit While Bypassed" is on).

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

void VantrelEditor::toggleKnobMute (juce::Slider& knob, std::atomic<bool>& muteFlag)
{
    const bool muted = ! muteFlag.load();
    muteFlag = muted;
    knob.setEnabled (! muted);
    timerCache.lastSectionMask = -1;
    const auto area = knob.getBounds().expanded (knobRepaintMargin).getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

