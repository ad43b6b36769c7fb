// Small handlers the constructor installs: the clip order button names the order, and the
// settings button opens and closes the settings menu.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"

// Keeps the clip button's caption in step with its toggle state, and lets one button open and
// close the settings panel. settingsPanelOpen is set on opening and cleared on both closing paths,
// each of which also repaints.
void VantrelEditor::clipOrderClicked()
{
    const juce::String text = clipPostOutputButton.getToggleState() ? "OUT > CLIP" : "CLIP > OUT";
    if (clipPostOutputButton.getButtonText() != text)
        clipPostOutputButton.setButtonText (text);
}

//==============================================================================
void VantrelEditor::settingsClicked()
{
    // The flag swallows a single click: it is cleared here, so the next click acts normally.
    if (suppressNextSettingsClick)
    {
        suppressNextSettingsClick = false;
        return;
    }

    if (settingsPanel.isVisible())
    {
        // Bounds are read before hide() and joined with a visible submenu's, so one repaint covers
        // both.
        auto area = settingsPanel.getBounds();
        if (auto* sub = settingsPanel.subPanel.get())
            if (sub->isVisible() && sub->getWidth() > 0 && sub->getHeight() > 0)
                area = area.isEmpty() ? sub->getBounds() : area.getUnion (sub->getBounds());
        settingsPanel.hide();
        settingsPanelOpen = false;
        area = area.expanded (2).getIntersection (getLocalBounds());
        if (! area.isEmpty())
            repaint (area);
        return;
    }

    if (presetPanel.isVisible())
        presetPanel.hide();
    buildOptionsPanel();
    // Scale and gap follow the window width: 1078 gives a scale of about 1 and a 4 pixel gap, 539
    // gives 0.5 and 2.
    settingsPanel.scale = (float) getWidth() * 0.0009276438f;
    settingsPanelOpen = true;
    settingsPanel.showAt (settingsButton.getRight(),
                          settingsButton.getBottom() + editorgeom::roundHalfEven ((float) getWidth() * 0.0037105752f),
                          getHeight(), 0);
    repaintPanelArea (settingsPanel);
}

void VantrelEditor::settingsDismissed()
{
    settingsPanelOpen = false;
    repaintPanelArea (settingsPanel);
}
