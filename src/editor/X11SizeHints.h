#pragma once

/** Window-manager size hints of an X11 window, kept apart from JUCE (Xlib's macros clash with
    its names). */
namespace x11hints
{
/** Sets the window's normal hints to one fixed size: minimum, maximum, base and the size
    itself are all width x height. A host that embeds the window sizes its frame from these.
    Returns false when there is no display or no window. */
bool setFixedSize (unsigned long window, int width, int height);
} // namespace x11hints
