#include "ui/VisuallyOff.h"

bool isVisuallyOff (const juce::Component& component)
{
    // isEnabled() is false when any parent is disabled, too.
    if (! component.isEnabled())
        return true;
    return (bool) component.getProperties().getWithDefault ("visuallyDisabled", false);
}
