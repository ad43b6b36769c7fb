// Layout and scaling: the resize handler applies the pure geometry of EditorGeometry to the
// controls, hands the scale to the look-and-feel, the overlays and the meter, and keeps the
// window state for the next window. Also the second row's show/hide and the resize corner.

#include "editor/PluginEditor.h"

#include "editor/CaptureOnReleaseCorner.h"
#include "editor/EditorGeometry.h"
#include "editor/SessionUi.h"
#include "processor/PluginProcessor.h"

namespace
{
void setFontIfChanged (juce::Label& label, const juce::Font& font)
{
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }
}

void setJustificationIfChanged (juce::Label& label, juce::Justification j)
{
    if (label.getJustificationType() != j)
    {
        label.setJustificationType (j);
        label.repaint();
    }
}
} // namespace

void VantrelEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    editorgeom::LayoutInput in;
    in.width = W;
    in.height = H;
    in.row2Factor = row2Animating ? row2Anim : (row2Shown ? 1.0f : 0.0f);
    in.row2Shown = row2Shown;
    in.gpuButton = gpuButtonShown;
    const auto L = editorgeom::computeLayout (in);
    const float s = L.scale;

    // 1. Window state. The scale is the width's: a resize of the height alone (the second
    //    row's animation) leaves a scale the host restored meanwhile for the tick to apply.
    backgroundDirty = true;
    if (W != laidOutWidth)
    {
        processorRef.editorScale = L.editorScale;
        laidOutWidth = W;
    }
    knobRepaintMargin = L.knobRepaintMargin;

    // A size set by the host's frame or the framework's corner is remembered for the next
    // window as well, not only a drag on the editor's own corner. The row animation's
    // intermediate heights are not a window state.
    if (constructionDone && ! row2Animating)
        recordSessionUi();

    // 2-3. The scale of the look-and-feel and the overlays.
    lookAndFeel.setUiScale (s);
    clipCharOverlay.uiScale = s;
    clipCharOverlay.repaint();
    eqResponseOverlay.uiScale = s;
    eqResponseOverlay.repaint();

    // 4. Knobs have no text box.
    for (auto* knob : knobsInBitOrder())
    {
        if (knob->getTextBoxPosition() != juce::Slider::NoTextBox || knob->isTextBoxEditable()
            || knob->getTextBoxWidth() != 0 || knob->getTextBoxHeight() != 0)
        {
            knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            knob->repaint();
            knob->lookAndFeelChanged();
        }
    }

    // 5. Header.
    bypassButton.setBounds (L.bypassButton);
    invertPolarityButton.setBounds (L.invertPolarityButton);
    undoButton.setBounds (L.undoButton);
    redoButton.setBounds (L.redoButton);
    presetBox.setBounds (L.presetBox);
    presetSaveButton.setBounds (L.presetSaveButton);
    presetLoadButton.setBounds (L.presetLoadButton);
    abSlotToggle.setBounds (L.abSlotToggle);
    copyABButton.setBounds (L.copyABButton);
    settingsButton.setBounds (L.settingsButton);
    helpButton.setBounds (L.helpButton);
    oversampleButton.setBounds (L.oversampleButton);
    hystSubLPFButton.setBounds (L.hystSubLPFButton);
    modelModeToggle.setBounds (L.modelModeToggle);
    hystSubLPFButton.getProperties().set ("fontHeight", (double) (12.0f * s));

    // 8. Trim columns.
    inputTrimKnob.setBounds (L.inputTrimKnob);
    inputTrimLabel.setBounds (L.inputTrimLabel);
    compensateGainButton.setBounds (L.compensateGainButton);
    unityModeButton.setBounds (L.unityModeButton);
    bypassLinkedButton.setBounds (L.bypassLinkedButton);
    outputTrimKnob.setBounds (L.outputTrimKnob);
    outputTrimLabel.setBounds (L.outputTrimLabel);
    loudnessMatchButton.setBounds (L.loudnessMatchButton);
    clipPostOutputButton.setBounds (L.clipPostOutputButton);
    deltaMonitorButton.setBounds (L.deltaMonitorButton);

    // 9. First row.
    struct Column
    {
        juce::Component *knob, *label, *item1, *item2, *item3;
    };
    const Column columns[7] = {
        { &tubeDriveKnob, &tubeDriveLabel, &analogExpansionMSToggle, &tubeBypassButton, &tubeLinkButton },
        { &transToleranceKnob, &transToleranceLabel, &transPatternToggle, &transBypassButton, &transLinkButton },
        { &lowShelfGainKnob, &lowShelfGainLabel, &lowShelfPreTransToggle, &lowShelfBypassButton, &lowShelfLinkButton },
        { &highShelfGainKnob, &highShelfGainLabel, &highShelfPreTransToggle, &highShelfBypassButton,
          &highShelfLinkButton },
        { &analogClipToneKnob, &analogClipToneLabel, &clipperPosToggle, &clipBypassButton, &clipLinkButton },
        { &hpfResonanceKnob, &hpfResonanceLabel, &hpfTightToggle, &hpfBypassButton, &filterLinkButton },
        { &lpfResonanceKnob, &lpfResonanceLabel, &lpfScaleBox, &lpfBypassButton, &lpfLinkButton },
    };
    for (size_t i = 0; i < 7; ++i)
    {
        const auto& r = L.rowOne[i];
        columns[i].knob->setBounds (r.knob);
        columns[i].label->setBounds (r.label);
        columns[i].item1->setBounds (r.item1);
        columns[i].item2->setBounds (r.item2);
        columns[i].item3->setBounds (r.item3);
    }

    // 10. Second row, only once it has begun to open (until then it keeps its bounds).
    if (L.rowTwoPlaced)
    {
        const auto placeColumn = [] (const editorgeom::RowTwoStack& r, juce::Component& k1, juce::Component& l1,
                                     juce::Component& k2, juce::Component& l2) {
            k1.setBounds (r.knob1);
            l1.setBounds (r.label1);
            k2.setBounds (r.knob2);
            l2.setBounds (r.label2);
        };
        placeColumn (L.expansionColumn, analogExpansionKnob, analogExpansionLabel, amplitudeLfoKnob, amplitudeLfoLabel);
        placeColumn (L.hysteresisColumn, hysteresisKnob, hysteresisLabel, hysteresisBloomKnob, hysteresisBloomLabel);
        placeColumn (L.clipColumn, analogClipCharKnob, analogClipCharLabel, clipSymmetryKnob, clipSymmetryLabel);
        eqResponseOverlay.setBounds (L.eqResponseOverlay);
        clipCharOverlay.setBounds (L.clipCharOverlay);
    }

    // 11. Meter band.
    rmsMeter.setBounds (L.rmsMeter);
    if (std::abs (L.needleGap - rmsMeter.needleGap) > 0.5f)
    {
        rmsMeter.needleGap = L.needleGap;
        rmsMeter.faceDirty = true;
        rmsMeter.repaint();
    }
    inLeftDbLabel.setBounds (L.inLeftDbLabel);
    inRightDbLabel.setBounds (L.inRightDbLabel);
    outLeftDbLabel.setBounds (L.outLeftDbLabel);
    outRightDbLabel.setBounds (L.outRightDbLabel);
    setJustificationIfChanged (inLeftDbLabel, juce::Justification::centredRight);
    setJustificationIfChanged (inRightDbLabel, juce::Justification::centredLeft);
    setJustificationIfChanged (outLeftDbLabel, juce::Justification::centredRight);
    setJustificationIfChanged (outRightDbLabel, juce::Justification::centredLeft);
    rmsInLabel.setBounds (L.rmsInLabel);
    rmsOutLabel.setBounds (L.rmsOutLabel);
    inLabel.setBounds (L.inLabel);
    outLabel.setBounds (L.outLabel);
    inPeakLabel.setBounds (L.inPeakLabel);
    outPeakLabel.setBounds (L.outPeakLabel);
    rmsMeter.centreArea = L.meterCentreArea;
    peakMeterArea.setBounds (L.meterCentreArea);
    peakMeterArea.toFront (false);

    // 12. Expand button.
    row2Button.setBounds (L.row2Button);

    // 13. Footer.
    const juce::Font footerFont (10.0f * s);
    for (auto* l : { &cpuLabel, &cpuValueLabel, &footerDryWetLabel, &footerDryWetValueLabel, &footerGrValueLabel,
                     &footerCeilingLabel, &footerCeilingValueLabel })
        setFontIfChanged (*l, footerFont);
    homeButton.setBounds (L.homeButton);
    if (gpuButtonShown)
    {
        gpuProcessingButton.setBounds (L.gpuProcessingButton);
        gpuProcessingButton.getProperties().set ("fontHeight", (double) (11.0f * s));
    }
    footerBars.cpuZone = L.cpuZone;
    cpuLabel.setBounds (L.cpuLabel);
    cpuValueLabel.setBounds (L.cpuValueLabel);
    cpuBar.setBounds (L.cpuBar);
    footerBars.dryWetZone = L.dryWetZone;
    footerDryWetLabel.setBounds (L.footerDryWetLabel);
    footerDryWetValueLabel.setBounds (L.footerDryWetValueLabel);
    footerBars.grZone = L.grZone;
    footerGrBar.setBounds (L.footerGrBar);
    footerGrValueLabel.setBounds (L.footerGrValueLabel);
    footerBars.ceilingZone = L.ceilingZone;
    footerCeilingLabel.setBounds (L.footerCeilingLabel);
    footerCeilingValueLabel.setBounds (L.footerCeilingValueLabel);
    titleLabel.setBounds (L.titleLabel);
    setFontIfChanged (titleLabel, juce::Font (11.0f * s));
    setJustificationIfChanged (titleLabel, juce::Justification::centred);
    titleLabel.toBack();
    hystSubLPFButton.toFront (false);
    modelModeToggle.toFront (false);

    // 14. Fonts.
    hoverValueFont = juce::Font ((float) L.hoverFontHeight);
    for (auto* l : { &inLabel, &outLabel, &rmsInLabel, &rmsOutLabel, &inPeakLabel, &outPeakLabel, &inLeftDbLabel,
                     &inRightDbLabel, &outLeftDbLabel, &outRightDbLabel })
        setFontIfChanged (*l, labelFont (*l, 13.0f * s));
    setFontIfChanged (helpLabel, labelFont (helpLabel, 13.0f * s));
    for (auto* t : { &hpfTightToggle, &clipperPosToggle, &analogExpansionMSToggle, &transPatternToggle, &abSlotToggle,
                     &modelModeToggle, &lowShelfPreTransToggle, &highShelfPreTransToggle })
    {
        t->setTypeface (lookAndFeel.latinTypeface);
        t->setFontSize (12.0f * s);
    }

    // 15. The editor's own corner, in pixels.
    if (resizeCorner != nullptr)
        resizeCorner->setBounds (L.resizeCorner);
}

void VantrelEditor::updateRow2Visibility()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &analogExpansionKnob, &analogExpansionLabel, &amplitudeLfoKnob, &amplitudeLfoLabel, &hysteresisKnob,
             &hysteresisLabel, &hysteresisBloomKnob, &hysteresisBloomLabel, &analogClipCharKnob, &analogClipCharLabel,
             &clipSymmetryKnob, &clipSymmetryLabel, &eqResponseOverlay, &clipCharOverlay })
        if (c->isVisible() != row2Shown)
            c->setVisible (row2Shown);
}

void VantrelEditor::row2Clicked()
{
    const bool shown = ! row2Shown;

    // Where the taller window would not fit the screen, it first takes the largest size
    // that does; then only its height follows the animation.
    if (shown && ! row2Animating)
        if (const int largest = largestFittingPercent (true); editorgeom::percentForWidth (getWidth()) > largest)
        {
            processorRef.editorScale = largest;
            const auto size = editorgeom::windowSizeForPercent (largest, false);
            constrainer.holdWidth (0);
            setBounds (getX(), getY(), size.width, size.height);
        }

    row2Shown = shown;
    processorRef.row2Expanded = shown;

    auto& session = brui::sessionUi();
    session.editorScale = processorRef.editorScale.load();
    session.row2Expanded = processorRef.row2Expanded.load();
    session.saved = true;

    setRow2ButtonText();
    row2Target = shown ? 1.0f : 0.0f;
    row2Animating = true;
    // Only the height follows the animation; a click during it turns it back from where it is.
    constrainer.holdWidth (getWidth());
    updateRow2Visibility();
}

void VantrelEditor::resizeCornerReleased()
{
    recordSessionUi();
}
