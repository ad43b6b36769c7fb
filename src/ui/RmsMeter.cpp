/*
 * Turns linear levels into needle angles and colours, and paints two dial faces with two needles
 * each. The conversions from level to dB, from dB to angle and from dB to colour keep no state, so
 * the cached faces and the moving needles agree on where a value lies and how it is coloured. A
 * paint redraws the face image when faceDirty is set or its pixel size no longer fits, blits it,
 * then moves the four smoothed levels on by one step. Drawing works in component units throughout;
 * the display scale enters through the transform of the cached image.
 */
#include "ui/RmsMeter.h"

#include <cmath>

// Three spans are each mapped to t from 0 to 1: -36 to -12, -12 to -6 and -6 to 0 dB. At -24 dB t
// is 0.5 and p about 0.18, so the colour is still mostly blue. Above 0 dB p exceeds 1, which
// interpolatedWith answers with the end colour. The spans meet without a jump, since a span's end
// colour is the next one's start.
juce::Colour RmsMeter::getColourForDB (float dB)
{
    static const juce::Colour colorSafe { 0xff4fc3f7 };
    static const juce::Colour colorWarm { 0xfffdd835 };
    static const juce::Colour colorClip { 0xffe53935 };
    static const juce::Colour colorOver { 0xffff4444 };

    // NaN compares false with everything and would pass a clamp untouched.
    const float d = std::isnan (dB) ? -36.0f : juce::jlimit (-36.0f, 3.0f, dB);

    juce::Colour from = colorClip, to = colorOver;
    float t = d / 6.0f + 1.0f;
    if (d < -12.0f)
    {
        from = colorSafe;
        to = colorWarm;
        t = d / 24.0f + 1.5f;
    }
    else if (d < -6.0f)
    {
        from = colorWarm;
        to = colorClip;
        t = d / 6.0f + 2.0f;
    }

    // t^2.5 keeps each span near its lower colour for most of its width.
    const float p = t * t * std::sqrt (juce::jmax (0.0f, t));
    return from.interpolatedWith (to, p);
}

RmsMeter::RmsMeter()
{
    for (auto& level : levels)
    {
        // A target of 1 set at rest on 0 gives 0.5 at the first paint and 1 at the second.
        level.reset (2);
        level.setCurrentAndTargetValue (0.0f);
    }
}

RmsMeter::~RmsMeter() = default;

float RmsMeter::levelToDb (float level) noexcept
{
    // Zero and negative levels have no finite logarithm, so they are answered before it is taken.
    // Infinity also lands on the floor, not at full scale.
    if (! std::isfinite (level) || level <= 0.0f)
        return -60.0f;
    return juce::jmax (20.0f * std::log10 (level), -60.0f);
}

float RmsMeter::angleForDb (float dB) noexcept
{
    if (! (dB >= -36.0f)) // also a dB that is not a number
        return -0.5f;
    // Linear over 36 dB: -18 dB points straight up, and levels above 0 dB stay at the right-hand
    // end.
    return juce::jmin (dB, 0.0f) / 36.0f + 0.5f;
}

// For 400 x 100 pixels and a negative needleGap the scale is 1, the gap 16 and each face 188 wide,
// starting at x = 4 and x = 208. The faces run from y = 89 to 181, which puts the pivot at y =
// 177; with a radius of 169.2 the arc peaks at y = 7.8, just inside the component.
RmsMeter::Layout RmsMeter::layoutFor (float w, float h, float needleGap) noexcept
{
    Layout layout;
    layout.scale = 0.0025f * w;
    const float gap = needleGap >= 0.0f ? needleGap : 0.04f * w;
    const float fw = (0.98f * w - gap) / 2.0f;
    const float fh = h - 0.02f * w;
    const float y0 = 0.85f * h + 0.01f * w;
    layout.inFace = { 0.01f * w, y0, fw, fh };
    layout.outFace = { 0.01f * w + gap + fw, y0, fw, fh };
    return layout;
}

juce::Point<float> RmsMeter::pivotOf (juce::Rectangle<float> face, float s) noexcept
{
    return { face.getX() + face.getWidth() / 2.0f, face.getBottom() - 4.0f * s };
}

namespace
{
juce::Point<float> onDial (juce::Point<float> pivot, float angle, float radius)
{
    // Screen y grows downward, so the cosine is subtracted. Angles run clockwise from the top as
    // in addCentredArc, which keeps ticks and needle tips on the arc.
    return { pivot.x + radius * std::sin (angle), pivot.y - radius * std::cos (angle) };
}
} // namespace

void RmsMeter::drawMeterStatic (juce::Graphics& g, juce::Rectangle<float> face, const char* label, float s)
{
    const auto pivot = pivotOf (face, s);
    const float R = radiusOf (face);

    // Coloured arc in 50 segments of 0.72 dB, each in the colour of its middle.
    for (int k = 0; k < 50; ++k)
    {
        const float from = -36.0f + 0.72f * (float) k, to = -36.0f + 0.72f * (float) (k + 1);
        juce::Path segment;
        segment.addCentredArc (pivot.x, pivot.y, R, R, 0.0f, angleForDb (from), angleForDb (to), true);
        g.setColour (getColourForDB ((from + to) / 2.0f).withAlpha ((juce::uint8) 0xf2));
        // The arc colours are translucent; butt ends stop neighbouring segments from overlapping
        // into darker joints.
        g.strokePath (segment, juce::PathStrokeType (2.5f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Ticks at every dB, long ones every 3 dB, pointing outward from the arc.
    for (int d = -36; d <= 0; ++d)
    {
        const bool major = d % 3 == 0;
        const float angle = angleForDb ((float) d);
        g.setColour (getColourForDB ((float) d).withAlpha ((juce::uint8) (major ? 0xf2 : 0xb2)));
        g.drawLine ({ onDial (pivot, angle, R), onDial (pivot, angle, R + (major ? 10.0f : 4.0f) * s) }, (major ? 0.8f : 0.4f) * s);
    }

    // Numbers every 6 dB, just beyond the long ticks.
    for (int d = -36; d <= 0; d += 6)
    {
        const auto centre = onDial (pivot, angleForDb ((float) d), R + 18.0f * s);
        const auto box = juce::Rectangle<float> (centre.x - 16.0f * s, centre.y - 8.0f * s, 32.0f * s, 16.0f * s).toNearestInt();
        g.setColour (getColourForDB ((float) d).withAlpha ((juce::uint8) 0xff));
        g.drawText (juce::String (d), box, juce::Justification::centred, true);
    }

    if (label != nullptr && *label != 0)
    {
        g.setColour (juce::Colour (0x99ddddee));
        g.drawText (label, juce::Rectangle<float> (pivot.x - 20.0f * s, pivot.y + 2.0f * s, 40.0f * s, 14.0f * s).toNearestInt(),
                    juce::Justification::centred, true);
    }
}

void RmsMeter::drawMeterNeedle (juce::Graphics& g, juce::Rectangle<float> face, float level, float s)
{
    const float dB = levelToDb (level);
    const auto pivot = pivotOf (face, s);
    juce::Path needle;
    needle.startNewSubPath (pivot);
    needle.lineTo (onDial (pivot, angleForDb (dB), radiusOf (face)));

    const auto colour = getColourForDB (dB);
    const juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::curved;
    // A wider translucent stroke goes down first and the brighter opaque one on top, leaving a
    // soft edge around the needle.
    g.setColour (colour.interpolatedWith (juce::Colours::white, 0.2f).withAlpha ((juce::uint8) 0xcc));
    g.strokePath (needle, juce::PathStrokeType (1.6f * s, joints, juce::PathStrokeType::rounded));
    g.setColour (colour.interpolatedWith (juce::Colours::white, 0.5f).withAlpha ((juce::uint8) 0xff));
    g.strokePath (needle, juce::PathStrokeType (1.2f * s, joints, juce::PathStrokeType::rounded));
}

void RmsMeter::setDisplayScale (float scale)
{
    if (! std::isfinite (scale) || scale <= 0.0f)
        scale = 1.0f;
    // The comparison is with the stored scale, so small changes that add up still pass the
    // threshold in the end.
    if (std::abs (scale - displayScale) > 0.01f)
    {
        displayScale = scale;
        faceDirty = true;
        repaint();
    }
}

void RmsMeter::parentHierarchyChanged()
{
    float scale = 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getScreenBounds().getCentre()))
        scale = (float) display->scale;
    setDisplayScale (scale);
}

void RmsMeter::resized()
{
    faceDirty = true;
    // A new size can move the component's centre onto another display, so the scale is looked up
    // again here.
    parentHierarchyChanged();
}

void RmsMeter::paint (juce::Graphics& g)
{
    // The needles start at pivots below the component; the clip cuts them at its edge even if the
    // component is painted unclipped.
    g.reduceClipRegion (getLocalBounds());

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto layout = layoutFor (w, h, needleGap);
    const float s = layout.scale;

    // The image is sized in physical pixels: 400 units at a scale of 1.5 give 600. At least one
    // pixel keeps the image valid for an empty component.
    const int iw = juce::jmax (1, juce::roundToInt (w * displayScale));
    const int ih = juce::jmax (1, juce::roundToInt (h * displayScale));
    if (faceDirty || ! faceCache.isValid() || faceCache.getWidth() != iw || faceCache.getHeight() != ih)
    {
        juce::Image faces (juce::Image::ARGB, iw, ih, true);
        {
            // The inner block ends this context before the image is stored, so its drawing is
            // finished by then.
            juce::Graphics fg (faces);
            fg.addTransform (juce::AffineTransform::scale (displayScale));
            drawMeterStatic (fg, layout.inFace, "IN", s);
            drawMeterStatic (fg, layout.outFace, "OUT", s);
        }
        faceCache = faces;
        faceDirty = false;
    }

    g.drawImage (faceCache, getLocalBounds().toFloat());

    // getNextValue advances the ramp, so it must be called once per needle and paint; a second
    // call would shorten the movement.
    for (int i = 0; i < 4; ++i)
        drawMeterNeedle (g, i < 2 ? layout.inFace : layout.outFace, levels[i].getNextValue(), s);
}
