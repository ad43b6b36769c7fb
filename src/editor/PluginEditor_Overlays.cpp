// The refresh tick's steps for the two analysis panels of the second row: gathering their
// inputs from the knobs and the processor, and running the analysis of OverlayAnalysis only
// when an input moved.

#include "editor/PluginEditor.h"

#include "editor/OverlayAnalysis.h"
#include "processor/PluginProcessor.h"

// Gathers the knob values, the gain reduction and the bias mode into one settings value and hands
// it, sanitised, to updateClipper, which decides against the state kept in clipAnalysis. Its two
// flags act separately: one copies the accepted values to the panel, the other recomputes the
// harmonics. computeFilterCurves works alike for the EQ panel, with eqShown as its memory and a
// single test for everything.
void VantrelEditor::analyseClipper()
{
    // A hidden panel costs nothing, and clipAnalysis keeps its old state, so the first tick after
    // showing it compares against what was stored last.
    if (! clipCharOverlay.isVisible())
        return;

    overlayAnalysis::ClipperSettings now;
    now.character = (float) analogClipCharKnob.getValue();
    now.drive = (float) analogClipToneKnob.getValue();
    now.ceiling = (float) analogClipCeilSlider.getValue();
    now.symmetry = (float) clipSymmetryKnob.getValue();
    now.grDb = overlayAnalysis::gainReductionDb (clipGainReduction);
    now.biasMode = processorRef.clipBiasMode.load();

    const auto update = overlayAnalysis::updateClipper (clipAnalysis, overlayAnalysis::sanitised (now));
    if (update.store)
    {
        // Read from the stored state rather than from the raw knob values, so the numbers on the
        // panel match those the harmonics are computed from.
        const auto& shown = clipAnalysis.shown;
        clipCharOverlay.clipChar = shown.character;
        clipCharOverlay.clipDrive = shown.drive;
        clipCharOverlay.clipCeiling = shown.ceiling;
        clipCharOverlay.clipSymmetry = shown.symmetry;
        clipCharOverlay.grDb = shown.grDb;
        clipCharOverlay.biasMode = shown.biasMode;
        clipCharOverlay.analysisCounter = clipAnalysis.counter;
    }
    if (update.analyse)
    {
        const auto h = overlayAnalysis::clipperHarmonicsDb (clipAnalysis.shown);
        // The whole result is copied, so harmonicsDb needs room for at least as many values as
        // clipperHarmonicsDb returns.
        std::copy (h.begin(), h.end(), std::begin (clipCharOverlay.harmonicsDb));
    }
    if (update.store || update.analyse)
        clipCharOverlay.repaint();
}

void VantrelEditor::computeFilterCurves()
{
    if (! eqResponseOverlay.isVisible())
        return;

    const auto& p = processorRef;
    overlayAnalysis::EqSettings now;
    // A bypassed shelf counts as 0 dB, so turning its knob meanwhile changes no input and causes
    // no new curves.
    now.lowShelfDb = lowShelfBypassButton.getToggleState() ? 0.0f : (float) lowShelfGainKnob.getValue();
    now.highShelfDb = highShelfBypassButton.getToggleState() ? 0.0f : (float) highShelfGainKnob.getValue();
    now.lpfOn = rawValue (rawLpfBypass) < 0.5f;
    now.hpfOn = rawValue (rawHpfBypass) < 0.5f;

    // The corners and Qs the processor designed its filters with: the low-pass at the host
    // rate (after the downsampling), the high-pass and the shelves inside the oversampled render.
    now.lpfFc = (float) VantrelProcessor::computeEffectiveLpfFc (rawValue (rawLpfScale), p.rateClass, p.hostSampleRate);
    now.lpfQ = p.lpfQ;
    // Read once into a local, so the corner and the Q below come from the same pair even if the
    // flag flips in between.
    const bool tight = p.lastHpfTight.load (std::memory_order_acquire);
    now.hpfFc = tight ? p.tubeHpfFc : p.xfmrHpfFc;
    now.hpfQ = tight ? p.tubeHpfQ : p.xfmrHpfQ;
    now.lpfResonance = (float) lpfResonanceKnob.getValue();
    now.hpfResonance = (float) hpfResonanceKnob.getValue();
    now.osSampleRate = (float) p.osSampleRate;
    now.hostSampleRate = (float) p.hostSampleRate;

    if (! overlayAnalysis::eqMoved (eqShown, now))
        return;

    // Replaced only after a move was found: later ticks compare with the settings last drawn, not
    // with those of the previous tick.
    eqShown = overlayAnalysis::sanitised (now);
    auto& panel = eqResponseOverlay;
    panel.lastLowShelfDb = eqShown.lowShelfDb;
    panel.lastHighShelfDb = eqShown.highShelfDb;
    panel.lastLpfOn = eqShown.lpfOn;
    panel.lastHpfOn = eqShown.hpfOn;
    panel.lastLpfCutoff = eqShown.lpfFc;
    panel.lastLpfQ = eqShown.lpfQ;
    panel.lastHpfCutoff = eqShown.hpfFc;
    panel.lastHpfQ = eqShown.hpfQ;
    panel.lastLpfResonance = eqShown.lpfResonance;
    panel.lastHpfResonance = eqShown.hpfResonance;
    panel.designRate = eqShown.osSampleRate;
    panel.sampleRate = eqShown.hostSampleRate;
    overlayAnalysis::eqCurveColours (eqShown, panel.curveColours);
    overlayAnalysis::computeEqCurves (eqShown, panel.curves);
    panel.repaint();
}
