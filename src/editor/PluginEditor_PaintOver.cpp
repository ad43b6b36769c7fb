// Painting over the controls: the pictograms of the eight icon buttons, the value rings
// around the fifteen knobs, the four peak ladders between the needle meters and, last, the
// help box with its shadow. Open menus keep their area free of everything but the help box;
// an open value field keeps its area free of everything.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"
#include "ui/ThemePalette.h"
#include "ui/VisuallyOff.h"

using namespace theme;

namespace
{
// Marks the start of a graded ring whose knob stands at its minimum, where there is no filled arc
// to carry a colour.
const juce::Colour ringCyan (0xff00e5ff);
const juce::Colour trackColour (0xff0a0a14);

/** A ring colour as a dimmed control shows it: mostly grey, a little darker. */
juce::Colour dimmed (juce::Colour c)
{
    // The grey is mixed in first and each channel is then scaled by 5/6, with alpha left alone. A
    // red of 0 rises to about 115 and ends near 95, so even saturated colours come out as a dull
    // grey.
    const auto g = c.interpolatedWith (juce::Colours::grey, 0.9f);
    const auto darker = [] (juce::uint8 v) { return (juce::uint8) (int) ((float) v * 0.8333333f); };
    return juce::Colour (darker (g.getRed()), darker (g.getGreen()), darker (g.getBlue()), g.getAlpha());
}

// Maps 0 to 1 onto the meter's colours from -36 to 0 dB: 0.5 gives the colour of -18 dB. Values
// outside the range are clamped, so callers may pass ratios above 1.
juce::Colour levelColour (float v)
{
    return RmsMeter::getColourForDB (juce::jlimit (0.0f, 1.0f, v) * 36.0f - 36.0f);
}

// Lets neighbouring steps share one stroke when each channel differs by at most 1. The ring loop
// compares with the first colour of a run, not the previous step, so a slow gradient cannot
// stretch a run without end.
bool sameRun (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
           && std::abs (a.getBlue() - b.getBlue()) <= 1;
}

/** Where a knob's ring lies, from the knob's bounds in the window. */
struct Ring
{
    // Centre and radius in window coordinates, the start and end angles in radians, and the knob's
    // position from 0 to 1.
    float cx, cy, r, a0, a1, p;
};

// The ring follows the shorter side of the knob. At scale 1 a 100 x 100 knob leaves 80 after the
// 10-unit inset, giving a radius of 40 + 8 = 48, just inside the knob's edge.
Ring ringOf (const juce::Slider& knob, float s)
{
    const auto b = knob.getBoundsInParent().toFloat();
    const float w = juce::jmax (0.0f, b.getWidth() - 20.0f * s), h = juce::jmax (0.0f, b.getHeight() - 20.0f * s);
    const auto rotary = knob.getRotaryParameters();
    const double range = knob.getMaximum() - knob.getMinimum();
    // The position is linear in the value, whatever skew the slider has. An empty range gives 0
    // instead of a division by zero.
    const float p = range > 0.0 ? (float) juce::jlimit (0.0, 1.0, (knob.getValue() - knob.getMinimum()) / range) : 0.0f;
    return { b.getX() + 10.0f * s + w * 0.5f, b.getY() + 10.0f * s + h * 0.5f, juce::jmin (w, h) * 0.5f + 8.0f * s,
             rotary.startAngleRadians, rotary.endAngleRadians, p };
}

// Angles run clockwise from twelve o'clock. The final true starts a new sub-path, so no line leads
// into the arc from elsewhere.
juce::Path arc (const Ring& ring, float from, float to)
{
    juce::Path p;
    p.addCentredArc (ring.cx, ring.cy, ring.r, ring.r, 0.0f, from, to, true);
    return p;
}
} // namespace

// Works in nested clip regions. The outer state keeps call-out boxes excluded to the very end; the
// menu state inside it is dropped before the help box. Within them, each drawing step first tests
// whether it meets the clip, so a small repaint builds few paths. Later steps cover earlier ones,
// so their order matters.
void VantrelEditor::paintOverChildren (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float s = editorgeom::scaleOf (W);

    // An open value field (a call-out box inside the window) is never drawn over.
    juce::Graphics::ScopedSaveState outerState (g);
    for (auto* child : getChildren())
        if (dynamic_cast<juce::CallOutBox*> (child) != nullptr && child->isVisible())
            g.excludeClipRegion (child->getBounds());

    // 1. Open menus keep their area free of the pictograms, rings and ladders.
    std::optional<juce::Graphics::ScopedSaveState> menuState;
    if (settingsPanel.isVisible() || presetPanel.isVisible())
    {
        // The clip is saved before it is narrowed. Holding the state in an optional lets it
        // outlive this block and be undone by the reset ahead of the help box.
        menuState.emplace (g);
        juce::RectangleList<int> area;
        if (W >= 1 && H >= 1)
            area.add (getLocalBounds());
        for (auto* panel : { &settingsPanel, &presetPanel })
        {
            if (! panel->isVisible())
                continue;
            area.subtract (panel->getBounds());
            if (auto* sub = panel->subPanel.get())
                if (sub->isVisible() && sub->getWidth() >= 1 && sub->getHeight() >= 1)
                    area.subtract (sub->getBounds());
        }
        g.reduceClipRegion (area);
    }

    // 2. What this paint may touch.
    const auto clip = g.getClipBounds();
    const juce::PathStrokeType iconStroke (1.5f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType thinStroke (1.8f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType thickStroke (4.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType glowStroke (10.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Flat ends for the halo of the graded rings: round caps on a 10-unit stroke would reach 5
    // units beyond both ends of the filled arc.
    const juce::PathStrokeType buttGlowStroke (10.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // 3. Pictograms, in a 14 x 14 unit box centred on each button.
    const auto iconArea = [&] (const juce::Component& b) -> std::optional<juce::Rectangle<float>> {
        // An empty result means there is nothing to draw, either because the button has no size or
        // because it lies outside the clip. Callers must test it before using the box.
        const auto r = b.getBoundsInParent();
        if (r.getWidth() <= 0 || r.getHeight() <= 0 || ! r.intersects (clip))
            return std::nullopt;
        const auto c = r.toFloat().getCentre();
        return juce::Rectangle<float> (c.x - 7.0f * s, c.y - 7.0f * s, 14.0f * s, 14.0f * s);
    };
    const auto iconColour = [] (const juce::Button& b, juce::Colour c) {
        // 0x4c is about 30 % opacity.
        return isVisuallyOff (b) ? c.withAlpha ((juce::uint8) 0x4c) : c;
    };
    const auto strokeIcon = [&] (const juce::Path& path, juce::Colour colour) {
        g.setColour (colour);
        g.strokePath (path, iconStroke);
    };
    const auto drawSvgIcon = [&] (juce::TextButton& button, const char* pathData) {
        const auto box = iconArea (button);
        if (! box)
            return;
        auto path = juce::Drawable::parseSVGPath (pathData);
        if (path.isEmpty())
            return;
        // The path's own bounds are fitted into the box with proportions kept, so the units of the
        // path data do not matter.
        path.applyTransform (path.getTransformToScaleToFit (*box, true));
        g.setColour (iconColour (button, kText));
        g.fillPath (path);
    };
    // Box coordinates (u, v) in design units from the box's top-left corner.
    const auto at = [s] (const juce::Rectangle<float>& box, float u, float v) {
        return juce::Point<float> (box.getX() + u * s, box.getY() + v * s);
    };

    if (const auto box = iconArea (bypassButton))
    {
        const auto c = box->getCentre();
        juce::Path p;
        // The angles are 63 and 297 degrees, which leaves a gap of 126 degrees centred at the top
        // for the vertical bar added next.
        p.addCentredArc (c.x, c.y, 6.3f * s, 6.3f * s, 0.0f, 1.0995574f, 5.1836281f, true);
        p.startNewSubPath (c.x, c.y - 7.245f * s);
        p.lineTo (c.x, c.y - 1.26f * s);
        strokeIcon (p, iconColour (bypassButton, bypassButton.getToggleState() ? juce::Colours::white : kText));
    }
    if (const auto box = iconArea (invertPolarityButton))
    {
        const auto c = box->getCentre();
        // 5.88 x 0.707, the offset at which a diagonal meets the circle, so the slash ends on its
        // outline.
        const float d = 4.15716f * s;
        juce::Path p;
        p.addEllipse (c.x - 5.88f * s, c.y - 5.88f * s, 11.76f * s, 11.76f * s);
        p.startNewSubPath (c.x - d, c.y + d);
        p.lineTo (c.x + d, c.y - d);
        strokeIcon (p, iconColour (invertPolarityButton, invertPolarityButton.getToggleState() ? juce::Colours::white : kText));
    }
    drawSvgIcon (undoButton, "M12.5 8c-2.65 0-5.05.99-6.9 2.6L2 7v9h9l-3.62-3.62c1.39-1.16 3.16-1.88 5.12-1.88 "
                             "3.54 0 6.55 2.31 7.6 5.5l2.37-.78C21.08 11.03 17.15 8 12.5 8z");
    drawSvgIcon (redoButton, "M18.4 10.6C16.55 8.99 14.15 8 11.5 8c-4.65 0-8.58 3.03-9.96 7.22L3.9 16c1.05-3.19 "
                             "4.05-5.5 7.6-5.5 1.95 0 3.73.72 5.12 1.88L13 16h9V7l-3.6 3.6z");
    for (auto [button, down] : { std::pair { &presetSaveButton, true }, std::pair { &presetLoadButton, false } })
    {
        const auto box = iconArea (*button);
        if (! box)
            continue;
        juce::Path p;
        // Adds each polyline as a separate sub-path of the same icon, so one stroke call draws
        // arrow and tray together. The first point is read unconditionally, so the list must not
        // be empty.
        const auto line = [&] (std::initializer_list<juce::Point<float>> points) {
            auto it = points.begin();
            p.startNewSubPath (at (*box, it->x, it->y));
            for (++it; it != points.end(); ++it)
                p.lineTo (at (*box, it->x, it->y));
        };
        if (down)
        {
            line ({ { 7.0f, 1.4f }, { 7.0f, 8.4f } });
            line ({ { 2.8f, 4.2f }, { 7.0f, 8.4f }, { 11.2f, 4.2f } });
        }
        else
        {
            line ({ { 7.0f, 8.4f }, { 7.0f, 1.4f } });
            line ({ { 2.8f, 5.6f }, { 7.0f, 1.4f }, { 11.2f, 5.6f } });
        }
        line ({ { 2.1f, 9.8f }, { 2.1f, 13.3f }, { 11.9f, 13.3f }, { 11.9f, 9.8f } });
        strokeIcon (p, iconColour (*button, kText));
    }
    if (const auto box = iconArea (homeButton))
    {
        juce::Path p;
        p.startNewSubPath (at (*box, 7.0f, 1.4f));
        p.lineTo (at (*box, 11.2f, 6.3f));
        p.lineTo (at (*box, 2.8f, 6.3f));
        p.closeSubPath();
        p.addRectangle (at (*box, 3.92f, 6.3f).x, at (*box, 3.92f, 6.3f).y, 6.16f * s, 6.3f * s);
        strokeIcon (p, iconColour (homeButton, kText));
    }
    if (const auto box = iconArea (settingsButton))
    {
        // Six teeth, clockwise from straight up.
        const auto c = box->getCentre();
        const auto polar = [&] (float radius, float degrees) {
            const float a = juce::degreesToRadians (degrees);
            return juce::Point<float> (c.x + radius * std::cos (a), c.y + radius * std::sin (a));
        };
        const float inner = 4.368f * s, outer = 6.72f * s;
        juce::Path p;
        for (int k = 0; k < 6; ++k)
        {
            // Each tooth spans 60 degrees. The first rises from -90 on the inner radius to -72 on
            // the outer, runs to -60, drops back at -48 and follows the root to -30, where the
            // next begins. Since y grows downwards, rising angles turn clockwise.
            const float b = -90.0f + 60.0f * (float) k;
            if (k == 0)
                p.startNewSubPath (polar (inner, b));
            else
                p.lineTo (polar (inner, b));
            p.lineTo (polar (outer, b + 18.0f));
            p.lineTo (polar (outer, b + 30.0f));
            p.lineTo (polar (inner, b + 42.0f));
            p.lineTo (polar (inner, b + 60.0f));
        }
        p.closeSubPath();
        p.addEllipse (c.x - 2.1504f * s, c.y - 2.1504f * s, 4.3008f * s, 4.3008f * s);
        strokeIcon (p, iconColour (settingsButton, kText));
    }

    // 4-6. Value rings. A ring and its glow stay within 30 units of the knob.
    const int margin = editorgeom::roundHalfEven (30.0f * s);
    // The enlarged bounds catch repaints that meet only the glow outside the knob, which would
    // otherwise be wiped without being redrawn.
    const auto touches = [&] (const juce::Slider& knob) {
        return knob.getBoundsInParent().expanded (margin).intersects (clip);
    };
    // Strokes from back to front: a wide halo at about 12 % opacity, a thin whitened core, then
    // the 4-unit body. The body is about 90 % opaque, so the core only lightens its middle
    // slightly.
    const auto stroke3 = [&] (const juce::Path& path, juce::Colour colour, bool glow, const juce::PathStrokeType& halo) {
        if (glow)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
            g.strokePath (path, halo);
        }
        g.setColour (colour.interpolatedWith (juce::Colours::white, 0.75f));
        g.strokePath (path, thinStroke);
        g.setColour (colour.withAlpha ((juce::uint8) 0xe6));
        g.strokePath (path, thickStroke);
    };
    const auto drawKnobTrack = [&] (const Ring& ring) {
        g.setColour (trackColour);
        g.strokePath (arc (ring, ring.a0, ring.a1), thickStroke);
    };
    // The arc is just 0.036 radians, about 2 degrees, so the round caps make it look almost like a
    // dot.
    const auto drawRingMarker = [&] (const Ring& ring, float angle, juce::Colour colour) {
        stroke3 (arc (ring, angle - 0.018f, angle + 0.018f), colour, true, glowStroke);
    };

    // Rings graded by position: from the colour of -36 dB at the start to that of 0 dB.
    for (auto* knob : { &tubeDriveKnob, &analogExpansionKnob, &hysteresisKnob, &hysteresisBloomKnob, &amplitudeLfoKnob,
                        &transToleranceKnob, &analogClipCharKnob, &clipSymmetryKnob, &lpfResonanceKnob,
                        &hpfResonanceKnob })
    {
        if (! knob->isVisible() || ! touches (*knob))
            continue;
        const auto ring = ringOf (*knob, s);
        const bool off = isVisuallyOff (*knob);
        drawKnobTrack (ring);

        // The filled part in whole steps of 1/256 of the sweep, rounded down: a position of 0.5
        // gives 128 steps.
        const int n = (int) (ring.p * 256.0f);
        const float step = (ring.a1 - ring.a0) / 256.0f;
        if (n != 0 && ! off)
        {
            // One stroke for the whole fill, as translucent halos drawn run by run would overlap
            // and show their joints. Its colour is taken at half the filled length: 128 steps give
            // 0.25, the colour of -27 dB.
            g.setColour (levelColour ((float) n / 512.0f).withAlpha ((juce::uint8) 0x1f));
            g.strokePath (arc (ring, ring.a0, ring.a0 + (float) n * step), buttGlowStroke);
        }

        int runStart = 0;
        juce::Colour runColour;
        // Draws the steps gathered since runStart in the run's colour and moves runStart to the
        // end. It must be called before runColour changes, and once more after the loop for the
        // last run. With no steps it returns at once, so the unset colour is never used.
        const auto drawRingRun = [&] (int end) {
            if (runStart >= end)
                return;
            const auto c = off ? dimmed (runColour) : runColour;
            stroke3 (arc (ring, ring.a0 + (float) runStart * step, ring.a0 + (float) end * step), c, false, glowStroke);
            runStart = end;
        };
        for (int i = 0; i < n; ++i)
        {
            // Takes the colour at the middle of the step, so the first lies at 1/512 and the last
            // possible one at 511/512.
            const auto c = levelColour ((float) i / 256.0f + 1.0f / 512.0f);
            if (i == 0)
                runColour = c;
            else if (! sameRun (c, runColour))
            {
                drawRingRun (i);
                runColour = c;
            }
        }
        drawRingRun (n);

        // The limit lies just above 1/256 (0.0039), below which no step is filled, so a ring
        // always shows either an arc or a marker.
        if (ring.p < 0.004f)
        {
            const auto marker = arc (ring, ring.a0 - 0.018f, ring.a0 + 0.018f);
            if (! off)
            {
                stroke3 (marker, ringCyan, true, glowStroke);
            }
            else
            {
                const auto grey = dimmed (ringCyan);
                g.setColour (grey.withAlpha ((juce::uint8) 0x80));
                g.strokePath (marker, thinStroke);
                g.setColour (grey.withAlpha ((juce::uint8) 0x4c));
                g.strokePath (marker, thickStroke);
            }
        }
    }

    // Clip Drive: coloured by the clipper's gain reduction (full colour at 6 dB).
    if (analogClipToneKnob.isVisible() && touches (analogClipToneKnob))
    {
        const auto ring = ringOf (analogClipToneKnob, s);
        const bool off = isVisuallyOff (analogClipToneKnob);
        drawKnobTrack (ring);
        const float q = clipGainReduction;
        // Turns the reduction, a fraction of the level, into decibels divided by 6, since 20/6 is
        // 3.333. A value of 0.5 is about 6 dB and gives 1.0; 0.2 gives about 0.32. The floor of
        // 0.001 keeps the logarithm finite at full reduction, and a NaN fails the comparison and
        // counts as none.
        const float x = q > 0.000001f ? -std::log10 (juce::jmax (1.0f - q, 0.001f)) * 3.3333335f : 0.0f;
        auto colour = levelColour (std::isfinite (x) ? x : 0.0f);
        if (off)
            colour = dimmed (colour);
        // The length shows the knob's position and only the colour follows the reduction. Near the
        // minimum a marker replaces an arc too short to see.
        if (ring.p >= 0.004f)
            stroke3 (arc (ring, ring.a0, ring.a0 + ring.p * (ring.a1 - ring.a0)), colour, ! off, glowStroke);
        else
            drawRingMarker (ring, ring.a0, colour);
    }

    // Centre-out rings: the trims coloured by the level they set, the shelves by their gain.
    const auto drawCentreRing = [&] (juce::Slider& knob, juce::Colour colour) {
        const auto ring = ringOf (knob, s);
        drawKnobTrack (ring);
        if (isVisuallyOff (knob))
            colour = dimmed (colour);
        // Taking the smaller and larger angle lets one stroke serve both directions. At position
        // 0.75 the arc runs from the middle halfway to the end; at 0.25 it covers the same length
        // on the other side.
        const float av = ring.a0 + (ring.a1 - ring.a0) * ring.p, am = ring.a0 + 0.5f * (ring.a1 - ring.a0);
        const float lo = juce::jmin (av, am), hi = juce::jmax (av, am);
        // At the centre the arc would have no length, so a single marker stands there instead.
        if (hi - lo < 0.001f)
        {
            drawRingMarker (ring, am, colour);
            return;
        }
        stroke3 (arc (ring, lo, hi), colour, true, glowStroke);
        drawRingMarker (ring, av, colour);
    };
    if (touches (inputTrimKnob))
        drawCentreRing (inputTrimKnob, RmsMeter::getColourForDB (inputLevelDbShown));
    if (touches (outputTrimKnob))
    {
        // Cut at the header band's lower edge.
        juce::Graphics::ScopedSaveState state (g);
        const int hb = editorgeom::roundHalfEven (40.0f * s);
        // This clip ends with the enclosing block, so the shelf rings drawn next are not cut by
        // it.
        g.reduceClipRegion (0, hb, W, H - hb);
        drawCentreRing (outputTrimKnob, RmsMeter::getColourForDB (outputLevelDbShown));
    }
    // Boost and cut of equal size share a colour: 3 dB either way gives 0.5, and from 6 dB on the
    // colour stays at its maximum.
    for (auto* shelf : { &lowShelfGainKnob, &highShelfGainKnob })
        if (touches (*shelf))
            drawCentreRing (*shelf, levelColour ((float) std::abs (shelf->getValue()) / 6.0f));

    // 7. Peak ladders between the needle faces.
    const auto ladder = rmsMeter.centreArea;
    if (ladder.intersects (clip) && ladder.getWidth() > 0 && ladder.getHeight() >= 1)
    {
        const float x = (float) ladder.getX(), y = (float) ladder.getY(), w = (float) ladder.getWidth(),
                    h = (float) ladder.getHeight();
        const float pitch = 2.5f * s;
        // Each segment takes 2.5 units, 1.5 of bar and 1 of gap, so a height of 100 at scale 1
        // holds 40.
        const int N = (int) (h / pitch);
        const int segments = N < 2 ? 1 : N;
        // Divides by one less than the count so that the top segment lands exactly on 0 dB. The
        // lower bound of 2 avoids a division by zero in a very low ladder.
        const float colourStep = 1.0f / (float) (juce::jmax (N, 2) - 1);

        int lit[4];
        for (int i = 0; i < 4; ++i)
        {
            const float e = heldPeaks[i];
            // Converts a linear peak to its place between -36 and 0 dB. A peak of 0.5 is about -6
            // dB, or 0.83 of the height, which lights 33 of 40 segments. Zero, negative and
            // non-finite peaks light none.
            const float f = e > 0.0f && std::isfinite (e)
                                ? juce::jlimit (0.0f, 1.0f, juce::jmax (20.0f * std::log10 (e), -36.0f) / 36.0f + 1.0f)
                                : 0.0f;
            lit[i] = (int) (f * (float) segments);
        }

        const float bw = juce::jmin (0.18f * w, 22.5f * s);
        const float xc = x + w * 0.5f;
        // Two bars on either side of the centre, mirrored. With a width of 100 at scale 1 each bar
        // is 18 wide, and they start at -40, -21, 3 and 22 from the middle.
        const float bars[4] = { xc - (bw + 3.0f * s) - (bw + s), xc - (bw + 3.0f * s), xc + 3.0f * s,
                                xc + 3.0f * s + bw + s };
        for (int i = 0; i < segments; ++i)
        {
            const auto colour = RmsMeter::getColourForDB ((float) i * colourStep * 36.0f - 36.0f);
            // Segments are counted from the bottom, so the first sits one pitch above the lower
            // edge.
            const float top = y + h - (float) (i + 1) * pitch;
            for (int b = 0; b < 4; ++b)
            {
                // Unlit segments are still drawn, at about 12 % opacity, so the full scale stays
                // visible.
                g.setColour (colour.withAlpha ((juce::uint8) (i < lit[b] ? 0xe6 : 0x1f)));
                g.fillRect (bars[b], top, bw, 1.5f * s);
            }
        }
    }

    // 8. The help box covers the menus too.
    menuState.reset();

    // 9. Help box: the cached shadow at the fade's opacity, then the box and its text.
    if (helpLabel.isVisible())
    {
        static const BlurredDropShadow helpShadow (juce::Colour (0x4c000000), 12, { 0, 6 }, 0);
        const auto box = helpLabel.getBounds();
        // The cache depends on the box's size alone, so moving or fading the box reuses the image.
        if (! helpShadowImage.isValid() || helpShadowImage.getBounds() != box.withZeroOrigin())
        {
            // Cleared to transparent on creation, and never smaller than one pixel, since an image
            // needs a positive size.
            helpShadowImage = juce::Image (juce::Image::ARGB, juce::jmax (1, box.getWidth()), juce::jmax (1, box.getHeight()), true);
            juce::Graphics sg (helpShadowImage);
            juce::Path panel;
            // The inset of 18 units leaves a rim inside the image for the shadow to spread into.
            panel.addRoundedRectangle (18.0f * s, 18.0f * s, juce::jmax (0.0f, (float) box.getWidth() - 36.0f * s),
                                       juce::jmax (0.0f, (float) box.getHeight() - 36.0f * s), 6.0f);
            helpShadow.render (sg, panel);
        }
        {
            // Restored before drawHelpBox runs, so the opacity set for the shadow does not carry
            // over to it.
            juce::Graphics::ScopedSaveState state (g);
            g.setOpacity (juce::jlimit (0.0f, 1.0f, helpOverlayAlpha));
            g.drawImageAt (helpShadowImage, box.getX(), box.getY());
        }
        drawHelpBox (g);
    }
}
