// The window's own mouse behaviour: the footer bars dragged like faders (the dry/wet bar
// muted by a secondary click), the preset and LPF-scale lists opened from their boxes and
// closed by a click elsewhere, the settings button's press that closes its menu, the stepping
// "Sub LPF" and oversampling buttons, and knob mutes by a secondary click.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

namespace
{
bool isSecondaryClick (const juce::MouseEvent& e)
{
    return e.mods.isCtrlDown() || e.mods.isRightButtonDown();
}

/** The list's area with its sub-panel, when that is open and not empty. */
juce::Rectangle<int> listArea (const OptionsPanel& panel)
{
    auto area = panel.getBounds();
    if (auto* sub = panel.subPanel.get())
        if (sub->isVisible() && sub->getWidth() >= 1 && sub->getHeight() >= 1)
            area = area.isEmpty() ? sub->getBounds() : area.getUnion (sub->getBounds());
    return area;
}

bool isInsideList (const OptionsPanel& panel, juce::Point<int> p)
{
    if (panel.getBounds().contains (p))
        return true;
    auto* sub = panel.subPanel.get();
    return sub != nullptr && sub->isVisible() && sub->getWidth() >= 1 && sub->getHeight() >= 1
           && sub->getBounds().contains (p);
}

/** Pixels below a box where its list opens: 4 design units. */
int listGap (int editorWidth)
{
    return juce::roundToInt ((float) editorWidth * 4.0f / 1078.0f);
}
} // namespace

//==============================================================================
void VantrelEditor::beginOwnUndoTransaction()
{
    // The parameter tree records value changes in the undo history only when it takes them
    // over from the parameters (a copy of the state does that at once). Whatever is still on
    // its way belongs to the action before this one.
    processorRef.apvts.copyState();
    processorRef.undoManager.beginNewTransaction();
}

void VantrelEditor::closeOwnUndoTransaction()
{
    processorRef.apvts.copyState();
}

void VantrelEditor::writeParameterAsGesture (juce::RangedAudioParameter& parameter, float normalised)
{
    beginOwnUndoTransaction();
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
    closeOwnUndoTransaction();
}

//==============================================================================
void VantrelEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const bool secondary = isSecondaryClick (e);
    const bool editWhileBypassed = processorRef.editWhileBypassed.load();
    auto& apvts = processorRef.apvts;

    const auto startFooterDrag = [this, pos] (const char* id) {
        endFooterDrag();
        auto* parameter = processorRef.apvts.getParameter (id);
        if (parameter == nullptr)
            return;
        beginOwnUndoTransaction();
        dragParameter = parameter;
        parameter->beginChangeGesture();
        dragStartValue = parameter->getValue();
        dragStartPos = pos;
    };

    // 1. The ceiling bar, whatever the button.
    if (footerBars.ceilingZone.contains (pos) && (footerBars.clipperFooterActive || editWhileBypassed))
    {
        startFooterDrag ("analogClipCeil");
        return;
    }

    // 2. The dry/wet bar: a secondary click mutes or unmutes the mix, a primary one drags.
    if (footerBars.dryWetZone.contains (pos))
    {
        // The processor's flag, not the footer's copy of the last tick, decides: the state
        // may have been swapped since.
        footerBars.dryWetMuted = processorRef.muteDryWet.load();
        if (secondary)
        {
            footerBars.dryWetMuted = ! footerBars.dryWetMuted;
            processorRef.muteDryWet = footerBars.dryWetMuted;
            return;
        }
        if ((footerBars.dryWetFooterActive && ! footerBars.dryWetMuted) || editWhileBypassed)
        {
            startFooterDrag ("dryWet");
            return;
        }
    }

    // 3. A press on the settings button closes its open menu; the click it becomes on release
    //    must not open it again.
    if (settingsButton.getBounds().contains (pos) && settingsPanel.isVisible())
    {
        const auto area = listArea (settingsPanel);
        settingsPanel.hide();
        settingsPanelOpen = false;
        suppressNextSettingsClick = true;
        const auto dirty = area.expanded (2).getIntersection (getLocalBounds());
        if (! dirty.isEmpty())
            repaint (dirty);
        return;
    }

    // 4-5. A click on a box whose list is open closes the list.
    if (presetBox.getBounds().contains (pos) && presetPanel.isVisible())
    {
        presetPanel.hide();
        return;
    }
    if (lpfScaleBox.getBounds().contains (pos) && lpfScalePanel.isVisible())
    {
        lpfScalePanel.hide();
        return;
    }

    // 6. A click anywhere else closes the lists it is not in, and still acts on what it hit.
    for (auto* panel : { &settingsPanel, &presetPanel, &lpfScalePanel })
        if (panel->isVisible() && ! isInsideList (*panel, pos))
            panel->hide();

    // 7. The preset list.
    if (presetBox.getBounds().contains (pos))
    {
        if (settingsPanel.isVisible())
            settingsPanel.hide();
        buildPresetPanel();
        return;
    }

    // 8. The LPF-scale list, while the box is enabled.
    if (lpfScaleBox.getBounds().contains (pos) && lpfScaleBox.isEnabled())
    {
        for (auto* panel : { &settingsPanel, &presetPanel })
            if (panel->isVisible())
                panel->hide();
        buildLpfScalePanel();
        return;
    }

    // 9. "Sub LPF" steps Off, 2P, 4P (a secondary click the other way).
    if (e.eventComponent == &hystSubLPFButton)
    {
        if (auto* parameter = apvts.getParameter ("hystSubLPF"))
        {
            const int current = (int) (parameter->getValue() * 2.0f + 0.5f);
            const int next = (current + (secondary ? 2 : 1)) % 3;
            writeParameterAsGesture (*parameter, (float) next / 2.0f);
        }
        return;
    }

    // 10. The oversampling button steps through the prepared orders.
    if (e.eventComponent == &oversampleButton)
    {
        if (auto* parameter = apvts.getParameter ("oversample"))
        {
            const int maxOrder = juce::jmax (0, processorRef.maxOsOrder.get());
            const int count = maxOrder + 1;
            const int current = juce::jmax (0, (int) (parameter->convertFrom0to1 (parameter->getValue()) + 0.5f));
            const int next = (current + (secondary ? maxOrder : 1)) % count;
            writeParameterAsGesture (*parameter, parameter->convertTo0to1 ((float) next));
        }
        return;
    }

    // 11. A secondary click on one of six knobs (or on the read-out over it) mutes its stage.
    if (! secondary)
        return;

    juce::Component* target = e.eventComponent;
    if (target == &hoverValueLabel && hoveredKnob != nullptr)
        target = hoveredKnob;

    const std::pair<juce::Slider*, std::atomic<bool>*> muteSites[] = {
        { &analogExpansionKnob, &processorRef.muteExpansion }, { &amplitudeLfoKnob, &processorRef.muteLfo },
        { &hysteresisKnob, &processorRef.muteHyst },           { &hysteresisBloomKnob, &processorRef.muteBloom },
        { &analogClipCharKnob, &processorRef.muteClipCh },     { &clipSymmetryKnob, &processorRef.muteClipSym },
    };
    for (const auto& [knob, flag] : muteSites)
    {
        if (target != nullptr && (target == knob || knob->isParentOf (target)))
        {
            toggleKnobMute (*knob, *flag);
            return;
        }
    }
}

void VantrelEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragParameter == nullptr)
        return;

    // The value follows the distance from the press (200 pixels cover the range), along the
    // axis the mouse moved further; right and up raise it.
    const auto p = e.getEventRelativeTo (this).getPosition();
    const int dx = p.x - dragStartPos.x;
    const int dy = dragStartPos.y - p.y;
    const int d = std::abs (dx) > std::abs (dy) ? dx : dy;
    const float v = juce::jlimit (0.0f, 1.0f, dragStartValue + 0.005f * (float) d);
    dragParameter->setValueNotifyingHost (v);
}

void VantrelEditor::mouseUp (const juce::MouseEvent&)
{
    endFooterDrag();

    // The press that closed the settings menu has been released: over the button its click
    // has consumed the mark already; anywhere else no click follows, and the next click on
    // the button must open the menu.
    suppressNextSettingsClick = false;
}

void VantrelEditor::endFooterDrag()
{
    if (dragParameter == nullptr)
        return;
    auto* parameter = dragParameter;
    dragParameter = nullptr;
    parameter->endChangeGesture();
    closeOwnUndoTransaction();
}

//==============================================================================
void VantrelEditor::buildLpfScalePanel()
{
    lpfScalePanel.clear();
    lpfScalePanel.scrollOffset = 0.0f;
    lpfScalePanel.contentHeight = 0.0f;

    auto* parameter = processorRef.apvts.getParameter ("lpfScale");
    const int current = parameter != nullptr ? (int) (parameter->getValue() * 2.0f + 0.5f) : 0;
    const int rateClass = processorRef.rateClass;

    const char* const labels[] = { "18.97kHz", "37.95kHz", "75.90kHz" };
    for (int i = 0; i < 3; ++i)
    {
        auto row = OptionsPanel::Item::make (labels[i], OptionsPanel::Item::Radio, i == current, 600, {}, rateClass >= i);
        row.action = [this, i] {
            if (auto* p = processorRef.apvts.getParameter ("lpfScale"))
                writeParameterAsGesture (*p, (float) i * 0.5f);
        };
        lpfScalePanel.items.push_back (std::move (row));
    }

    const int W = getWidth();
    const float scale = (float) W / 1078.0f;
    lpfScalePanel.scale = scale;
    lpfScalePanel.width = scale > 0.0f ? (float) lpfScaleBox.getWidth() / scale : 0.0f;
    lpfScalePanel.showAt (lpfScaleBox.getRight(), lpfScaleBox.getBottom() + listGap (W), getHeight());
}
