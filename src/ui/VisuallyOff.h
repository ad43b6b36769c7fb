#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** True when the component or one of its parents is disabled, else its "visuallyDisabled"
    property (false when absent): such controls are drawn dimmed, as a bypassed section that
    stays editable is. */
bool isVisuallyOff (const juce::Component& component);
