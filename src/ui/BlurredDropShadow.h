#pragma once

#include <juce_graphics/juce_graphics.h>

/** A soft drop shadow of a path: the path's silhouette, grown by a positive spread, blurred by the
    radius, moved by the offset and filled with the colour. Rendering is the expensive step,
    so callers draw it once into an image they keep and blit that image afterwards. */
class BlurredDropShadow
{
public:
    BlurredDropShadow (juce::Colour colour, int radius, juce::Point<int> offset, int spread = 0);

    /** Paints the shadow of the path (in the context's coordinates) onto the context. */
    void render (juce::Graphics& g, const juce::Path& path) const;

    juce::Colour getColour() const noexcept { return colour; }
    int getRadius() const noexcept { return radius; }
    juce::Point<int> getOffset() const noexcept { return offset; }
    int getSpread() const noexcept { return spread; }

    /** The blurred coverage mask of the path with its origin at the returned top-left corner
        (before the offset); public for tests. */
    juce::Image renderMask (const juce::Path& path, juce::Point<int>& topLeft) const;

private:
    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
    int spread = 0;
};
