#pragma once

// Small helpers for widget tests: real mouse events, rendering into images, pixel maths,
// counting repaint requests and pumping the message queue.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace widgettest
{
/** A real mouse event at a position relative to the component. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> pos,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pos, now, 1, false);
}

inline void pressAt (juce::Component& c, juce::Point<float> pos,
                     juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    c.mouseDown (mouseEventAt (c, pos, mods));
}

inline void moveTo (juce::Component& c, juce::Point<float> pos)
{
    c.mouseMove (mouseEventAt (c, pos, {}));
}

/** The component painted (with its children) into an opaque-backed ARGB image at scale 1. */
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** A picture drawn by a function into a cleared ARGB image. */
inline juce::Image draw (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                         juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    if (! background.isTransparent())
        g.fillAll (background);
    paint (g);
    return img;
}

/** The colour src painted with an extra alpha over an opaque dst, channel by channel. */
inline juce::Colour over (juce::Colour dst, juce::Colour src, float alpha)
{
    auto mix = [alpha] (int d, int s) { return (juce::uint8) juce::roundToInt ((float) d + ((float) s - (float) d) * alpha); };
    return juce::Colour (mix (dst.getRed(), src.getRed()), mix (dst.getGreen(), src.getGreen()),
                         mix (dst.getBlue(), src.getBlue()));
}

/** Largest difference of one colour channel (alpha included). */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       juce::jmax (std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha())));
}

/** Number of pixels inside the area that differ from the colour by more than the tolerance. */
inline int countDiffering (const juce::Image& img, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    int n = 0;
    area = area.getIntersection (img.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (img.getPixelAt (x, y), colour) > tolerance)
                ++n;
    return n;
}

/** Number of pixels inside the area within the tolerance of a colour. */
inline int countNear (const juce::Image& img, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    area = area.getIntersection (img.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (img.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

inline bool identical (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Counts the repaint requests a visible component makes: attach() hands the component a
    cached image (which the component owns) that only counts. */
class RepaintCounter
{
public:
    explicit RepaintCounter (juce::Component& c) : component (c)
    {
        component.setCachedComponentImage (new Counting (count));
        count = 0; // attaching repaints once
    }
    ~RepaintCounter() { component.setCachedComponentImage (nullptr); }

    int count = 0;

private:
    struct Counting : juce::CachedComponentImage
    {
        explicit Counting (int& n) : counter (n) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            ++counter;
            return false;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++counter;
            return false;
        }
        void releaseResources() override {}
        int& counter;
    };

    juce::Component& component;
};

/** Runs the message loop until every message posted before this call has been handled. */
inline bool pumpMessages()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    for (int i = 0; i < 400 && ! *done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return *done;
}
} // namespace widgettest
