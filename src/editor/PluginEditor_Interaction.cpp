// Hover tracking, the help button and knob mutes.
//
// TEMPORARY STAND-INS are marked as such: the hover and help tracking is built in its own
// unit later. The rest is complete.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

// TEMPORARY STAND-IN: mouse handling on the window and its listened controls. So far a move
// is only counted for the diagnostics of the refresh tick.
void VantrelEditor::mouseMove (const juce::MouseEvent&)
{
    ++mouseEventCount;
}

void VantrelEditor::mouseEnter (const juce::MouseEvent&) {}
void VantrelEditor::mouseExit (const juce::MouseEvent&) {}

// TEMPORARY STAND-IN: the hover read-out.
void VantrelEditor::updateHoverValueText() {}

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

void VantrelEditor::helpClicked()
{
    const bool on = helpButton.getToggleState();
    timerCache.helpModeOn = on;
    processorRef.helpMode = on;
    if (! on)
        helpLabel.setVisible (false);
}
