#pragma once

#include "ui/BlurredDropShadow.h"

#include <cmath>

/** What the two analysis panels of the second row share: a dark rounded panel inset by 18 pixels,
    with a soft drop shadow that is rendered once per size and blitted afterwards. */

/** Draws the shadow of a rounded rectangle over the panel area from the cache, rendering the
    cache (w x h, the component's size) again only when it is missing or has another size. */
void updateOverlayShadowCache (juce::Graphics& g, juce::Image& cache, int w, int h,
                               juce::Rectangle<float> panel, float cornerRadius, BlurredDropShadow& shadow);

namespace overlayPanel
{
constexpr float inset = 18.0f;

/** The shadow both panels cast: black at alpha 0x4c, radius 12, 6 pixels down. */
inline BlurredDropShadow makeShadow() { return BlurredDropShadow (juce::Colour (0x4c000000), 12, { 0, 6 }); }

/** Panel size for a component of w x h: 18 pixels off every side, never negative. */
inline juce::Point<float> panelSize (int w, int h)
{
    return { juce::jmax ((float) w - 2.0f * inset, 0.0f), juce::jmax ((float) h - 2.0f * inset, 0.0f) };
}

/** Shadow, panel fill and border; afterwards g is translated to the panel's top-left corner
    and clipped to the panel. Returns the panel size (W, H). */
juce::Point<float> paint (juce::Graphics& g, juce::Image& shadowCache, BlurredDropShadow& shadow, int w, int h);

/** A value that is not a finite number reads as the fallback, so a broken input can never
    reach a coordinate or a colour. */
inline float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
} // namespace overlayPanel
