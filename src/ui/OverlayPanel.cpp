#include "ui/OverlayPanel.h"

#include "ui/CustomLookAndFeel.h"

void updateOverlayShadowCache (juce::Graphics& g, juce::Image& cache, int w, int h,
                               juce::Rectangle<float> panel, float cornerRadius, BlurredDropShadow& shadow)
{
    if (! cache.isValid() || cache.getWidth() != w || cache.getHeight() != h)
    {
        // An image needs at least one pixel; a component of no size gets an empty shadow.
        cache = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Path shape;
        shape.addRoundedRectangle (panel, cornerRadius);
        juce::Graphics ig (cache);
        shadow.render (ig, shape);
    }

    if (! g.getClipBounds().isEmpty())
        g.drawImageTransformed (cache, juce::AffineTransform());
}

namespace overlayPanel
{
juce::Point<float> paint (juce::Graphics& g, juce::Image& shadowCache, BlurredDropShadow& shadow, int w, int h)
{
    const auto size = panelSize (w, h);
    const float W = size.x, H = size.y;
    updateOverlayShadowCache (g, shadowCache, w, h, { inset, inset, W, H }, 6.0f, shadow);

    g.addTransform (juce::AffineTransform::translation (inset, inset));
    if (W <= 0.0f || H <= 0.0f)
        return size; // a panel without area: not even a border line

    g.setColour (juce::Colour (0xeb101020));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 4.0f);
    g.setColour (CustomLookAndFeel::kBorderColour.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 4.0f, 1.0f);

    // Everything the panels draw lies inside; the clip only matters for panels too small to
    // hold their content, whose coordinates would otherwise spill over the neighbours.
    g.reduceClipRegion (juce::Rectangle<float> (0.0f, 0.0f, W, H).getSmallestIntegerContainer());
    return size;
}
} // namespace overlayPanel
