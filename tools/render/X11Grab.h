#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::render
{
/** What an X11 window shows on screen, as 0xAARRGGBB pixels row by row (alpha 0xff). */
struct GrabbedPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

/** Prepares Xlib for hosting editors in this console program: thread support, and an error
    handler that reports nothing instead of Xlib's default, which ends the process on the first
    error. JUCE installs its own only in GUI applications, and the hosted editors ask for
    window-manager atoms that a bare X server has not made (a harmless BadAtom). Call before
    anything opens the display. */
void prepareXlibForHosting();

/** Reads the contents of a mapped X11 window, its child windows included (an embedded
    plug-in view is such a child). Kept apart from JUCE: Xlib's macros clash with its names. */
bool grabX11Window (unsigned long window, GrabbedPixels& out, std::string& error);

/** The X server's size of a window and of its largest child window (an embedded plug-in view),
    0 x 0 for what is missing. */
struct X11WindowSizes
{
    int width = 0, height = 0, childWidth = 0, childHeight = 0;
    // The child's size hints (what an embedding host reads as the least and most it may
    // give the view); 0 when the hints do not set them.
    int childMinWidth = 0, childMinHeight = 0, childMaxWidth = 0, childMaxHeight = 0;
};
X11WindowSizes queryX11WindowSizes (unsigned long window);
} // namespace tarvo::render
