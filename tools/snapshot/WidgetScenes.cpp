// Scenes of the theme's building blocks.

#include "Scenes.h"

#include "ui/RmsMeter.h"

namespace
{
// The level-colour scale from -40 to +6 dB, one column per tenth of a dB.
juce::Image levelColours (const snapshot::SceneOptions&)
{
    constexpr int height = 40;
    juce::Image img (juce::Image::ARGB, 461, height + 20, true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0xff202024));
    for (int x = 0; x < img.getWidth(); ++x)
    {
        g.setColour (RmsMeter::getColourForDB (-40.0f + (float) x * 0.1f));
        g.fillRect (x, 0, 1, height);
    }
    g.setColour (juce::Colours::white);
    g.setFont (11.0f);
    for (int dB : { -36, -24, -12, -6, 0, 3 })
    {
        const int x = (dB + 40) * 10;
        g.fillRect (x, height, 1, 4);
        g.drawText (juce::String (dB), x - 15, height + 4, 30, 14, juce::Justification::centred);
    }
    return img;
}

const snapshot::SceneRegistration levelColoursScene ("level-colours", "the level-to-colour scale, -40..+6 dB", levelColours);
} // namespace
