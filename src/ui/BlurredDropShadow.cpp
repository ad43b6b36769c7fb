/*
 * Turns a path into a soft, tinted shadow in two stages. renderMask rasterises the silhouette into
 * a one-channel image, blurs its coverage in floats and reports where the image belongs; render
 * then paints that image through the shadow colour at the offset. An invalid image means there is
 * nothing to draw. No result is kept, so each render call repeats the blur.
 */
#include "ui/BlurredDropShadow.h"

#include <cmath>
#include <vector>

namespace
{
// One pass of a running-sum box filter of half-width r along a line of n values.
void boxBlurLine (const float* in, float* out, int n, int stride, int r)
{
    const float norm = 1.0f / (float) (2 * r + 1);
    float sum = 0.0f;
    // Samples outside the line count as zero while norm stays fixed, so coverage fades towards the
    // ends instead of being renormalised.
    for (int i = -r; i <= r; ++i)
        if (i >= 0 && i < n)
            sum += in[i * stride];

    for (int i = 0; i < n; ++i)
    {
        out[i * stride] = sum * norm;
        const int leaving = i - r;
        const int entering = i + r + 1;
        if (leaving >= 0)
            sum -= in[leaving * stride];
        if (entering < n)
            sum += in[entering * stride];
    }
}

// Three box passes per direction approximate a Gaussian; the half-widths are chosen so the
// result's standard deviation is half the blur radius, as a CSS-style blur radius reads.
void blur (std::vector<float>& plane, int w, int h, int radius)
{
    if (radius <= 0 || w <= 0 || h <= 0)
        return;

    const double sigma = radius * 0.5;
    // Three boxes of half-width r have a variance of r * r + r; solving that for sigma squared
    // gives this formula. Radius 10 gives sigma 5, then 4.52, rounded to 5.
    const int r = juce::jmax (1, (int) std::lround ((std::sqrt (4.0 * sigma * sigma + 1.0) - 1.0) * 0.5));

    std::vector<float> tmp (plane.size());
    for (int pass = 0; pass < 3; ++pass)
    {
        // Rows go from plane to tmp and columns back again, because the running sum still needs
        // input values that an in-place pass would have overwritten.
        for (int y = 0; y < h; ++y)
            boxBlurLine (plane.data() + (size_t) y * (size_t) w, tmp.data() + (size_t) y * (size_t) w, w, 1, r);
        for (int x = 0; x < w; ++x)
            boxBlurLine (tmp.data() + x, plane.data() + x, h, w, r);
    }
}
} // namespace

BlurredDropShadow::BlurredDropShadow (juce::Colour c, int r, juce::Point<int> o, int s)
    : colour (c), radius (juce::jmax (0, r)), offset (o), spread (s)
{
}

juce::Image BlurredDropShadow::renderMask (const juce::Path& path, juce::Point<int>& topLeft) const
{
    auto shape = path;
    if (spread > 0 && ! shape.isEmpty())
    {
        // Grow the silhouette by the spread before blurring.
        juce::Path outline;
        // The stroke is centred on the outline, so twice the spread as width reaches exactly one
        // spread outwards.
        juce::PathStrokeType (2.0f * (float) spread).createStrokedPath (outline, shape);
        shape.addPath (outline);
    }

    const auto bounds = shape.getBounds();
    if (bounds.isEmpty() || ! std::isfinite (bounds.getX()) || ! std::isfinite (bounds.getY()))
        return {};

    // The three passes reach 3 * r pixels, 15 for radius 10, and the margin of 22 keeps the fading
    // edge inside the mask.
    const int margin = 2 * radius + 2;
    const auto area = bounds.getSmallestIntegerContainer().expanded (margin);
    if (area.getWidth() > 8192 || area.getHeight() > 8192)
        return {};

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        // The inner scope ends the drawing context before the pixels are read back.
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        mg.fillPath (shape, juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
    }

    const int w = area.getWidth(), h = area.getHeight();
    std::vector<float> plane ((size_t) w * (size_t) h);
    {
        const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane[(size_t) y * (size_t) w + (size_t) x] = *data.getPixelPointer (x, y) / 255.0f;
    }

    blur (plane, w, h, radius);

    {
        const juce::Image::BitmapData data (mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *data.getPixelPointer (x, y) = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (plane[(size_t) y * (size_t) w + (size_t) x] * 255.0f));
    }

    topLeft = area.getTopLeft();
    return mask;
}

void BlurredDropShadow::render (juce::Graphics& g, const juce::Path& path) const
{
    juce::Point<int> topLeft;
    const auto mask = renderMask (path, topLeft);
    if (! mask.isValid())
        return;

    g.saveState();
    g.setColour (colour);
    // The final true uses the mask as alpha for the current colour, so the colour's own alpha also
    // weakens the shadow.
    g.drawImageAt (mask, topLeft.x + offset.x, topLeft.y + offset.y, true);
    g.restoreState();
}
