// Mouse handling, presets and A/B slots, the settings menu, dialogs and web links, and the
// callbacks of the switches. (Hover, help mode and knob mute are in PluginEditor_Help.cpp and
// PluginEditor_Sections.cpp.)
//
// TEMPORARY STAND-INS are marked as such: their behaviour (footer drags, stepping buttons,
// knob mute clicks, value edit, preset list and folder scan, A/B
// swap and copy, save/load dialogs, settings rows, the model selector with its warning, the
// catalogue link) is built in its own unit later. The rest is complete.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"
#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

// TEMPORARY STAND-IN: clicks and drags on the window and its listened controls. (Hover and
// help tracking live in PluginEditor_Help.cpp.)
void VantrelEditor::mouseDown (const juce::MouseEvent&) {}
void VantrelEditor::mouseDrag (const juce::MouseEvent&) {}
void VantrelEditor::mouseUp (const juce::MouseEvent&) {}
void VantrelEditor::mouseDoubleClick (const juce::MouseEvent&) {}

// TEMPORARY STAND-IN: the preset list (factory presets and the user preset folder).
void VantrelEditor::populatePresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    userPresetFiles.clear();
}

void VantrelEditor::updatePresetButtons()
{
    // TEMPORARY STAND-IN for the preset name lookup and the copy flash: the slot switch and
    // the copy direction follow the current slot.
    const bool slotB = processorRef.abSlotBActive.load();
    const int index = juce::jmin (slotB ? 1 : 0, abSlotToggle.numPositions - 1);
    if (index != abSlotToggle.selectedIndex)
    {
        abSlotToggle.selectedIndex = index;
        abSlotToggle.startTimer (16);
    }
    const juce::String text = slotB ? "B > A" : "A > B";
    if (copyABButton.getButtonText() != text)
        copyABButton.setButtonText (text);
}

// TEMPORARY STAND-IN: the settings menu's rows.
void VantrelEditor::buildOptionsPanel()
{
    settingsPanel.clear();
}

// TEMPORARY STAND-IN: the LPF-scale list.
void VantrelEditor::buildLpfScalePanel()
{
    lpfScalePanel.clear();
}

void VantrelEditor::twoPositionToggleClicked (SlideToggle& toggle, const char* parameterId)
{
    auto* param = processorRef.apvts.getParameter (parameterId);
    auto* raw = processorRef.apvts.getRawParameterValue (parameterId);
    if (param == nullptr || raw == nullptr)
        return;

    const float newValue = raw->load() > 0.5f ? 0.0f : 1.0f;
    param->setValueNotifyingHost (newValue);
    selectAnimated (toggle, newValue > 0.5f ? 1 : 0);
}

// TEMPORARY STAND-IN: the model selector's rules and the Professional Mode warning.
void VantrelEditor::modelToggleSelected (int, bool) {}

void VantrelEditor::clipOrderClicked()
{
    const juce::String text = clipPostOutputButton.getToggleState() ? "OUT > CLIP" : "CLIP > OUT";
    if (clipPostOutputButton.getButtonText() != text)
        clipPostOutputButton.setButtonText (text);
}

// TEMPORARY STAND-INS: A/B swap and copy, preset save and load.
void VantrelEditor::abSlotClicked()
{
    updatePresetButtons();
}

void VantrelEditor::copyABClicked()
{
    timerCache.copyFlashTicks = 10;
    updatePresetButtons();
}

void VantrelEditor::presetSaveClicked() {}
void VantrelEditor::presetLoadClicked() {}

void VantrelEditor::undoClicked()
{
    processorRef.undoManager.undo();
    timerCache.undoFlashTicks = 10;
}

void VantrelEditor::redoClicked()
{
    processorRef.undoManager.redo();
    timerCache.redoFlashTicks = 10;
}

// TEMPORARY STAND-IN: the catalogue page opens through the checked link launcher later.
void VantrelEditor::openCataloguePage() {}

void VantrelEditor::settingsClicked()
{
    if (settingsPanelJustClosed)
    {
        settingsPanelJustClosed = false;
        return;
    }

    if (! settingsPanel.isVisible())
    {
        if (presetPanel.isVisible())
            presetPanel.hide();
        buildOptionsPanel();
        settingsPanel.scale = (float) getWidth() * 0.0009276438f;
        settingsPanelOpen = true;
        settingsPanel.showAt (settingsButton.getRight(),
                              settingsButton.getBottom() + editorgeom::roundHalfEven ((float) getWidth() * 0.0037105752f),
                              getHeight(), 0);
        repaintPanelArea (settingsPanel);
        return;
    }

    auto area = settingsPanel.getBounds();
    if (auto* sub = settingsPanel.subPanel.get())
        if (sub->isVisible() && ! sub->getBounds().isEmpty())
            area = area.getUnion (sub->getBounds());
    settingsPanel.hide();
    settingsPanelOpen = false;
    area = area.expanded (2).getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void VantrelEditor::settingsDismissed()
{
    settingsPanelOpen = false;
    repaintPanelArea (settingsPanel);
}
