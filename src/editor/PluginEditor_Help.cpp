// Help mode and the hover read-out: the mouse's enter, exit and move tracking on the window
// and its listened controls, the value read-out under a hovered knob and the help box.
//
// TEMPORARY STAND-IN: so far a move is only counted for the diagnostics of the refresh tick.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

void VantrelEditor::mouseMove (const juce::MouseEvent&)
{
    ++mouseEventCount;
}

void VantrelEditor::mouseEnter (const juce::MouseEvent&) {}
void VantrelEditor::mouseExit (const juce::MouseEvent&) {}

void VantrelEditor::updateHoverValueText() {}

void VantrelEditor::helpClicked()
{
    const bool on = helpButton.getToggleState();
    timerCache.helpModeOn = on;
    processorRef.helpMode = on;
    if (! on)
        helpLabel.setVisible (false);
}

