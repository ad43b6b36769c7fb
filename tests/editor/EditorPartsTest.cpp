// The editor's small parts on their own: the noise texture, the value bar and the dialog
// that cannot be dragged.

#include "EditorTestSupport.h"

#include "editor/FixedAlertWindow.h"
#include "ui/RmsMeter.h"

using namespace editortest;

namespace
{
// Tests three small pieces without opening an editor window. The noise tile is rebuilt from its
// seed and compared pixel by pixel, the value bar is painted into an image whose rows are counted,
// and the dialog is sent the events of a drag and must stay put. Expected pixels are calculated
// here independently, so a change in drawing order, rounding or level colour makes a test fail.
TEST (EditorParts, NoiseTileIsTheSeededGreyNoiseAtAlphaSix)
{
    const auto tile = VantrelEditor::makeNoiseTile();
    ASSERT_EQ (tile.getWidth(), 256);
    ASSERT_EQ (tile.getHeight(), 256);
    ASSERT_EQ (tile.getFormat(), juce::Image::ARGB);

    // The draws run row by row; each stored channel is the premultiplied (6 v + 127) >> 8.
    juce::Random random (42);
    juce::Image::BitmapData data (tile, juce::Image::BitmapData::readOnly);
    int checked = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Drawn for every pixel, also for the skipped ones, because the generator must stay in
            // step with the tile.
            const int v = random.nextInt (256);
            // Checks about one pixel in 97, some 675 of 65536. The far corner is named because 255
            // * 7 + 255 * 13 = 5100 is no multiple of 97.
            if ((x * 7 + y * 13) % 97 != 0 && ! (x == 0 && y == 0) && ! (x == 255 && y == 255))
                continue;
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            // For v = 255 this gives 1657 >> 8 = 6, equal to the alpha, the highest a
            // premultiplied channel may be. For v = 128 it gives 3.
            const int expected = (v * 6 + 127) >> 8;
            ASSERT_EQ (p->getAlpha(), 6) << x << "," << y;
            ASSERT_EQ (p->getRed(), expected) << x << "," << y;
            ASSERT_EQ (p->getGreen(), expected) << x << "," << y;
            ASSERT_EQ (p->getBlue(), expected) << x << "," << y;
            ++checked;
        }
    // Guards against a filter that skips nearly everything and lets the loop pass unchecked.
    EXPECT_GT (checked, 600);

    // Every editor gets the same texture.
    const auto again = VantrelEditor::makeNoiseTile();
    juce::Image::BitmapData other (again, juce::Image::BitmapData::readOnly);
    EXPECT_EQ (std::memcmp (data.data, other.data, (size_t) data.lineStride * 256), 0);
}

TEST (EditorParts, ValueBarFillsItsShareFromTheBottomInTheLevelColour)
{
    struct Case
    {
        float value;
        int filledRows; // of 40
    };
    // A value of 0.01 would be 0.4 of a row and fills none. Values outside 0 to 1 are limited, and
    // not-a-number counts as empty.
    const Case cases[] = { { 0.0f, 0 },   { 0.01f, 0 }, { 0.5f, 20 }, { 1.0f, 40 },
                           { 3.0f, 40 },  { -1.0f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& c : cases)
    {
        VantrelEditor::CpuBar bar;
        bar.setSize (6, 40);
        bar.value = c.value;
        juce::Image image (juce::Image::ARGB, 6, 40, true);
        {
            // The context ends with this block, so painting is complete before the pixels are
            // read.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            bar.paint (g);
        }
        const float v = std::isfinite (c.value) ? juce::jlimit (0.0f, 1.0f, c.value) : 0.0f;
        // The share maps to -36 to 0 dB: a half-full bar has the colour of -18 dB.
        const auto fill = RmsMeter::getColourForDB (v * 36.0f - 36.0f);
        int filled = 0;
        for (int y = 4; y < 36; ++y) // away from the rounded ends
            filled += image.getPixelAt (3, y) == fill ? 1 : 0;
        // Rows 4 to 35 are counted, so the four bottom rows drop out: 20 filled rows leave 16, and
        // 40 are limited to 32.
        EXPECT_EQ (filled, juce::jlimit (0, 32, c.filledRows - 4)) << c.value;
        // Above the filled part the track shows: white at alpha 0x20 over black.
        if (c.filledRows < 36)
        {
            EXPECT_EQ (image.getPixelAt (3, 2).getRed(), 0x20) << c.value;
        }
    }
}

TEST (EditorParts, DialogCannotBeDraggedByItsBody)
{
    auto dialog = std::make_unique<FixedAlertWindow> ("Tarvo Vantrel", "Text", juce::MessageBoxIconType::NoIcon);
    dialog->addButton ("OK", 0);
    dialog->setTopLeftPosition (100, 80);
    const auto before = dialog->getPosition();
    dialog->mouseDown (mouseEventAt (*dialog, { 20.0f, 10.0f }));
    // A dialog that followed this drag would move 100 right and 80 down, to (200, 160).
    dialog->mouseDrag (mouseEventAt (*dialog, { 120.0f, 90.0f }));
    dialog->mouseUp (mouseEventAt (*dialog, { 120.0f, 90.0f }));
    EXPECT_EQ (dialog->getPosition(), before);
    EXPECT_EQ (dialog->ownerEditor, nullptr);
}
} // namespace
