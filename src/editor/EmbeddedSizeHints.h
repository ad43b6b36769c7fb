#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the size hints of the X11 window an LV2 host embeds the editor in equal to that
    window's size, each time it changes.

    The framework's LV2 UI tells the host a new size through the UI resize feature, but the
    window's hints keep only a position and a size. A GTK host then takes the largest size it
    was ever asked for as the least it may give the view, so the window grows but never
    shrinks, and the host's larger frame forces its size back onto the editor. A fixed size in
    the hints (minimum = maximum = the size asked for) lets it follow both ways. */
class EmbeddedSizeHints : private juce::ComponentListener
{
public:
    explicit EmbeddedSizeHints (juce::Component& editorIn);
    ~EmbeddedSizeHints() override;

    /** Follows the component the editor now sits in (call when the editor's parent changed). */
    void followParent();

    /** The size last written into the hints, 0 x 0 before the first. */
    juce::Rectangle<int> lastHinted() const noexcept { return hinted; }

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void writeHints();
    void detach();

    juce::Component& editor;
    juce::Component* window = nullptr; // the editor's parent that owns the embedded window
    juce::Rectangle<int> hinted;
};
