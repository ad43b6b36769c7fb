#pragma once

#include "ui/OverlayPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The clipper panel of the second row: the static transfer curve for the current knee,
    asymmetry and bias mode, the knee regions, the drive marker, a gain-reduction bar and bars
    for the 2nd to 5th harmonics. It draws only what its fields hold; the editor writes them
    and repaints. It takes no mouse clicks. */
class ClipCharOverlay : public juce::Component
{
public:
    ClipCharOverlay();
    ~ClipCharOverlay() override;

    void paint (juce::Graphics&) override;

    float uiScale = 1.0f;        // editor width / 1078, for the texts
    float clipChar = -1.0f;      // analogClipChar, 0..10; negative gives the softest knee
    float clipDrive = 0.0f;      // analogClipTone, dB (0..24)
    float clipCeiling = 100.0f;  // analogClipCeil, 0..100 (-24..0 dB)
    float clipSymmetry = 0.0f;   // clipSymmetry, 0..100
    float grDb = 0.0f;           // current gain reduction in dB
    bool biasMode = false;       // the processor's clipBiasMode
    int analysisCounter = 2;     // the editor's harmonic-analysis counter; not drawn
    float harmonicsDb[4] { -60.0f, -60.0f, -60.0f, -60.0f }; // H2..H5 relative to H1, floor -60

    BlurredDropShadow shadow = overlayPanel::makeShadow();
    juce::Image shadowCache;

    /** Knee start (in units of the ceiling) of a clip-character value: 6 dB below the ceiling
        at 0 (or any negative value), a hard knee (1) at 10. */
    static float kneeStart (float character) noexcept;

    /** The clipper's static curve for an input u (1 = the positive ceiling). The positive half
        is linear up to the knee and bends into 1 with a tanh. Without bias mode the negative
        half does the same into -negCeiling, its knee capped at that ceiling; with bias mode it
        is the positive half mirrored and multiplied by biasGain. */
    static float transferCurve (float u, float knee, float negCeiling, bool biasMode, float biasGain) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipCharOverlay)
};
