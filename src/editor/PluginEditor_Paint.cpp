// Painting of the window.
//
// TEMPORARY STAND-IN: the background (gradients, cached image, bands with accent lines,
// footer bars) and the painting over the controls (pictograms, rings, ladders, help box)
// are not built yet. Until then the window shows its base colour, the header and footer
// bands in the panel colour and the noise texture, so that it is never blank.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"
#include "ui/ThemePalette.h"

void VantrelEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff181a1d));

    const int band = editorgeom::units (W, 40);
    g.setColour (theme::kPanel);
    g.fillRect (0, 0, W, juce::jmin (band, H));
    g.fillRect (0, juce::jmax (0, H - band), W, juce::jmin (band, H));

    if (noiseTile.isValid())
    {
        g.setTiledImageFill (noiseTile, 0, 0, 1.0f);
        g.fillRect (getLocalBounds());
    }
}

void VantrelEditor::paintOverChildren (juce::Graphics&)
{
}
