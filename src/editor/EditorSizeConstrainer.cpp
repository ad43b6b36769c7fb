#include "editor/EditorSizeConstrainer.h"

void EditorSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                         const juce::Rectangle<int>& limits, bool isStretchingTop,
                                         bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // A size of the held width is the host window reporting a height of its own: the width
    // stays, and the height is taken as it comes (the animation, or the settling after it,
    // sets the right one on its next step). Any other width is the user resizing.
    if (heldWidth > 0 && bounds.getWidth() == heldWidth)
    {
        bounds.setHeight (juce::jmax (1, bounds.getHeight()));
        return;
    }
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
}
