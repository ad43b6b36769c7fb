// The window's painting: the background image (display scale, size, the noise texture in it),
// the full-paint count, and pixel probes on pictures of the running window: the header's
// accent line, a knob's zero marker, a full peak ladder, a full footer bar, and the areas of
// an open menu and an open value field that nothing is drawn over.

#include "LiveWindowSupport.h"

#include "diagnostics/DiagLogger.h"
#include "editor/BackgroundPainter.h"
#include "editor/EditorGeometry.h"
#include "ui/ThemePalette.h"
#include "ui/VisuallyOff.h"

using namespace editortest;
using widgettest::channelDistance;
using widgettest::over;

namespace
{
juce::Displays::Display display (juce::Rectangle<int> area, double scale)
{
    juce::Displays::Display d;
    d.totalArea = d.userArea = area;
    d.scale = scale;
    return d;
}

juce::Image snapshotOf (VantrelEditor& e)
{
    return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
}

/** Where a knob's value ring passes at an angle (clockwise from 12 o'clock). */
juce::Point<int> ringPoint (const juce::Slider& knob, float angle)
{
    const float s = editorgeom::scaleOf (knob.getParentWidth());
    const auto b = knob.getBounds().toFloat();
    const float w = b.getWidth() - 20.0f * s, h = b.getHeight() - 20.0f * s;
    const float cx = b.getX() + 10.0f * s + w / 2, cy = b.getY() + 10.0f * s + h / 2;
    const float r = juce::jmin (w, h) / 2 + 8.0f * s;
    return { juce::roundToInt (cx + r * std::sin (angle)), juce::roundToInt (cy - r * std::cos (angle)) };
}
} // namespace

TEST (BackgroundPainter, DisplayScaleAndCacheSize)
{
    const juce::Array<juce::Displays::Display> displays { display ({ 0, 0, 1920, 1080 }, 1.0),
                                                          display ({ 1920, 0, 1280, 800 }, 2.0) };
    EXPECT_EQ (background::displayScaleAt ({ 100, 100 }, displays), 1.0);
    EXPECT_EQ (background::displayScaleAt ({ 2000, 100 }, displays), 2.0);
    EXPECT_EQ (background::displayScaleAt ({ 2600, 5000 }, displays), 2.0) << "nearest centre";
    EXPECT_EQ (background::displayScaleAt ({ -500, 540 }, displays), 1.0) << "nearest centre";
    const juce::Array<juce::Displays::Display> twins { display ({ 0, 0, 100, 100 }, 1.0), display ({ 200, 0, 100, 100 }, 3.0) };
    EXPECT_EQ (background::displayScaleAt ({ 150, 50 }, twins), 3.0) << "a tie goes to the later one";
    EXPECT_EQ (background::displayScaleAt ({ 0, 0 }, {}), 2.0);

    EXPECT_EQ (background::cacheSize (1078, 590, 1.0), juce::Rectangle<int> (1078, 590));
    EXPECT_EQ (background::cacheSize (1078, 590, 2.0), juce::Rectangle<int> (2156, 1180));
    EXPECT_EQ (background::cacheSize (808, 442, 1.25), juce::Rectangle<int> (1010, 553));
    EXPECT_EQ (background::cacheSize (0, -5, 2.0), juce::Rectangle<int> (1, 1));
}

TEST (BackgroundPainter, SamePictureAtEachDisplayScaleWithTheNoiseTileInIt)
{
    const auto tile = VantrelEditor::makeNoiseTile();
    const auto one = background::render (200, 120, 1.0, tile);
    const auto two = background::render (200, 120, 2.0, tile);
    ASSERT_EQ (one.getBounds(), juce::Rectangle<int> (200, 120));
    ASSERT_EQ (two.getBounds(), juce::Rectangle<int> (400, 240));

    // Each window pixel is a 2 x 2 block at scale 2, noise included.
    int worst = 0;
    for (int y = 0; y < 120; y += 7)
        for (int x = 0; x < 200; x += 5)
        {
            int sum[3] {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const auto c = two.getPixelAt (2 * x + dx, 2 * y + dy);
                    sum[0] += c.getRed(), sum[1] += c.getGreen(), sum[2] += c.getBlue();
                }
            const juce::Colour mean ((juce::uint8) (sum[0] / 4), (juce::uint8) (sum[1] / 4), (juce::uint8) (sum[2] / 4));
            worst = juce::jmax (worst, channelDistance (mean, one.getPixelAt (x, y).withAlpha ((juce::uint8) 255)));
        }
    EXPECT_LE (worst, 3);

    // The noise lies over the glows at alpha 6, one tile pixel per window pixel from (0, 0).
    // (The glows and the grain cover the full design height, 315 rows at width 400.)
    const auto plain = background::render (400, 315, 1.0, {});
    const auto noisy = background::render (400, 315, 1.0, tile);
    const juce::Image::BitmapData grain (tile, juce::Image::BitmapData::readOnly);
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 17, 3 }, std::pair { 255, 255 }, std::pair { 256 + 140, 9 },
                         std::pair { 100, 256 + 24 } })
    {
        // Premultiplied grey of the tile over the glows.
        const int v = reinterpret_cast<const juce::PixelARGB*> (grain.getPixelPointer (x % 256, y % 256))->getRed();
        const auto base = plain.getPixelAt (x, y);
        const auto blend = [v] (int d) { return (juce::uint8) juce::roundToInt ((float) d * (249.0f / 255.0f) + (float) v); };
        const juce::Colour expected (blend (base.getRed()), blend (base.getGreen()), blend (base.getBlue()));
        EXPECT_LE (channelDistance (noisy.getPixelAt (x, y), expected), 1)
            << x << "," << y << " " << noisy.getPixelAt (x, y).toDisplayString (true) << " " << expected.toDisplayString (true)
            << " base " << base.toDisplayString (true) << " v " << v;
    }
    EXPECT_TRUE (background::fullHeight (1078) == 850 && background::fullHeight (1617) == 1275);
}

TEST_F (LiveWindow, BackgroundCacheAtTheDisplayScaleAndFullPaints)
{
    auto& e = openShown (150);
    const double d = background::displayScaleAt (e.getScreenBounds().getCentre(),
                                                 juce::Desktop::getInstance().getDisplays().displays);
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    {
        juce::Graphics g (image);
        e.paint (g);
    }
    EXPECT_EQ (e.backgroundCache.getBounds(), background::cacheSize (1617, 885, d));
    EXPECT_FALSE (e.backgroundDirty);
    if (! tarvo::DiagLogger::get().enabled.load())
    {
        EXPECT_EQ (e.lastPaintEndTime, 0.0) << "nothing is measured while the log is off";
    }

    // A paint counts as full from 90 % of the window's area.
    const struct
    {
        int clipWidth;
        int counted;
    } clips[] = { { 1617, 1 }, { (int) (1617 * 0.9) + 1, 1 }, { (int) (1617 * 0.89), 0 } };
    for (const auto& c : clips)
    {
        e.paintFullCount = 0;
        juce::Graphics g (image);
        g.reduceClipRegion (0, 0, c.clipWidth, 885);
        e.paint (g);
        EXPECT_EQ (e.paintFullCount.load(), c.counted) << c.clipWidth;
    }
}

TEST_F (LiveWindow, PixelProbesOnTheRunningWindow)
{
    using namespace theme;
    setQuietly ("tubeBypass", 0.0f);
    setQuietly ("tubeDrive", 0.0f);
    auto& e = openShown();
    processor->inputMeterPeak[0] = 1.0f;
    processor->outputMeterPeak[1] = 1.0f;
    tick();
    ASSERT_EQ (e.heldPeaks[0], 1.0f);
    auto image = snapshotOf (e);

    // The header's accent line: a quarter of the accent over the background.
    const int hb = 40;
    const auto background = e.backgroundCache.getPixelAt (5, hb);
    EXPECT_LE (channelDistance (image.getPixelAt (5, hb), over (background, kAccent, 0x40 / 255.0f)), 2);
    EXPECT_LE (channelDistance (image.getPixelAt (5, hb - 2), kPanel), 1);

    // A position-graded knob at its minimum: the cyan zero marker at the start angle, the
    // dark track further round.
    const auto rotary = e.tubeDriveKnob.getRotaryParameters();
    const auto marker = image.getPixelAt (ringPoint (e.tubeDriveKnob, rotary.startAngleRadians).x,
                                          ringPoint (e.tubeDriveKnob, rotary.startAngleRadians).y);
    EXPECT_GT (marker.getBlue(), 200);
    EXPECT_GT (marker.getGreen(), 170);
    EXPECT_LT (marker.getRed(), 120);
    const auto along = ringPoint (e.tubeDriveKnob, rotary.startAngleRadians + 1.0f);
    EXPECT_LE (channelDistance (image.getPixelAt (along.x, along.y), juce::Colour (0xff0a0a14)), 12);

    // A peak of 1.0 lights its ladder to the top segment in the colour of 0 dB; the bar next
    // to it, without a peak, stays unlit.
    const auto area = e.rmsMeter.centreArea;
    const float w = (float) area.getWidth(), s = 1.0f;
    const float bw = juce::jmin (0.18f * w, 22.5f * s), xc = (float) area.getX() + w / 2;
    const int inLeftX = (int) (xc - (bw + 3 * s) - (bw + s) + bw / 2), inRightX = (int) (xc - (bw + 3 * s) + bw / 2);
    const int pitchRows = (int) ((float) area.getHeight() / 2.5f);
    const int topY = (int) ((float) area.getBottom() - (float) pitchRows * 2.5f + 0.7f);
    const auto top = image.getPixelAt (inLeftX, topY);
    const auto zeroDb = RmsMeter::getColourForDB (0.0f);
    EXPECT_LE (channelDistance (top.withAlpha ((juce::uint8) 255), over (image.getPixelAt (inRightX, topY), zeroDb, 0.9f)), 40)
        << top.toDisplayString (true);
    const auto bottom = image.getPixelAt (inLeftX, area.getBottom() - 2);
    EXPECT_GT (bottom.getBlue(), 150) << "lowest segment in the colour of -36 dB";
    EXPECT_LT (image.getPixelAt (inRightX, topY).getPerceivedBrightness(), top.getPerceivedBrightness() - 0.2f);

    // A full dry/wet bar: its filled part reaches the right end.
    const auto zone = e.footerBars.dryWetZone;
    const juce::Point<int> rightEnd (zone.getRight() - 6, zone.getBottom() - 3);
    const auto filled = over (CustomLookAndFeel::kControlBg, RmsMeter::getColourForDB (-36.0f), 0x26 / 255.0f);
    EXPECT_LE (channelDistance (image.getPixelAt (rightEnd.x, rightEnd.y), filled), 3);
    setQuietly ("dryWet", 40.0f);
    tick();
    image = snapshotOf (e);
    EXPECT_LE (channelDistance (image.getPixelAt (rightEnd.x, rightEnd.y), CustomLookAndFeel::kControlBg), 3);
}

TEST_F (LiveWindow, NothingIsDrawnOverAnOpenMenuOrValueField)
{
    auto& e = openShown();
    tick();
    const auto ladders = e.rmsMeter.centreArea;
    const auto inside = ladders.reduced (6);
    ASSERT_FALSE (inside.isEmpty());

    // What the ladders look like unlit and lit, seen through whatever lies over them.
    const auto unlitAndLit = [&] {
        for (auto& peak : e.heldPeaks)
            peak = 0.0f;
        auto unlit = snapshotOf (e).getClippedImage (inside);
        for (auto& peak : e.heldPeaks)
            peak = 1.0f;
        auto lit = snapshotOf (e).getClippedImage (inside);
        return std::pair { unlit, lit };
    };
    {
        const auto [unlit, lit] = unlitAndLit();
        ASSERT_FALSE (widgettest::identical (unlit, lit)) << "the probe sees the ladders";
    }

    // A value field open over the ladders.
    {
        juce::Label content;
        content.setSize (80, 24);
        juce::CallOutBox field (content, ladders, &e);
        field.setBounds (ladders);
        ASSERT_TRUE (field.isVisible());
        const auto [unlit, lit] = unlitAndLit();
        EXPECT_TRUE (widgettest::identical (unlit, lit));
    }

    // The settings menu open over them.
    e.settingsPanel.setBounds (ladders);
    e.settingsPanel.setVisible (true);
    {
        const auto [unlit, lit] = unlitAndLit();
        EXPECT_TRUE (widgettest::identical (unlit, lit));
    }
    e.settingsPanel.setVisible (false);
}

TEST_F (LiveWindow, AScaleBoxOnlyEditableThroughEditWhileBypassedLooksDisabled)
{
    // The brightest text pixel of the LPF scale box: its selected item in the box's text colour.
    const auto brightest = [] (juce::Component& box) {
        const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
        float most = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth() - 30; ++x) // left of the arrow
                most = juce::jmax (most, image.getPixelAt (x, y).getPerceivedBrightness());
        return most;
    };

    auto& e = openShown();
    tick();
    ASSERT_TRUE (e.lpfScaleBox.isEnabled());
    const float active = brightest (e.lpfScaleBox);

    setQuietly ("bypass", 1.0f);
    tick();
    ASSERT_FALSE (e.lpfScaleBox.isEnabled());
    const float disabled = brightest (e.lpfScaleBox);

    processor->editWhileBypassed = true;
    tick();
    ASSERT_TRUE (e.lpfScaleBox.isEnabled());
    ASSERT_TRUE (isVisuallyOff (e.lpfScaleBox));
    const float dimmed = brightest (e.lpfScaleBox);

    EXPECT_LT (disabled, active - 0.2f);
    EXPECT_NEAR (dimmed, disabled, 0.03f);
}
