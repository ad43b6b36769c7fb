/*
 * Draws a segmented switch and reports presses, while the selection itself stays with the owner. A
 * press is turned into a position and handed to one callback; neither selectedIndex nor the timer
 * is touched here. Once the owner has written selectedIndex and started the timer, its ticks pull
 * animPos towards that index and stop the timer on arrival. Painting derives the thumb's place,
 * its colour and the lit caption from animPos, so they change together during the slide.
 */
#include "ui/SlideToggle.h"

#include "ui/Typefaces.h"

#include <cmath>

namespace
{
constexpr float kCorner = 4.0f;
const juce::Colour kTrackFill { 0xff1a1c24 };
const juce::Colour kTrackOutline { 0xff2a2c36 };
const juce::Colour kDivider { 0x802a2c36 };

// The per-position arrays hold four entries and the count is also a divisor, so a stray
// numPositions is forced into 1 to 4.
int positionCount (int n) { return juce::jlimit (1, 4, n); }
} // namespace

SlideToggle::SlideToggle() = default;
SlideToggle::~SlideToggle() = default;

void SlideToggle::setLabels (const juce::String& a, const juce::String& b)
{
    // The third caption and the count are compared too, so going from three positions back to two
    // is not mistaken for no change.
    if (labels[0] == a && labels[1] == b && labels[2].isEmpty() && numPositions == 2)
        return;
    labels[0] = a;
    labels[1] = b;
    labels[2] = {};
    numPositions = 2;
    repaint();
}

void SlideToggle::setLabels (const juce::String& a, const juce::String& b, const juce::String& c)
{
    const int wanted = c.isEmpty() ? 2 : 3;
    if (labels[0] == a && labels[1] == b && labels[2] == c && numPositions == wanted)
        return; // the model selector calls this on every refresh tick
    labels[0] = a;
    labels[1] = b;
    labels[2] = c;
    numPositions = wanted;
    repaint();
}

void SlideToggle::setTypeface (juce::Typeface::Ptr newTypeface)
{
    typeface = std::move (newTypeface);
    repaint();
}

void SlideToggle::setFontSize (float newSize)
{
    fontSize = newSize;
    repaint();
}

int SlideToggle::positionAt (float x) const
{
    const int n = positionCount (numPositions);
    const float w = (float) getWidth();
    // Written as a negated comparison so that zero width is caught before the division.
    if (! (w > 0.0f) || ! std::isfinite (x))
        return 0;
    // At 120 pixels with three positions, x = 50 gives 1.25 and so position 1; x = 120 gives 3,
    // which the outer clamp brings back to 2.
    const float raw = x * (float) n / w;
    // Clamp in float first: a press far outside must not overflow the conversion.
    return juce::jlimit (0, n - 1, (int) juce::jlimit (-1.0f, (float) n, raw));
}

void SlideToggle::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled()) // also false when an ancestor is disabled
        return;

    const int pos = positionAt (e.position.x);
    if (! positionEnabled[pos])
        return;

    // One callback runs at most, the most detailed one that is set. A press on the position
    // already selected is reported as well.
    if (onSelectEx)
    {
        auto callback = onSelectEx; // the owner may replace its callbacks from inside
        // A secondary click: the right button, or the control key held (on every platform).
        callback (pos, e.mods.isPopupMenu() || e.mods.isCtrlDown());
    }
    else if (onSelect)
    {
        auto callback = onSelect;
        callback (pos);
    }
    else if (onClick)
    {
        auto callback = onClick;
        callback();
    }
}

void SlideToggle::enablementChanged()
{
    repaint();
}

void SlideToggle::timerCallback()
{
    const float target = (float) selectedIndex;
    if (std::isfinite (animPos) && std::abs (animPos - target) > 0.005f)
    {
        // Each tick covers 28 % of the remaining way: from 0 to 1 the thumb passes 0.28, 0.48 and
        // 0.63. After 17 ticks less than 0.005 is left, and the 18th snaps to the target and stops
        // the timer.
        animPos += (target - animPos) * 0.28f;
    }
    else
    {
        animPos = target; // also mends a position that is not a number
        stopTimer();
    }
    repaint();
}

void SlideToggle::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const int n = positionCount (numPositions);
    // The property dims the drawing without blocking presses, because mouseDown asks isEnabled
    // alone.
    const float dim = (! isEnabled() || (bool) getProperties().getWithDefault ("visuallyDisabled", false)) ? 0.3f : 1.0f;
    // The thumb is a coordinate: a broken position draws at the first segment.
    const float pos = std::isfinite (animPos) ? juce::jlimit (0.0f, (float) (n - 1), animPos) : 0.0f;

    g.setColour (kTrackFill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kCorner);
    g.setColour (kTrackOutline);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), kCorner, 1.0f);

    // At pos = 1.4 the thumb is 40 % of the way from colour 1 to colour 2. A whole position such
    // as 1.0 uses k = 0 with a proportion of 1, which gives exactly colour 1.
    const int k = pos > 2.0f ? 2 : (pos > 1.0f ? 1 : 0);
    const auto thumbColour = positionColours[k].interpolatedWith (positionColours[juce::jmin (3, k + 1)],
                                                                  juce::jlimit (0.0f, 1.0f, pos - (float) k));

    const float segment = w / (float) n;
    const juce::Rectangle<float> thumb (segment * pos, 0.0f, segment, h);
    g.setColour (thumbColour.withAlpha (0.18f * dim));
    g.fillRoundedRectangle (thumb, kCorner);
    g.setColour (thumbColour.withAlpha (0.7f * dim));
    g.drawRoundedRectangle (thumb.reduced (0.5f), kCorner, 1.0f);
    // Without height both ends of the gradient would fall on the same point.
    if (h > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (thumbColour.withAlpha (0.1f * dim), thumb.getCentreX(), 0.0f,
                                                 juce::Colour (0x00000000), thumb.getCentreX(), 0.4f * h, false));
        g.fillRoundedRectangle (thumb.withHeight (0.4f * h), kCorner);
    }

    g.setColour (kDivider);
    for (int i = 1; i < n; ++i)
    {
        const float x = w * (float) i / (float) n;
        g.drawLine (x, 4.0f, x, h - 4.0f, 1.0f);
    }

    for (int i = 0; i < n; ++i)
    {
        // A caption lights up when the thumb is less than half a segment away, so it changes over
        // midway through the slide. A disabled position in a dimmed toggle ends at 0.2 x 0.3 =
        // 0.06 of its alpha.
        auto colour = std::abs (pos - (float) i) < 0.5f ? positionColours[i] : textColour.withAlpha ((juce::uint8) 0x59);
        colour = colour.withMultipliedAlpha (positionEnabled[i] ? dim : 0.2f * dim);
        g.setColour (colour);
        // The font is chosen per caption, so one that needs the fallback typeface leaves the
        // others unchanged.
        g.setFont (typefaces::fontFor (typeface, labels[i], fontSize));
        g.drawText (labels[i], juce::Rectangle<float> ((float) i * segment, 0.0f, segment, h), juce::Justification::centred,
                    false);
    }
}
