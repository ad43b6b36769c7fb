// The editor's teardown: everything that can call back into the editor is stopped or emptied
// before the members die, and the look-and-feel is detached from every user first.

#include "editor/PluginEditor.h"

#include "diagnostics/DiagLogger.h"
#include "editor/CaptureOnReleaseCorner.h"
#include "editor/EmbeddedSizeHints.h"
#include "editor/FixedAlertWindow.h"
#include "processor/PluginProcessor.h"

VantrelEditor::~VantrelEditor()
{
    // 1-4. The processor and the log learn first; no tick runs after this.
    processorRef.editorOpen = false;
    tarvo::DiagLogger::get().event ("editor", "closed");
    setVisible (false);
    stopTimer();
    embeddedSizeHints.reset(); // it listens to the host's window, which outlives the editor

    // A dialog this editor opened (the Professional Mode warning, About) must not outlive
    // the look-and-feel it draws with: detach it and end it now.
    FixedAlertWindow::endAllOwnedBy (*this);
    removePresetPrompts();

    // The Save or Load file dialog goes with the window, answered as cancelled: nothing is
    // written or loaded after the window closed, and no dialog outlives the plug-in.
    endPresetDialog();

    // An open value field is modal: left behind, it would block the host's other windows.
    dismissValueEditors();

    // 5. The option panels: an open one is dismissed once, then forgets its handler.
    for (auto* panel : { &settingsPanel, &presetPanel })
    {
        if (panel->isVisible())
            panel->hide();
        panel->onDismiss = nullptr;
    }
    if (lpfScalePanel.isVisible())
        lpfScalePanel.hide();

    // 6. Callbacks that capture the editor.
    clipPostOutputButton.onClick = nullptr;
    for (auto* t : { &analogExpansionMSToggle, &hpfTightToggle, &clipperPosToggle, &transPatternToggle, &abSlotToggle })
        t->onClick = nullptr;
    presetSaveButton.onClick = nullptr;
    presetLoadButton.onClick = nullptr;
    modelModeToggle.onSelect = nullptr;
    modelModeToggle.onSelectEx = nullptr;
    for (auto* b : { &settingsButton, &undoButton, &redoButton, &copyABButton, &helpButton })
        b->onClick = nullptr;
    lowShelfPreTransToggle.onClick = nullptr;
    highShelfPreTransToggle.onClick = nullptr;
    row2Button.onClick = nullptr;
    for (auto* s : { &inputTrimKnob, &tubeDriveKnob, &transToleranceKnob, &lpfResonanceKnob, &hpfResonanceKnob,
                     &analogExpansionKnob, &hysteresisKnob, &hysteresisBloomKnob, &amplitudeLfoKnob, &outputTrimKnob,
                     &analogClipCharKnob, &analogClipCeilSlider, &analogClipToneKnob, &clipSymmetryKnob, &dryWetSlider,
                     &lowShelfGainKnob, &highShelfGainKnob })
    {
        s->onValueChange = nullptr;
        s->onDragStart = nullptr;
        s->onDragEnd = nullptr;
    }
    if (resizeCorner != nullptr)
        resizeCorner->onRelease = nullptr;

    // A knob drag still open when the window closes ends its gesture here: its attachment
    // goes next and would never end it, leaving the host "touching" the parameter.
    if (draggingKnob != nullptr)
    {
        if (auto* param = processorRef.apvts.getParameter (knobParameterId (*draggingKnob)))
            param->endChangeGesture();
        draggingKnob = nullptr;
    }

    // The same for a footer bar dragged at that moment.
    endFooterDrag();

    // 7. The parameter attachments: no parameter change reaches a control from here on.
    for (auto* a : { &inputTrimAttachment, &tubeDriveAttachment, &transToleranceAttachment, &lpfResonanceAttachment,
                     &hpfResonanceAttachment, &hysteresisAttachment, &dryWetAttachment, &outputTrimAttachment,
                     &analogClipCeilAttachment, &analogClipCharAttachment, &analogExpansionAttachment,
                     &analogClipToneAttachment, &hysteresisBloomAttachment, &clipSymmetryAttachment,
                     &amplitudeLfoAttachment, &lowShelfGainAttachment, &highShelfGainAttachment })
        a->reset();
    for (auto* a : { &unityModeAttachment, &compensateGainAttachment, &invertPolarityAttachment, &lpfBypassAttachment,
                     &hpfBypassAttachment, &loudnessMatchAttachment, &deltaMonitorAttachment,
                     &clipPostOutputAttachment })
        a->reset();
    lpfScaleAttachment.reset();
    for (auto* a : { &tubeLinkAttachment, &transLinkAttachment, &expansionLinkAttachment, &filterLinkAttachment,
                     &lpfLinkAttachment, &clipLinkAttachment, &lowShelfLinkAttachment, &highShelfLinkAttachment,
                     &bypassLinkedAttachment, &bypassAttachment, &tubeBypassAttachment, &transBypassAttachment,
                     &expansionBypassAttachment, &clipBypassAttachment, &hysteresisBypassAttachment,
                     &lowShelfBypassAttachment, &highShelfBypassAttachment })
        a->reset();

    // 8-10. The look-and-feel: no menu parent, no child and not the editor uses it any more.
    lookAndFeel.menuParent = nullptr;
    for (int i = getNumChildComponents(); --i >= 0;)
        getChildComponent (i)->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    // 11-12. The members die in reverse order of declaration, the look-and-feel last; then
    // the timer and editor bases.
}
