#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's background as pure functions of its size: the dark fill, seven soft radial
    glows placed on the full design height (so opening the second row reveals more of the same
    picture instead of moving it) and the tiled noise texture, made once per size and display
    scale into an image at device resolution. */
namespace background
{
/** The scale factor of the display showing a point: the display containing it, else the one
    whose centre is nearest (the later one on a tie); 2 when there is no display. */
double displayScaleAt (juce::Point<int> point, const juce::Array<juce::Displays::Display>& displays);

/** Size of the cache image for a window of w x h at display scale d: round (d w) x round (d h),
    each at least 1. */
juce::Rectangle<int> cacheSize (int w, int h, double d);

/** Renders the background of a window of w x h at display scale d (drawing in window pixels,
    one noise-tile pixel per window pixel). A null image when it cannot be made. */
juce::Image render (int w, int h, double d, const juce::Image& noiseTile);

/** Full design height at width w: w x 850 / 1078 in single precision, truncated. */
int fullHeight (int w) noexcept;
} // namespace background
