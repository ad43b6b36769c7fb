#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's size limits, with one exception: while the second row animates (and shortly
    after), the width is held. A window system answers resize requests late, so the host's
    window can report one of the animation's earlier heights after the editor has moved on;
    the fixed aspect ratio would turn that height into a new width, and so into a new scale. */
class EditorSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    /** Holds the width (0 releases it). */
    void holdWidth (int width) noexcept { heldWidth = width; }
    int getHeldWidth() const noexcept { return heldWidth; }

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    int heldWidth = 0;
};
