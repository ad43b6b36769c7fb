#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A segmented switch of two or three positions with a translucent thumb that slides to the
    selected one. A click only reports the position through a callback; the owner decides,
    writes selectedIndex and starts the timer (16 ms) to animate the thumb there. */
class SlideToggle : public juce::Component, public juce::Timer
{
public:
    SlideToggle();
    ~SlideToggle() override;

    std::function<void()> onClick;              // when neither of the two below is set
    std::function<void (int)> onSelect;         // clicked position, when onSelectEx is not set
    std::function<void (int, bool)> onSelectEx; // clicked position, popup-menu click

    int selectedIndex = 0; // target position; written by the owner only
    float animPos = 0.0f;  // thumb position in positions, moved by the timer
    int numPositions = 2;  // 2 or 3
    bool positionEnabled[4] { true, true, true, true };
    juce::String labels[4] { "A", "B", {}, {} };
    juce::Colour positionColours[4] { juce::Colour (0xff4fc3f7), juce::Colour (0xffff9800), juce::Colour (0xffff8800),
                                      juce::Colour (0xfffdd835) };
    juce::Colour textColour { 0xffddddee };
    float fontSize = 12.0f;
    juce::Typeface::Ptr typeface;

    /** Two captions; repaints only when captions or count change. */
    void setLabels (const juce::String& a, const juce::String& b);
    /** Two or three captions (two when c is empty); repaints only when something changes. */
    void setLabels (const juce::String& a, const juce::String& b, const juce::String& c);
    void setTypeface (juce::Typeface::Ptr newTypeface);
    void setFontSize (float newSize);

    /** The position a press at x (relative to the toggle) falls in, clamped to the segments. */
    int positionAt (float x) const;

    void mouseDown (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlideToggle)
};
