#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The window's two analog needle meters, "IN" on the left and "OUT" on the right, each with a
    needle for the left and one for the right channel over a dial from -36 dB to 0 dB. The dial
    faces are drawn once into an image at the display's pixel scale; a paint draws that image
    and the four needles. The pivots lie below the component, so only the band of arc, ticks
    and numbers shows, with the needles coming in from the bottom edge. The editor sets the
    needles' targets every tick and repaints; every needle moves in two steps, one per paint.

    The class also owns the one mapping from a level to a colour that every level, load and
    gain-reduction display of the window uses. */
class RmsMeter : public juce::Component
{
public:
    RmsMeter();
    ~RmsMeter() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Colour of a level on the -36..+3 dB scale: blue up to -36 dB, yellow at -12, red at -6,
        light red from 0 dB up. A level that is not a number reads as the floor, so a broken
        measurement can never reach the colour arithmetic. */
    static juce::Colour getColourForDB (float dB);

    /** One dial face: coloured arc, ticks, numbers and (below the pivot) the label. */
    static void drawMeterStatic (juce::Graphics& g, juce::Rectangle<float> face, const char* label, float s);

    /** One needle for a linear level (1 = full scale). */
    static void drawMeterNeedle (juce::Graphics& g, juce::Rectangle<float> face, float level, float s);

    /** The needle's dB for a linear level: 20 log10, floored at -60. Silence, and a level that
        is not a finite number, reads as -60. */
    static float levelToDb (float level) noexcept;

    /** Needle angle in radians clockwise from straight up: -0.5 up to -36 dB, +0.5 from 0 dB. */
    static float angleForDb (float dB) noexcept;

    /** Face scale (0.0025 x width) and the two face areas of a meter of w x h pixels. */
    struct Layout
    {
        float scale = 0.0f;
        juce::Rectangle<float> inFace, outFace;
    };
    static Layout layoutFor (float w, float h, float needleGap) noexcept;

    /** The pivot of a face's needles and the dial radius. */
    static juce::Point<float> pivotOf (juce::Rectangle<float> face, float s) noexcept;
    static float radiusOf (juce::Rectangle<float> face) noexcept { return 0.9f * face.getWidth(); }

    /** Takes the scale factor of the display that shows the meter; a change of more than 0.01
        rebuilds the faces at the next paint. */
    void setDisplayScale (float scale);

    // Written by the editor: the targets of the four needles every tick (input left, input
    // right, output left, output right, linear), the gap between the faces from its layout
    // (negative: 4 % of the width) with faceDirty, and the column between the two faces in
    // editor coordinates, where the editor draws the peak ladders.
    juce::SmoothedValue<float> levels[4];
    float needleGap = -1.0f;
    juce::Image faceCache;
    bool faceDirty = true;
    float displayScale = 1.0f;
    juce::Rectangle<int> centreArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RmsMeter)
};
