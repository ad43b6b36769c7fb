// Painting of the window.
//
// TEMPORARY STAND-IN: the cached background with its gradients, the footer bars and the
// painting over the controls (pictograms, rings, ladders, help box) are not built yet. Until
// then the window shows its base colour with the noise texture and the header and footer
// bands with the header's accent line, so that it is never blank.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"
#include "ui/ThemePalette.h"

void VantrelEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff101018));
    if (noiseTile.isValid())
    {
        g.setTiledImageFill (noiseTile, 0, 0, 1.0f);
        g.fillRect (getLocalBounds());
    }

    const int band = editorgeom::roundHalfEven (40.0f * editorgeom::scaleOf (W));
    const int line = juce::jmax (1, editorgeom::roundHalfEven (editorgeom::scaleOf (W)));
    g.setColour (theme::kPanel);
    g.fillRect (0, 0, W, band);
    g.fillRect (0, H - band + line, W, band);
    g.setColour (theme::kAccent.withAlpha ((juce::uint8) 0x40));
    g.fillRect (0, band, W, line);
}

void VantrelEditor::paintOverChildren (juce::Graphics&)
{
}
