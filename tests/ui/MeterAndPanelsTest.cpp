/*
 * Paints the needle meter and the two overlay panels into off-screen images, then compares chosen
 * pixels with positions and colours worked out from the layout geometry, next to table checks of
 * the static conversion and layout functions. A typical test sets a size, writes the widget's
 * fields directly, paints and probes. Painting is part of the behaviour under test: it advances
 * the needle ramps and fills the image caches, so the number of paints before a check matters. The
 * probe constants hold for one size each, 400 x 100 for the meter and 322 x 258 for the panels,
 * and have to change together with those sizes.
 */
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"

#include "ui/ClipCharOverlay.h"
#include "ui/EQResponseOverlay.h"
#include "ui/RmsMeter.h"

#include <cmath>
#include <limits>

namespace
{
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Calls paint() directly, so no window, message loop or child painting is involved. The image
// starts cleared to transparent, which lets tests read alpha 0 as "nothing was drawn here". The
// clamp to 1 gives a component of zero width or height a valid image to paint into.
juce::Image paintOf (juce::Component& c)
{
    juce::Image img (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (img);
    c.paint (g);
    return img;
}

using widgettest::channelDistance;
using widgettest::identical;

// ---- needle meter: a 400 x 100 meter has face scale 1, faces 188 wide with a 16-pixel gap,
// and the IN face's pivot at (98, 177), 77 pixels below the bottom edge; dial radius 169.2.
constexpr float pivotX = 98.0f, pivotY = 177.0f;

// Maps a needle angle (radians, 0 pointing straight up, positive to the right) and a distance from
// the pivot to the pixel containing that point. Full scale, angle 0.5 at radius 150, gives x = 98
// + 71.9 and y = 177 - 131.6, hence pixel (169, 45).
juce::Point<int> onInNeedle (float angle, float radius)
{
    return { (int) std::floor (pivotX + radius * std::sin (angle)), (int) std::floor (pivotY - radius * std::cos (angle)) };
}

// The needle's inner stroke is the level colour blended halfway to white; the closest pixel
// in a 3 x 3 neighbourhood of the probe is compared with it.
int needleDistance (const juce::Image& img, juce::Point<int> p, juce::Colour expected)
{
    // Stays at 1000 when no pixel of the neighbourhood is more than half opaque, so a missing
    // needle fails the "less than 24" checks instead of passing by accident.
    int best = 1000;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = img.getPixelAt (p.x + dx, p.y + dy);
            if (c.getAlpha() > 0x80)
                best = juce::jmin (best, channelDistance (c, expected));
        }
    return best;
}

juce::Colour needleColourFor (float dB) { return RmsMeter::getColourForDB (dB).interpolatedWith (juce::Colours::white, 0.5f); }

// Sets current and target value together, so no ramp is pending and the very first paint shows the
// needle at its final place.
void setAllLevels (RmsMeter& meter, float level)
{
    for (auto& l : meter.levels)
        l.setCurrentAndTargetValue (level);
}

// ---- clipper panel geometry for a 322 x 258 component (panel 286 x 222 at (18, 18)), in
// component pixels.
struct ClipGeometry
{
    // W and H are the component size less 18 pixels on each side. Derived from them: plot area L =
    // 155.44 wide, bar width B = 20.912, bar pitch S = 22.912, bar height BH = 188, and curve area
    // P x Q = 151.44 x 200.
    static constexpr float W = 286.0f, H = 222.0f;
    static constexpr float L = 0.58f * (W - 18.0f), B = 0.084f * (W - 18.0f) - 1.6f, S = B + 2.0f, BH = H - 34.0f;
    static constexpr float P = L - 4.0f, Q = H - 22.0f;
    // The plot covers -2..2 in both directions, so one unit is P / 4 = 37.86 pixels across and Q /
    // 4 = 50 pixels down. Output grows upwards: y (2) is 34, y (0) is 134 and y (-2) is 234.
    static float x (float u) { return 18.0f + 8.0f + P * (0.5f + 0.25f * u); }
    static float y (float v) { return 18.0f + 16.0f + Q * (0.5f - 0.25f * v); }
    // The gain-reduction bar takes the first slot to the right of the plot, so harmonic bar j sits
    // one pitch further on: centre 195.9 for gain reduction, 218.8 for j = 0 and 287.5 for j = 3.
    static float harmonicBarCentre (int j) { return 18.0f + L + 12.0f + S + (float) j * S + B / 2.0f; }
    static float grBarCentre() { return 18.0f + L + 12.0f + B / 2.0f; }
    static float barTop() { return 18.0f + 16.0f; }
};

std::unique_ptr<ClipCharOverlay> clipPanel()
{
    auto panel = std::make_unique<ClipCharOverlay>();
    panel->setSize (322, 258);
    return panel;
}

// Row of the most saturated blue in a column of the plot: where the (blue, gain-reduction
// free) transfer curve crosses it.
float curveRowAt (const juce::Image& img, float x)
{
    // Blue minus red singles out the curve from grey or white lines, where the channels are about
    // equal. The strict comparison below keeps the topmost row on a tie, and the returned 0.5
    // moves the result to the pixel's centre, so it can be compared with ClipGeometry::y.
    int bestY = -1, best = -1;
    for (int y = (int) ClipGeometry::y (2.0f); y < (int) ClipGeometry::y (-2.0f); ++y)
    {
        const auto c = img.getPixelAt ((int) x, y);
        const int blue = c.getBlue() - c.getRed();
        if (blue > best)
        {
            best = blue;
            bestY = y;
        }
    }
    return (float) bestY + 0.5f;
}
} // namespace

// ---- needle meter -----------------------------------------------------------------------------

TEST (MeterAndPanels, NeedleAngleAndLevelTables)
{
    // The rows fit (dB + 18) / 36 clamped to +-0.5: -18 gives 0, 0 gives 0.5, while 6 would give
    // 0.67 and is pinned. Not-a-number must come out as the left stop; a NaN result would fail,
    // since it compares equal to nothing.
    const struct
    {
        float dB, angle;
    } angles[] = { { -60.0f, -0.5f }, { -36.0f, -0.5f }, { -18.0f, 0.0f }, { 0.0f, 0.5f },
                   { 6.0f, 0.5f },    { notANumber, -0.5f }, { -infinity, -0.5f } };
    for (const auto& a : angles)
        EXPECT_FLOAT_EQ (RmsMeter::angleForDb (a.dB), a.angle) << a.dB;

    // Levels are linear gains, converted by 20 log10 with a floor of -60 dB. 1.0e-4 would be -80
    // dB and is raised to the floor. Infinity also goes to the floor, not to the top of the scale.
    const struct
    {
        float level, dB;
    } levels[] = { { 0.0f, -60.0f }, { -0.5f, -60.0f }, { notANumber, -60.0f }, { infinity, -60.0f }, { 1.0e-4f, -60.0f },
                   { 0.1f, -20.0f }, { 1.0f, 0.0f },     { 2.0f, 6.0206f } };
    for (const auto& l : levels)
        EXPECT_NEAR (RmsMeter::levelToDb (l.level), l.dB, 1.0e-4f) << l.level;
}

TEST (MeterAndPanels, MeterLayoutPutsThePivotsBelowTheBottomEdge)
{
    // Margins, faces and gap have to add up to the width: 4 + 188 + 16 + 188 + 4 = 400 in the
    // first row, 7.55 + 294.45 + 151 + 294.45 + 7.55 = 755 in the last. A gap of -1 selects the
    // default share of the width, whereas 0 is a real gap of nothing.
    const struct
    {
        float w, h, gap;
        juce::Rectangle<float> in, out;
    } cases[] = {
        { 400.0f, 100.0f, -1.0f, { 4.0f, 89.0f, 188.0f, 92.0f }, { 208.0f, 89.0f, 188.0f, 92.0f } }, // gap 4 % of the width
        { 400.0f, 100.0f, 0.0f, { 4.0f, 89.0f, 196.0f, 92.0f }, { 200.0f, 89.0f, 196.0f, 92.0f } },  // faces touch
        { 755.0f, 204.0f, 151.0f, { 7.55f, 180.95f, 294.45f, 188.9f }, { 453.0f, 180.95f, 294.45f, 188.9f } },
    };
    for (const auto& c : cases)
    {
        const auto layout = RmsMeter::layoutFor (c.w, c.h, c.gap);
        EXPECT_FLOAT_EQ (layout.scale, 0.0025f * c.w);
        for (auto [got, want] : { std::pair { layout.inFace, c.in }, std::pair { layout.outFace, c.out } })
        {
            EXPECT_NEAR (got.getX(), want.getX(), 1.0e-3f);
            EXPECT_NEAR (got.getY(), want.getY(), 1.0e-3f);
            EXPECT_NEAR (got.getWidth(), want.getWidth(), 1.0e-3f);
            EXPECT_NEAR (got.getHeight(), want.getHeight(), 1.0e-3f);
        }
        const auto pivot = RmsMeter::pivotOf (layout.inFace, layout.scale);
        // How far the pivot lies below the bottom edge depends on both height and width: 85 - 8 =
        // 77 pixels at 400 x 100, and 173.4 - 15.1 = 158.3 at 755 x 204.
        EXPECT_NEAR (pivot.y - c.h, 0.85f * c.h - 0.02f * c.w, 1.0e-3f);
        EXPECT_NEAR (pivot.x, layout.inFace.getCentreX(), 1.0e-3f);
    }
}

TEST (MeterAndPanels, NeedleReachesItsTargetOnTheSecondPaint)
{
    RmsMeter meter;
    meter.setSize (400, 100);
    const auto atFullScale = onInNeedle (0.5f, 150.0f);

    // The ramp takes two steps and each paint consumes one, so the gain goes 0, 0.5, 1. The needle
    // moves linearly in gain, not in dB: the halfway point 0.5 is -6.02 dB, already about 83 % of
    // the way across the dial.
    meter.levels[0].setTargetValue (1.0f);
    auto img = paintOf (meter);
    EXPECT_FLOAT_EQ (meter.levels[0].getCurrentValue(), 0.5f);
    EXPECT_EQ (img.getPixelAt (atFullScale.x, atFullScale.y).getAlpha(), 0); // halfway: -6 dB
    EXPECT_LT (needleDistance (img, onInNeedle (RmsMeter::angleForDb (-6.0206f), 150.0f), needleColourFor (-6.0206f)), 24);

    img = paintOf (meter);
    EXPECT_FLOAT_EQ (meter.levels[0].getCurrentValue(), 1.0f);
    EXPECT_LT (needleDistance (img, atFullScale, needleColourFor (0.0f)), 24);

    // A finished ramp has to hold its target however often the meter is painted again.
    paintOf (meter);
    EXPECT_FLOAT_EQ (meter.levels[0].getCurrentValue(), 1.0f);

    // A newer target ramps from where the needle is.
    meter.levels[0].setTargetValue (0.0f);
    paintOf (meter);
    EXPECT_FLOAT_EQ (meter.levels[0].getCurrentValue(), 0.5f);
}

TEST (MeterAndPanels, NeedlePositionAndColourPerLevel)
{
    const struct
    {
        const char* what;
        float level, dB;
    } cases[] = {
        { "silence", 0.0f, -60.0f },
        { "negative", -0.5f, -60.0f },
        { "not a number reads as silence", notANumber, -60.0f },
        { "infinity reads as silence", infinity, -60.0f },
        { "-18 dB", 0.12589254f, -18.0f },
        { "full scale", 1.0f, 0.0f },
        { "above full scale: pinned, colour still rising", 1.2589254f, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RmsMeter meter;
        meter.setSize (400, 100);
        setAllLevels (meter, c.level);
        const auto img = paintOf (meter);

        // Angle and colour both come from the expected dB value, but the angle is clamped. At 2 dB
        // the needle therefore stands at 0.5, as at 0 dB, while the expected colour is the one for
        // 2 dB.
        const float angle = RmsMeter::angleForDb (c.dB);
        EXPECT_LT (needleDistance (img, onInNeedle (angle, 150.0f), needleColourFor (c.dB)), 24);
        // Nothing of a needle at the far side of the dial.
        const auto far = onInNeedle (angle > 0.0f ? -0.45f : 0.45f, 150.0f);
        EXPECT_EQ (img.getPixelAt (far.x, far.y).getAlpha(), 0);
    }
}

TEST (MeterAndPanels, MeterFaceRebuiltOnlyWhenItMust)
{
    RmsMeter meter;
    meter.setSize (400, 100);
    paintOf (meter);
    // Read after the first paint, so the small scale changes below are measured from the value the
    // cached face was drawn with.
    const float scale = meter.displayScale;
    ASSERT_TRUE (meter.faceCache.isValid());
    EXPECT_EQ (meter.faceCache.getWidth(), juce::roundToInt (400.0f * scale));
    EXPECT_FALSE (meter.faceDirty);

    // Copying a juce::Image shares its pixel data, so a different pointer means a new image was
    // made. The copy also keeps the old data alive; otherwise a new image could be allocated at
    // the same address and a rebuild would go unnoticed.
    auto previous = meter.faceCache;
    auto rebuiltSince = [&] {
        paintOf (meter);
        const bool rebuilt = meter.faceCache.getPixelData() != previous.getPixelData();
        previous = meter.faceCache;
        return rebuilt;
    };

    EXPECT_FALSE (rebuiltSince());
    // Small scale changes are ignored and also not stored. The second call lands 0.018 away from
    // the first but just 0.008 from the kept scale, so it is ignored too. This stops tiny changes
    // from forcing a redraw, and displayScale keeps describing the cached image.
    meter.setDisplayScale (scale + 0.01f);
    EXPECT_FALSE (rebuiltSince());
    meter.setDisplayScale (scale - 0.008f);
    EXPECT_FALSE (rebuiltSince());
    EXPECT_EQ (meter.displayScale, scale);

    meter.setDisplayScale (1.5f * scale);
    EXPECT_TRUE (rebuiltSince());
    EXPECT_EQ (meter.faceCache.getWidth(), juce::roundToInt (400.0f * 1.5f * scale));
    EXPECT_EQ (meter.faceCache.getHeight(), juce::roundToInt (100.0f * 1.5f * scale));

    // A resize has to invalidate the face without the caller touching faceDirty, and a single
    // paint settles it: the next one reuses the new image.
    meter.setSize (300, 80);
    EXPECT_TRUE (rebuiltSince());
    EXPECT_EQ (meter.faceCache.getWidth(), juce::roundToInt (300.0f * meter.displayScale));
    EXPECT_FALSE (rebuiltSince());

    // The editor's layout moves the gap and marks the faces.
    meter.needleGap = 40.0f;
    meter.faceDirty = true;
    EXPECT_TRUE (rebuiltSince());

    meter.setDisplayScale (notANumber); // read as 1
    EXPECT_TRUE (std::isfinite (meter.displayScale));
}

TEST (MeterAndPanels, EmptyMeterStillGetsAFaceImage)
{
    // Each cache dimension is clamped separately, so at scale 1 a 0 x 50 meter gets a 1 x 50
    // image. The levels are set above silence so that the needles are painted with a degenerate
    // size as well.
    for (auto [w, h] : { std::pair { 0, 0 }, std::pair { 0, 50 }, std::pair { 200, 0 } })
    {
        RmsMeter meter;
        meter.setSize (w, h);
        setAllLevels (meter, 0.5f);
        paintOf (meter);
        ASSERT_TRUE (meter.faceCache.isValid());
        EXPECT_EQ (meter.faceCache.getWidth(), juce::jmax (1, juce::roundToInt ((float) w * meter.displayScale)));
        EXPECT_EQ (meter.faceCache.getHeight(), juce::jmax (1, juce::roundToInt ((float) h * meter.displayScale)));
    }
}

// ---- the two panels -------------------------------------------------------------------------

TEST (MeterAndPanels, PanelShadowRenderedOncePerSize)
{
    ClipCharOverlay clipper;
    EQResponseOverlay eq;
    const struct
    {
        juce::Component* panel;
        juce::Image* cache;
    } panels[] = { { &clipper, &clipper.shadowCache }, { &eq, &eq.shadowCache } };
    // Both panels go through the same steps: the first paint fills the cache, a second at the same
    // size keeps its pixel data, and a resize replaces it. Holding "first" keeps the old data
    // alive, so the pointer comparison after the resize cannot meet a reused address.
    for (const auto& p : panels)
    {
        p.panel->setSize (322, 258);
        paintOf (*p.panel);
        ASSERT_TRUE (p.cache->isValid());
        EXPECT_EQ (p.cache->getBounds(), juce::Rectangle<int> (322, 258));
        const auto first = *p.cache;
        paintOf (*p.panel);
        EXPECT_EQ (p.cache->getPixelData(), first.getPixelData());

        p.panel->setSize (240, 200);
        paintOf (*p.panel);
        EXPECT_NE (p.cache->getPixelData(), first.getPixelData());
        EXPECT_EQ (p.cache->getBounds(), juce::Rectangle<int> (240, 200));
        // The shadow falls below the panel: dark under its bottom edge, nothing far off it.
        EXPECT_GT (p.cache->getPixelAt (120, 200 - 18 + 3).getAlpha(), 0);
        EXPECT_EQ (p.cache->getPixelAt (1, 1).getAlpha(), 0);
    }
}

TEST (MeterAndPanels, PanelsOf36PixelsOrLessHaveNoSize)
{
    // Each dimension loses 18 pixels per side and stops at zero independently: 30 x 100 gives 0 x
    // 64, and 37 is the first size that leaves a pixel.
    const struct
    {
        int w, h;
        float W, H;
    } cases[] = { { 36, 36, 0.0f, 0.0f }, { 30, 100, 0.0f, 64.0f }, { 37, 37, 1.0f, 1.0f }, { 322, 258, 286.0f, 222.0f } };
    for (const auto& c : cases)
    {
        const auto size = overlayPanel::panelSize (c.w, c.h);
        EXPECT_EQ (size.x, c.W);
        EXPECT_EQ (size.y, c.H);
    }

    // Nothing but the (black) shadow reaches a component too small for a panel.
    ClipCharOverlay clipper;
    EQResponseOverlay eq;
    // The casts give the braced list a single element type; pointers to two different classes
    // would not deduce one. Width 30 leaves a panel of zero width with a height of 64, so the size
    // is empty in one direction only.
    for (juce::Component* panel : { (juce::Component*) &clipper, (juce::Component*) &eq })
    {
        panel->setSize (30, 100);
        const auto img = paintOf (*panel);
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                ASSERT_EQ (img.getPixelAt (x, y).getRed(), 0) << x << "," << y;
    }
}

TEST (MeterAndPanels, ClipPanelCurveFollowsKneeSymmetryAndBias)
{
    // u is the input and v the expected output, both in plot units. At 50 pixels per unit, the
    // limits 1 and 1 / 1.1 lie 4.5 pixels apart, and -0.5 and -0.5 / 1.1 lie 2.3 apart, so the
    // tolerance of 1.5 pixels still tells the symmetry modes from each other.
    const struct
    {
        const char* what;
        float character, symmetry;
        bool bias;
        float u, v;
    } cases[] = {
        { "start values: linear below the knee", -1.0f, 0.0f, false, 0.25f, 0.25f },
        { "start values: into the soft knee", -1.0f, 0.0f, false, 0.75f, 0.7312301f },
        { "start values: mirrored", -1.0f, 0.0f, false, -1.5f, -0.9821402f },
        { "hard clip", 10.0f, 0.0f, false, -1.5f, -1.0f },
        { "symmetry 100: negative limit 1/1.1", 10.0f, 100.0f, false, -1.5f, -1.0f / 1.1f },
        { "symmetry 100: small signals unchanged", 10.0f, 100.0f, false, -0.5f, -0.5f },
        { "bias mode: the whole negative half scaled", 10.0f, 100.0f, true, -0.5f, -0.5f / 1.1f },
        { "bias mode: positive half unchanged", 10.0f, 100.0f, true, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto panel = clipPanel();
        panel->clipChar = c.character;
        panel->clipSymmetry = c.symmetry;
        panel->biasMode = c.bias;
        const auto img = paintOf (*panel);
        EXPECT_NEAR (curveRowAt (img, ClipGeometry::x (c.u)), ClipGeometry::y (c.v), 1.5f);
    }
}

TEST (MeterAndPanels, ClipPanelReferenceLinesKneeBandsAndDriveMarker)
{
    // Looks for the negative limit line at positive inputs, where the curve runs in the upper half
    // and cannot tint the row. The range covers 11 columns, 105 to 115. Asking for at least four
    // tinted and four plain pixels rejects a missing line as well as a solid one.
    auto rowHasRedDashes = [] (const juce::Image& img, float y) {
        int tinted = 0, plain = 0;
        for (int x = (int) ClipGeometry::x (0.1f); x < (int) ClipGeometry::x (0.4f); ++x)
        {
            const auto c = img.getPixelAt (x, (int) std::floor (y));
            (c.getRed() > c.getBlue() ? tinted : plain)++;
        }
        return tinted > 3 && plain > 3; // dashes and gaps
    };
    {
        auto panel = clipPanel();
        panel->clipSymmetry = 100.0f;
        EXPECT_TRUE (rowHasRedDashes (paintOf (*panel), ClipGeometry::y (-1.0f / 1.1f)));
        panel->clipSymmetry = 0.0f;
        EXPECT_FALSE (rowHasRedDashes (paintOf (*panel), ClipGeometry::y (-1.0f / 1.1f)));
    }

    // Knee bands span k..2-k: shaded at u = 0.75 for the soft knee, absent for a hard one.
    {
        // Output 1.8 is row 44, well above the curve, which levels off near 1, so the two probed
        // columns differ by the shading alone. The band k..2-k narrows to nothing as k approaches
        // 1.
        const float row = ClipGeometry::y (1.8f);
        auto panel = clipPanel();
        auto img = paintOf (*panel);
        EXPECT_NE (img.getPixelAt ((int) ClipGeometry::x (0.75f), (int) row), img.getPixelAt ((int) ClipGeometry::x (0.25f), (int) row));
        EXPECT_NE (img.getPixelAt ((int) ClipGeometry::x (-0.75f), (int) row), img.getPixelAt ((int) ClipGeometry::x (-0.25f), (int) row));
        panel->clipChar = 10.0f;
        img = paintOf (*panel);
        EXPECT_EQ (img.getPixelAt ((int) ClipGeometry::x (0.75f), (int) row), img.getPixelAt ((int) ClipGeometry::x (0.25f), (int) row));
    }

    // Drive marker: dotted lines at +-min(r, 2) while 0.01 < r < 4, r = drive gain / ceiling gain.
    const struct
    {
        float drive, ceiling;
        float at; // marker position in input units, 0 for none
    } markers[] = { { 0.0f, 100.0f, 1.0f }, { 0.0f, 75.0f, 2.0f }, { 6.0f, 100.0f, 1.9952623f },
                    { 13.0f, 100.0f, 0.0f }, { -41.0f, 100.0f, 0.0f } };
    for (const auto& m : markers)
    {
        SCOPED_TRACE (::testing::Message() << "drive " << m.drive << " ceiling " << m.ceiling);
        auto panel = clipPanel();
        panel->clipDrive = m.drive;
        panel->clipCeiling = m.ceiling;
        const auto img = paintOf (*panel);
        for (float u : { 1.0f, 2.0f, 1.9952623f })
        {
            // Inputs 2 and 1.9952623 both fall in pixel column 177, so either probe sees the
            // other's marker; the 0.01 tolerance below treats them as the same position. Input 1
            // is column 139.
            const int x = (int) std::floor (ClipGeometry::x (u) - 0.25f);
            // Rows 35 and 36 lie in a dash and in the gap after it. Comparing the two detects the
            // dotted pattern itself, whatever the background colour, and a solid line would not
            // count as drawn.
            const auto dash = img.getPixelAt (x, (int) ClipGeometry::y (2.0f) + 1); // y 16..18 of the plot
            const auto gap = img.getPixelAt (x, (int) ClipGeometry::y (2.0f) + 2);  // y 18..20
            const bool drawn = dash.getRed() > gap.getRed() + 8;
            EXPECT_EQ (drawn, m.at != 0.0f && std::abs (u - m.at) < 0.01f) << u;
        }
    }
}

TEST (MeterAndPanels, ClipPanelBarsFollowHarmonicsAndGainReduction)
{
    auto panel = clipPanel();
    panel->harmonicsDb[0] = -60.0f;
    panel->harmonicsDb[1] = 0.0f;
    panel->harmonicsDb[2] = -30.0f;
    panel->harmonicsDb[3] = notANumber; // reads as the floor
    panel->grDb = 3.0f;                 // a quarter of the GR bar, in the -18 dB colour
    const auto img = paintOf (*panel);

    // Bars fill from the bottom of a track spanning rows 34 to 222. The probes sit 3 pixels inside
    // either end (37 and 219) and at a quarter and three quarters of the height (81 and 175). A
    // bar at -30 dB starts at row 128, so just the lower one hits it.
    const float top = ClipGeometry::barTop() + 3.0f, bottom = ClipGeometry::barTop() + ClipGeometry::BH - 3.0f;
    const float upper = ClipGeometry::barTop() + 0.25f * ClipGeometry::BH, lower = ClipGeometry::barTop() + 0.75f * ClipGeometry::BH;
    auto at = [&] (float x, float y) { return img.getPixelAt ((int) x, (int) y); };
    // Harmonic 0 is at the floor, so even its top shows the bare track. This pixel is the
    // reference for "empty" in all the checks below.
    const auto track = at (ClipGeometry::harmonicBarCentre (0), top);

    auto barColour = [&] (float dB) {
        // 0xd9 of the level colour over the track over the panel: closer to the level colour
        // than to the track.
        return RmsMeter::getColourForDB (dB);
    };
    auto isBar = [&] (juce::Colour c, float dB) { return channelDistance (c, barColour (dB)) < channelDistance (c, track) && channelDistance (c, barColour (dB)) < 40; };

    EXPECT_EQ (at (ClipGeometry::harmonicBarCentre (0), bottom), track); // H2 at the floor: empty
    EXPECT_TRUE (isBar (at (ClipGeometry::harmonicBarCentre (1), top), 0.0f)); // H3 at 0 dB: full
    EXPECT_EQ (at (ClipGeometry::harmonicBarCentre (2), upper), track);         // H4 at -30 dB: half
    EXPECT_TRUE (isBar (at (ClipGeometry::harmonicBarCentre (2), lower), -30.0f));
    EXPECT_EQ (at (ClipGeometry::harmonicBarCentre (3), bottom), track); // not a number: empty
    // A quarter bar begins at row 175, exactly at the lower probe, so this check moves up by a
    // tenth of the height to row 156 to land clearly on the track.
    EXPECT_EQ (at (ClipGeometry::grBarCentre(), lower - 0.1f * ClipGeometry::BH), track);
    EXPECT_TRUE (isBar (at (ClipGeometry::grBarCentre(), bottom), -18.0f));

    panel->grDb = 12.0f; // full, in the 0 dB colour
    const auto full = paintOf (*panel);
    EXPECT_LT (channelDistance (full.getPixelAt ((int) ClipGeometry::grBarCentre(), (int) top), barColour (0.0f)), 40);
}

TEST (MeterAndPanels, PanelsDrawNonFiniteFieldsAsTheirStartValues)
{
    // The reference panel keeps its start values, so equal images show that each bad field falls
    // back by itself and none leaks into the geometry or colours of the others.
    auto reference = clipPanel(), broken = clipPanel();
    broken->uiScale = notANumber;
    broken->clipChar = notANumber;
    broken->clipDrive = infinity;
    broken->clipCeiling = -infinity;
    broken->clipSymmetry = notANumber;
    broken->grDb = notANumber;
    for (auto& h : broken->harmonicsDb)
        h = notANumber;
    EXPECT_TRUE (identical (paintOf (*broken), paintOf (*reference)));

    EQResponseOverlay eqReference, eqBroken;
    for (auto* p : { &eqReference, &eqBroken })
        p->setSize (322, 258);
    // The reference needs an explicit rate because a NaN rate is drawn as 44100 Hz. The curves are
    // filled with NaN row by row, and the result has to equal the untouched flat ones.
    eqReference.sampleRate = 44100.0f;
    eqBroken.sampleRate = notANumber;
    eqBroken.uiScale = infinity;
    for (auto& row : eqBroken.curves)
        std::fill (row, row + EQResponseOverlay::numPoints, notANumber);
    EXPECT_TRUE (identical (paintOf (eqBroken), paintOf (eqReference)));
}

TEST (MeterAndPanels, EqPanelFlatLineLevelsAndGrid)
{
    // Panel 286 x 222 at (18, 18): plot x 6..280, y 16..216, 0 dB at y 116.
    constexpr float left = 18.0f + 6.0f, plotW = 274.0f, top = 18.0f + 16.0f, plotH = 200.0f;
    const float mid = top + plotH / 2.0f;
    // The 127 intervals between the curve points share 274 pixels, about 2.16 pixels each. The
    // probed indices 30 and 100 stay well clear of the step from 63 to 64 made further down.
    auto pointX = [&] (int i) { return left + (float) i * plotW / 127.0f; };
    auto brightestRow = [] (const juce::Image& img, float x) {
        int bestY = -1, best = -1;
        // Scans the whole panel height, beyond the plot's rows 34 to 234, so a line that escaped
        // the plot would be found where it really is. Brightness is scaled by 1000 because it lies
        // in 0..1 and would lose its steps as an integer.
        for (int y = 18; y < 240; ++y)
            if (const int v = img.getPixelAt ((int) x, y).getBrightness() * 1000; v > best)
            {
                best = v;
                bestY = y;
            }
        return (float) bestY + 0.5f;
    };

    // Before the editor's first update: a flat line at 0 dB, white at alpha 0x60.
    EQResponseOverlay eq;
    eq.setSize (322, 258);
    auto img = paintOf (eq);
    for (int i : { 10, 64, 120 })
    {
        EXPECT_NEAR (brightestRow (img, pointX (i)), mid, 1.5f);
        const auto c = img.getPixelAt ((int) pointX (i), (int) mid);
        EXPECT_NEAR (c.getRed(), c.getGreen(), 2);
        EXPECT_GT (c.getRed(), 0x40);
    }

    // Levels beyond +-12 dB stay at the plot's edges.
    for (int i = 0; i < EQResponseOverlay::numPoints; ++i)
        eq.curves[4][i] = i < 64 ? 20.0f : -30.0f;
    img = paintOf (eq);
    EXPECT_NEAR (brightestRow (img, pointX (30)), top, 1.5f);
    EXPECT_NEAR (brightestRow (img, pointX (100)), top + plotH, 1.5f);

    // The grid stops before the first line above 0.95 of the axis top (5/12 of the host rate).
    const struct
    {
        float rate;
        int lines;
    } grids[] = { { 0.0f, 4 }, { 32000.0f, 4 }, { 44100.0f, 4 }, { 48000.0f, 4 }, { 96000.0f, 5 }, { 192000.0f, 6 }, { notANumber, 4 } };
    for (const auto& g : grids)
        EXPECT_EQ (EQResponseOverlay::gridLineCount (g.rate), g.lines) << g.rate;
    EXPECT_FLOAT_EQ (EQResponseOverlay::axisTopHz (0.0f), 18375.0f);
    EXPECT_FLOAT_EQ (EQResponseOverlay::axisTopHz (48000.0f), 20000.0f);

    // At 96 kHz the 20 kHz line is drawn, at 48 kHz it is not.
    for (auto [rate, drawn] : { std::pair { 96000.0f, true }, std::pair { 48000.0f, false } })
    {
        EQResponseOverlay grid;
        grid.setSize (322, 258);
        grid.sampleRate = rate;
        const auto picture = paintOf (grid);
        // The axis is logarithmic and starts at 3 Hz. At 96 kHz, t is 0.927 and the probe column
        // 277; at 48 kHz, t is 1 and the probe is column 297, the last one of the plot. The
        // neighbour 3 pixels to the left serves as background.
        const float t = std::log (20000.0f / 3.0f) / std::log (EQResponseOverlay::axisTopHz (rate) / 3.0f);
        const int x = (int) std::floor (left + t * plotW - 0.25f);
        const auto line = picture.getPixelAt (x, (int) top + 20), beside = picture.getPixelAt (x - 3, (int) top + 20);
        EXPECT_EQ (line.getRed() > beside.getRed(), drawn) << rate;
    }
}
