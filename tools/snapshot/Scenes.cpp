/*
 * Keeps the list of scenes the tool can draw and the two steps that turn widgets into one picture:
 * painting a component into an image, and joining images in a captioned row. Static
 * SceneRegistration objects fill the list before main() looks scenes up by name.
 */
#include "Scenes.h"

namespace snapshot
{
std::vector<Scene>& allScenes()
{
    // Created on first use, so a registration in another source file finds it ready whatever order
    // the statics are initialised in.
    static std::vector<Scene> scenes;
    return scenes;
}

SceneRegistration::SceneRegistration (juce::String name, juce::String description, SceneRenderer render)
{
    allScenes().push_back ({ std::move (name), std::move (description), std::move (render) });
}

juce::Image renderComponent (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::Image sideBySide (const std::vector<std::pair<juce::String, juce::Image>>& pictures)
{
    constexpr int gap = 16, captionHeight = 20;
    // Two pictures 100 and 200 wide give 16 + 116 + 216 = 348.
    int width = gap, height = 0;
    for (const auto& [caption, image] : pictures)
    {
        width += image.getWidth() + gap;
        height = juce::jmax (height, image.getHeight());
    }
    height += captionHeight + 2 * gap;

    juce::Image out (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (out);
    g.fillAll (juce::Colour (0xff202024));
    g.setFont (14.0f);
    int x = gap;
    for (const auto& [caption, image] : pictures)
    {
        g.setColour (juce::Colours::white);
        g.drawText (caption, x, gap / 2, image.getWidth(), captionHeight, juce::Justification::centredLeft);
        g.drawImageAt (image, x, gap + captionHeight);
        x += image.getWidth() + gap;
    }
    return out;
}
} // namespace snapshot
