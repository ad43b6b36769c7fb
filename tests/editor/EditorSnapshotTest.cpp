// Pictures of the whole window, rendered without a display: probes that fail on a blank or
// misplaced window (the panel colour in the header, a knob's body at the centre of its
// rectangle, text in the title's area).

#include "EditorTestSupport.h"

#include "editor/EditorGeometry.h"

using namespace editortest;

namespace
{
bool near (juce::Colour c, juce::uint32 argb, int tolerance)
{
    const juce::Colour e (argb);
    return std::abs (c.getRed() - e.getRed()) <= tolerance && std::abs (c.getGreen() - e.getGreen()) <= tolerance
           && std::abs (c.getBlue() - e.getBlue()) <= tolerance;
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getPerceivedBrightness() > 0.6f ? 1 : 0;
    return n;
}

TEST_F (EditorWindowTest, SnapshotShowsPanelKnobAndTitleWhereTheLayoutPutsThem)
{
    for (int percent : { 100, 150 })
    {
        open (percent, false);
        ASSERT_NE (editor, nullptr);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), editor->getWidth());

        editorgeom::LayoutInput in;
        in.width = editor->getWidth();
        in.height = editor->getHeight();
        in.gpuButton = editor->gpuButtonShown;
        const auto L = editorgeom::computeLayout (in);
        const auto where = std::to_string (percent) + " %";

        // The header band, left of the first button and above the controls: the panel colour.
        const auto header = image.getPixelAt (L.bypassButton.getX() / 2, L.bypassButton.getY() / 2);
        EXPECT_TRUE (near (header, 0xff12122a, 8)) << where << " header " << header.toDisplayString (true);

        // A knob's body fills the centre of its rectangle; the rectangle's corner is background.
        const auto knob = L.rowOne[0].knob;
        const auto body = image.getPixelAt (knob.getCentreX(), knob.getCentreY());
        const auto corner = image.getPixelAt (knob.getX() + 1, knob.getY() + 1);
        EXPECT_TRUE (near (body, 0xff313540, 14)) << where << " knob body " << body.toDisplayString (true);
        EXPECT_FALSE (near (corner, 0xff313540, 10)) << where << " knob corner " << corner.toDisplayString (true);

        // The title is drawn where the layout put its label, and nothing bright is between
        // the title and the home button.
        EXPECT_GT (brightPixels (image, L.titleLabel), 20) << where;
        const juce::Rectangle<int> gap (L.homeButton.getRight() + 4, L.titleLabel.getY(),
                                        L.titleLabel.getX() - L.homeButton.getRight() - 8, L.titleLabel.getHeight());
        EXPECT_EQ (brightPixels (image, gap), 0) << where;

        closeEditor (*processor, editor);
    }
}
} // namespace
