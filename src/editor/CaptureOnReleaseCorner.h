#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's own bottom-right resize corner: the framework's corner, which also reports
    the end of a drag so that the window state can be kept for the next window. */
class CaptureOnReleaseCorner : public juce::ResizableCornerComponent
{
public:
    using juce::ResizableCornerComponent::ResizableCornerComponent;

    /** Called after a drag on this corner ended (after the constrainer's resizeEnd). */
    std::function<void()> onRelease;

    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::ResizableCornerComponent::mouseUp (e);
        if (onRelease)
            onRelease();
    }
};
