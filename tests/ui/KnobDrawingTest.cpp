/*
 * Tests how CustomLookAndFeel draws a rotary knob: the geometry, the cached shadow, the pointer's
 * angle and colour, and the switched-off look. The tests call drawRotarySlider directly through
 * drawKnob, so area, position and angles are chosen freely, and then probe pixels computed from
 * the same geometry. Many use a 220 x 220 area, which gives a disc of radius 100 centred at (110,
 * 110). Slider properties such as knobType and visuallyDisabled select the variants.
 */
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/RmsMeter.h"

#include <cmath>
#include <limits>

namespace
{
// Radians, clockwise from twelve o'clock. The range is symmetric, so position 0.5 points straight
// up.
constexpr float kStart = -2.4f, kEnd = 2.4f;

juce::Image drawKnob (CustomLookAndFeel& lnf, juce::Slider& knob, juce::Rectangle<int> area, float pos, int size,
                      float start = kStart, float end = kEnd)
{
    return widgettest::draw (size, size, [&] (juce::Graphics& g) {
        lnf.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), pos, start, end, knob);
    });
}

// Mean of the three colour channels from 0 to 1, with alpha ignored: white gives 1, and 0xff4a5060
// gives (74 + 80 + 96) / 765, about 0.33.
float brightness (juce::Colour c) { return (float) (c.getRed() + c.getGreen() + c.getBlue()) / (3.0f * 255.0f); }

// The test framework builds a new fixture for each test, so the shadow cache starts empty and the
// entry counts below can be exact.
class KnobDrawing : public ::testing::Test
{
protected:
    CustomLookAndFeel lnf;
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};
} // namespace

TEST_F (KnobDrawing, GeometryFromTheRotaryArea)
{
    const struct
    {
        int x, y, w, h;
        float scale;
        float cx, cy, d;
    } cases[] = {
        { 0, 0, 100, 80, 1.0f, 50.0f, 40.0f, 60.0f },
        { 10, 20, 100, 80, 1.0f, 60.0f, 60.0f, 60.0f },
        { 0, 0, 80, 100, 1.0f, 40.0f, 50.0f, 60.0f },
        { 0, 0, 100, 100, 1.5f, 50.0f, 50.0f, 70.0f },
        { 5, 5, 20, 40, 1.0f, 15.0f, 25.0f, 0.0f },  // no larger than 20 s across
        { 0, 0, 30, 30, 1.5f, 15.0f, 15.0f, 0.0f },
        { 0, 0, 64, 64, 0.75f, 32.0f, 32.0f, 49.0f },
    };
    // The expected diameter is the shorter side less 20 times the scale, and not below zero. For
    // 100 x 80 at scale 1 that is 80 - 20 = 60; for 64 x 64 at 0.75 it is 64 - 15 = 49. The centre
    // is the middle of the area, so an area at (10, 20) moves it to (60, 60).
    for (const auto& c : cases)
    {
        const auto k = CustomLookAndFeel::knobGeometry (c.x, c.y, c.w, c.h, c.scale);
        EXPECT_FLOAT_EQ (k.cx, c.cx);
        EXPECT_FLOAT_EQ (k.cy, c.cy);
        EXPECT_FLOAT_EQ (k.diameter, c.d);
        EXPECT_FLOAT_EQ (k.radius, c.d / 2.0f);
        EXPECT_FLOAT_EQ (k.left, c.cx - c.d / 2.0f);
        EXPECT_FLOAT_EQ (k.top, c.cy - c.d / 2.0f);
    }
}

TEST_F (KnobDrawing, ShadowIsCachedPerDiameterAndPlacedAroundTheDisc)
{
    // Area 100 x 80 at (20, 30): d = 60, centre (70, 70), left and top 40; the 84 x 84 shadow
    // goes to (28, 28).
    const auto img = drawKnob (lnf, knob, { 20, 30, 100, 80 }, 0.3f, 160);
    ASSERT_EQ (lnf.knobShadowCache.size(), 1u);
    const auto& shadow = lnf.knobShadowCache.at (60);
    // 60 for the disc plus a margin of 12 on each side. The same margin puts the image at 40 - 12
    // = 28.
    EXPECT_EQ (shadow.getWidth(), 84);
    EXPECT_EQ (shadow.getHeight(), 84);

    // Outside the disc the picture is the cached shadow, pixel for pixel, at its place.
    int shadowPixels = 0;
    // All six points lie more than 30 px from the centre (70, 70), so outside the disc, but within
    // the shadow image, which spans 28 to 112.
    for (const auto p : { juce::Point<int> (70, 104), juce::Point<int> (70, 108), juce::Point<int> (50, 100),
                          juce::Point<int> (100, 95), juce::Point<int> (35, 60), juce::Point<int> (70, 36) })
    {
        EXPECT_EQ (img.getPixelAt (p.x, p.y), shadow.getPixelAt (p.x - 28, p.y - 28)) << p.toString();
        shadowPixels += img.getPixelAt (p.x, p.y).getAlpha() > 0 ? 1 : 0;
    }
    // Guards the comparison above, which would also hold if both images were blank at these
    // points.
    EXPECT_GE (shadowPixels, 3);
    // The shadow falls below the knob (offset 8 down): more under the disc than above it.
    EXPECT_GT (img.getPixelAt (70, 104).getAlpha(), img.getPixelAt (70, 36).getAlpha());

    // Same diameter elsewhere: the same image. A new diameter: a second entry.
    drawKnob (lnf, knob, { 0, 0, 80, 100 }, 0.3f, 120);
    // The shorter side is again 80, so the diameter and with it the cache key stay at 60, although
    // the area and position differ.
    EXPECT_EQ (lnf.knobShadowCache.size(), 1u);
    drawKnob (lnf, knob, { 0, 0, 60, 60 }, 0.3f, 120);
    EXPECT_EQ (lnf.knobShadowCache.size(), 2u);
    // A knob too small for a body still caches its (24 x 24) shadow.
    drawKnob (lnf, knob, { 0, 0, 20, 20 }, 0.3f, 40);
    ASSERT_EQ (lnf.knobShadowCache.count (0), 1u);
    EXPECT_EQ (lnf.knobShadowCache.at (0).getWidth(), 24);

    // A new scale renders anew.
    lnf.setUiScale (1.5f);
    // The key is the diameter alone. Without this clearing, a diameter met again at the new scale
    // would find the shadow rendered for the old one.
    EXPECT_TRUE (lnf.knobShadowCache.empty());
    drawKnob (lnf, knob, { 0, 0, 100, 80 }, 0.3f, 160);
    EXPECT_EQ (lnf.knobShadowCache.size(), 1u);
    EXPECT_EQ (lnf.knobShadowCache.count (50), 1u); // 80 - 30, 60 - 30 -> 50
}

TEST_F (KnobDrawing, PointerFollowsThePosition)
{
    // d = 200, r = 100: the pointer runs from 96 to 26 px from the centre (110, 110).
    const juce::Rectangle<int> area (0, 0, 220, 220);
    const struct
    {
        float pos, start, end, angle;
    } cases[] = {
        { 0.0f, kStart, kEnd, kStart },
        { 0.5f, kStart, kEnd, 0.0f },
        { 1.0f, kStart, kEnd, kEnd },
        { 0.25f, 0.0f, juce::MathConstants<float>::pi, juce::MathConstants<float>::pi / 4.0f },
        { std::numeric_limits<float>::quiet_NaN(), kStart, kEnd, kStart }, // reads as the start
        { std::numeric_limits<float>::infinity(), kStart, kEnd, kStart },
    };
    // The angle is start + position * (end - start); a quarter of the way from 0 to pi gives pi /
    // 4. Both non-finite positions must land on the start, infinity included, and not on the end.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pos);
        const auto img = drawKnob (lnf, knob, area, c.pos, 240, c.start, c.end);
        // The minus before the cosine is there because y grows downwards: angle 0 at distance 60
        // gives (110, 50), above the centre.
        auto at = [&] (float angle, float distance) {
            // Clockwise from twelve o'clock.
            return img.getPixelAt (juce::roundToInt (110.0f + distance * std::sin (angle)),
                                   juce::roundToInt (110.0f - distance * std::cos (angle)));
        };
        // Distances 60 and 90 both lie on the pointer, which runs from 26 to 96. The darker probes
        // a quarter and a half turn away show that it covers one direction and does not pass
        // through the centre.
        EXPECT_GT (brightness (at (c.angle, 60.0f)), 0.8f);
        EXPECT_GT (brightness (at (c.angle, 90.0f)), 0.8f);
        EXPECT_LT (brightness (at (c.angle + juce::MathConstants<float>::halfPi, 60.0f)), 0.4f);
        EXPECT_LT (brightness (at (c.angle + juce::MathConstants<float>::pi, 60.0f)), 0.4f);
    }
}

TEST_F (KnobDrawing, PointerColourByKnobType)
{
    const auto white = juce::Colours::white;
    const struct
    {
        const char* name;
        int type; // -1: no property
        float pos;
        std::optional<juce::uint32> level;
        juce::uint32 expected; // before the white blend
    } cases[] = {
        { "no properties", -1, 0.5f, {}, 0xff00e5ff },
        { "type 0", 0, 1.0f, {}, 0xff00e5ff },
        { "type 2 without a level", 2, 1.0f, {}, 0xff00e5ff },
        { "type 1 at 0", 1, 0.0f, {}, 0xff4fc3f7 },
        { "type 1 at 1", 1, 1.0f, {}, 0xffff4444 },
        { "type 1 at 2/3", 1, 2.0f / 3.0f, {}, RmsMeter::getColourForDB (-12.0f).getARGB() },
        { "type 1 with NaN", 1, std::numeric_limits<float>::quiet_NaN(), {}, 0xff4fc3f7 },
        { "level wins over type 1", 1, 1.0f, 0xff00ff00u, 0xff00ff00 },
        { "level on type 2", 2, 0.0f, 0xffe53935u, 0xffe53935 },
    };
    // A level colour takes precedence over the knob type. For type 1 the colour follows the
    // position, and 2/3 must match the -12 dB colour, as on a linear scale from -36 to 0 dB: -36 +
    // 36 * 2/3 = -12.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider s;
        if (c.type >= 0)
            s.getProperties().set ("knobType", c.type);
        // An opaque ARGB value has its top bit set and does not fit a signed 32-bit integer, so it
        // is stored as 64 bits.
        if (c.level)
            s.getProperties().set ("levelColour", (juce::int64) *c.level);
        EXPECT_EQ (CustomLookAndFeel::knobPointerColour (s, c.pos).getARGB(), c.expected);

        // The pointer is drawn in that colour blended 85 % toward white.
        const auto img = drawKnob (lnf, s, { 0, 0, 220, 220 }, c.pos, 240);
        // A NaN position is drawn at the start angle, so the probe uses 0 there; NaN itself would
        // give no usable pixel coordinates.
        const float angle = kStart + (std::isfinite (c.pos) ? c.pos : 0.0f) * (kEnd - kStart);
        const auto probe = img.getPixelAt (juce::roundToInt (110.0f + 60.0f * std::sin (angle)),
                                           juce::roundToInt (110.0f - 60.0f * std::cos (angle)));
        EXPECT_LE (widgettest::channelDistance (probe, juce::Colour (c.expected).interpolatedWith (white, 0.85f)), 2);
    }
}

TEST_F (KnobDrawing, VisuallyOffKnobIsDarkerWithAGreyPointer)
{
    const juce::Rectangle<int> area (0, 0, 220, 220);
    const auto normal = drawKnob (lnf, knob, area, 0.5f, 240);
    knob.getProperties().set ("visuallyDisabled", true);
    const auto off = drawKnob (lnf, knob, area, 0.5f, 240);
    // Removed again so that the third picture depends on the disabled parent alone.
    knob.getProperties().remove ("visuallyDisabled");
    juce::Component parent;
    parent.addAndMakeVisible (knob);
    // A component counts as enabled only if its parents are too, so the knob is now disabled
    // although its own flag is unchanged.
    parent.setEnabled (false);
    const auto disabled = drawKnob (lnf, knob, area, 0.5f, 240);

    EXPECT_TRUE (widgettest::identical (off, disabled));

    // Body: the darker gradient (top colour 0xff313540 instead of 0xff4a5060).
    EXPECT_LT (brightness (off.getPixelAt (60, 40)), brightness (normal.getPixelAt (60, 40)));
    // Pointer: dark grey at alpha 0x99 over the body, far from the bright normal pointer.
    EXPECT_GT (brightness (normal.getPixelAt (110, 50)), 0.8f);
    EXPECT_LT (brightness (off.getPixelAt (110, 50)), 0.5f);
    // Both probes are on one row inside the disc: the first is on the upright pointer, the second
    // 30 px beside it on the body.
    EXPECT_GT (brightness (off.getPixelAt (110, 50)), brightness (off.getPixelAt (140, 50)));
    // Shadow and rim stay.
    EXPECT_EQ (off.getPixelAt (110, 216), normal.getPixelAt (110, 216));
    // This probe is 104 px from the centre and the one before it 106, both beyond the radius of
    // 100, so the darker body does not reach them.
    EXPECT_EQ (off.getPixelAt (6, 110), normal.getPixelAt (6, 110));
}
