#pragma once

#include "ui/OverlayPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The filter panel of the second row: the summed response of the low shelf, high shelf,
    low-pass and high-pass as one curve over a log frequency axis (3 Hz to 5/12 of the host rate)
    and +-12 dB, coloured point by point after the filters that shape it. It draws only what its
    fields hold; the editor computes the curves and colours and repaints. It takes no mouse
    clicks. */
class EQResponseOverlay : public juce::Component
{
public:
    static constexpr int numPoints = 128;

    EQResponseOverlay();
    ~EQResponseOverlay() override;

    void paint (juce::Graphics&) override;

    float uiScale = 1.0f;             // editor width / 1078, for the texts
    // The editor's copies of the inputs of the last computation (paint reads none of them).
    float lastLowShelfDb = -999.0f;   // 0 while the section is bypassed
    float lastHighShelfDb = -999.0f;
    bool lastLpfOn = false;
    bool lastHpfOn = false;
    float lastLpfCutoff = 0.0f;       // Hz
    float lastLpfQ = 0.0f;
    float lastHpfCutoff = 0.0f;       // Hz
    float lastHpfQ = 0.0f;
    float lastLpfResonance = -1.0f;   // lpfResonance knob, 0..100
    float lastHpfResonance = -1.0f;   // hpfResonance knob, 0..100
    float designRate = 0.0f;          // oversampled rate at which the filters were evaluated
    float sampleRate = 48000.0f;      // host rate: sets the frequency axis
    juce::Colour curveColours[4];     // low shelf, high shelf, low-pass, high-pass
    float curves[6][numPoints] {};    // rows 0..3 the four responses (dB), 4 their sum, 5 the frequencies (Hz)

    BlurredDropShadow shadow = overlayPanel::makeShadow();
    juce::Image shadowCache;

    /** Top of the frequency axis for a host rate: 5/12 of it, the rate counted as at least
        44.1 kHz (20 kHz at 48 kHz). */
    static float axisTopHz (float hostRate) noexcept;

    /** How many lines of the frequency grid 10, 100, 1k, 10k, 20k, 40k Hz are drawn for a host
        rate: those before the first that lies above 0.95 of the axis top. */
    static int gridLineCount (float hostRate) noexcept;

    /** Colour of each point of the summed curve: the filters that deviate from flat by more
        than 0.3 dB (weighted by the square of the excess, smoothed over five points) mix
        their colours; where none does the point is white at alpha 0x60. A point that is not a
        number reads as 0 dB. */
    static std::array<juce::Colour, numPoints> pointColours (const float (&curves)[6][numPoints], const juce::Colour (&colours)[4]);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQResponseOverlay)
};
