#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace snapshot
{
/** What the command line asks of a scene. */
struct SceneOptions
{
    std::vector<float> scales { 0.75f, 1.0f, 1.5f }; // window scales to render side by side
    bool row2 = false;                                // second control row shown
    std::map<juce::String, juce::String> parameters;  // parameter ID -> plain value or choice label
    bool signal = true;                               // process a short signal first
    float signalGain = 1.0f;                          // scales that signal (--gain)
    int ticks = 1;                                    // full refresh ticks before the picture (--ticks)
    std::map<juce::String, juce::String> state;       // editor-state values (--state editWhileBypassed=1)
    juce::String hover;                               // the mouse rests on this knob (--hover parameterId)
};

/** A scene renders one picture. */
using SceneRenderer = std::function<juce::Image (const SceneOptions&)>;

struct Scene
{
    juce::String name;
    juce::String description;
    SceneRenderer render;
};

std::vector<Scene>& allScenes();

/** Registers a scene from a source file's static initialisation. */
struct SceneRegistration
{
    SceneRegistration (juce::String name, juce::String description, SceneRenderer render);
};

/** Renders a component (which must already have its size) into an image at a scale,
    without a window. */
juce::Image renderComponent (juce::Component& component, float scale);

/** Lays pictures out side by side on a dark background with a caption above each. */
juce::Image sideBySide (const std::vector<std::pair<juce::String, juce::Image>>& pictures);
} // namespace snapshot
