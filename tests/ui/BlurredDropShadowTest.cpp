/*
 * Renders BlurredDropShadow onto a small transparent image and reads single pixels to pin down its
 * blur, offset, colour and empty cases. The renderInto helper draws the shadow alone, so each
 * alpha value read back comes from the shadow and not from the shape that casts it.
 */
#include <gtest/gtest.h>

#include "ui/BlurredDropShadow.h"

namespace
{
juce::Image renderInto (const BlurredDropShadow& shadow, const juce::Path& path, int size)
{
    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    shadow.render (g, path);
    return img;
}
} // namespace

TEST (BlurredDropShadow, SoftEdgeAroundTheShapeMovedByTheOffset)
{
    juce::Path disc;
    disc.addEllipse (30.0f, 30.0f, 40.0f, 40.0f);
    // The disc has its centre at (50, 50) and radius 20. The offset moves it to centre (50, 58),
    // so its bottom edge falls at y = 78, where the probes below are taken.
    const BlurredDropShadow shadow (juce::Colour (0x8c000000), 4, { 0, 8 });
    const auto img = renderInto (shadow, disc, 100);

    // Full strength inside the moved disc, nothing far away, a ramp across its edge.
    EXPECT_NEAR (img.getPixelAt (50, 58).getAlpha(), 0x8c, 2);
    EXPECT_EQ (img.getPixelAt (5, 5).getAlpha(), 0);
    const int below = img.getPixelAt (50, 58 + 20 + 2).getAlpha();
    const int edge = img.getPixelAt (50, 58 + 20).getAlpha();
    const int inside = img.getPixelAt (50, 58 + 20 - 3).getAlpha();
    EXPECT_GT (below, 0);
    EXPECT_LT (below, edge);
    EXPECT_LT (edge, inside);
    // The shadow is black: colour channels stay zero.
    EXPECT_EQ (img.getPixelAt (50, 58).getRed(), 0);
}

TEST (BlurredDropShadow, ZeroRadiusIsTheHardSilhouette)
{
    juce::Path box;
    box.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
    // The box spans x 10 to 30 and moves to 13 to 33: x = 11 is uncovered, x = 32 newly covered.
    const BlurredDropShadow shadow (juce::Colours::black, 0, { 3, 0 });
    const auto img = renderInto (shadow, box, 50);
    EXPECT_EQ (img.getPixelAt (14, 20).getAlpha(), 255);
    EXPECT_EQ (img.getPixelAt (11, 20).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (32, 20).getAlpha(), 255);
}

TEST (BlurredDropShadow, EmptyOrUnboundedPathsDrawNothing)
{
    const BlurredDropShadow shadow (juce::Colours::black, 12, { 0, 6 });
    juce::Path empty;
    EXPECT_EQ (renderInto (shadow, empty, 20).getPixelAt (10, 10).getAlpha(), 0);

    juce::Path huge;
    huge.addRectangle (0.0f, 0.0f, 1.0e7f, 1.0e7f);
    EXPECT_EQ (renderInto (shadow, huge, 20).getPixelAt (10, 10).getAlpha(), 0);
}
