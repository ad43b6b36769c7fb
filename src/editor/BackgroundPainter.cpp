/*
 * Draws the window's backdrop into an image and supplies the sizes it needs. render takes the
 * pixel size from cacheSize and the height for placing the glows from fullHeight, then paints
 * fill, glows and grain in that order, each over the one before. displayScaleAt finds the scale
 * factor that the other two take as d. No state is kept between calls, so holding on to a finished
 * image is up to the caller.
 */
#include "editor/BackgroundPainter.h"

#include <cmath>

namespace background
{
double displayScaleAt (juce::Point<int> point, const juce::Array<juce::Displays::Display>& displays)
{
    if (displays.isEmpty())
        return 2.0;

    const juce::Displays::Display* best = nullptr;
    for (const auto& d : displays)
        if (d.totalArea.contains (point))
            return d.scale;

    double bestDistance = 0.0;
    for (const auto& d : displays)
    {
        const double distance = d.totalArea.getCentre().toDouble().getDistanceFrom (point.toDouble());
        // The null test accepts the first display whatever its distance, so the starting value of
        // bestDistance does not matter and best is set once the loop ends.
        if (best == nullptr || distance <= bestDistance)
        {
            best = &d;
            bestDistance = distance;
        }
    }
    return best->scale;
}

juce::Rectangle<int> cacheSize (int w, int h, double d)
{
    // The clamp comes before the cast, so a huge product cannot overflow int, and a product that
    // is not finite gives 1. A side of 1078 at scale 1.5 becomes 1617, and a side of 0 becomes 1.
    const auto side = [d] (int n) {
        const double v = std::round (d * (double) n);
        return std::isfinite (v) ? (int) juce::jlimit (1.0, 32768.0, v) : 1;
    };
    return { side (w), side (h) };
}

int fullHeight (int w) noexcept
{
    // The arithmetic has to stay in float: at width 1078 the exact product lies just below 850,
    // float rounds it up to 850 before the cast truncates, and double would give 849.
    return (int) ((float) w * 0.7884972f);
}

juce::Image render (int w, int h, double d, const juce::Image& noiseTile)
{
    const auto size = cacheSize (w, h, d);
    // The image is created uncleared because the opaque fillAll below covers it whole.
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), false);
    if (! image.isValid())
        return {};

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) d));
    g.fillAll (juce::Colour (0xff101018));

    // h sets the image size only; the glows are placed by w and hFull, and what lies below the
    // image is clipped.
    const int hFull = fullHeight (w);
    const float W = (float) w, H = (float) hFull, R = (float) juce::jmax (w, hFull);
    const juce::Rectangle<int> area (0, 0, w, hFull);

    struct Stop
    {
        double position;
        juce::uint32 argb;
    };
    struct Glow
    {
        float cx, cy, radius;
        // The stop arrays live as long as glows does; a Glow copied out of this function would be
        // left with a dangling list.
        std::initializer_list<Stop> stops;
    };
    // Red at the left, blue, teal and a small lime spot in the middle, blue at the right, a
    // faint dark patch near the centre, and a vignette that darkens the edges.
    const Glow glows[] = {
        { 0.22f, 0.55f, 0.50f, { { 0.0, 0xa6b03030 }, { 0.25, 0x73c04535 }, { 1.0, 0x00000000 } } },
        { 0.42f, 0.40f, 0.45f, { { 0.0, 0x99203080 }, { 1.0, 0x00000000 } } },
        { 0.65f, 0.38f, 0.50f, { { 0.0, 0x9918a070 }, { 0.25, 0x6630a878 }, { 1.0, 0x00000000 } } },
        { 0.60f, 0.35f, 0.22f, { { 0.0, 0x4c98c840 }, { 1.0, 0x00000000 } } },
        { 0.82f, 0.45f, 0.38f, { { 0.0, 0x8c2060c0 }, { 1.0, 0x00000000 } } },
        { 0.48f, 0.50f, 0.28f, { { 0.0, 0x330c0a1a }, { 1.0, 0x00000000 } } },
        { 0.50f, 0.45f, 0.65f, { { 0.0, 0x00000000 }, { 0.7, 0x00000000 }, { 1.0, 0x33050508 } } },
    };
    for (const auto& glow : glows)
    {
        const juce::Point<float> centre (glow.cx * W, glow.cy * H);
        const auto first = *glow.stops.begin(), last = *(glow.stops.end() - 1);
        // The constructor takes the stops at 0 and 1, and the second point sets the radius: at
        // width 1078 a radius of 0.50 is 539 pixels. Past the radius the last colour goes on,
        // which ends a glow that fades to transparent but keeps the vignette dark out to the
        // edges.
        juce::ColourGradient gradient (juce::Colour (first.argb), centre, juce::Colour (last.argb),
                                       centre.translated (glow.radius * R, 0.0f), true);
        // The two end stops are already in the gradient, so just the ones between are added.
        for (const auto& stop : glow.stops)
            if (stop.position > 0.0 && stop.position < 1.0)
                gradient.addColour (stop.position, juce::Colour (stop.argb));
        g.setGradientFill (gradient);
        g.fillRect (area);
    }

    if (noiseTile.isValid())
    {
        // Crisp grain: each tile pixel is a whole block of device pixels, not a blur.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setTiledImageFill (noiseTile, 0, 0, 1.0f);
        g.fillRect (area);
    }
    return image;
}
} // namespace background
