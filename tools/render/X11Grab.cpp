/*
 * Reads the pixels and the sizes of X11 windows straight from the X server. grabX11Window and
 * queryX11WindowSizes each open a display connection of their own and close it before returning,
 * so they share nothing with the connection the window was made on. The window can vanish between
 * two requests. With the handler from prepareXlibForHosting installed, such a request just returns
 * a failure status, which the code tests.
 */
#include "X11Grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace tarvo::render
{
namespace
{
/** One colour channel of a pixel, scaled to 0..255 whatever its bit width. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit for the loop below to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // max is the channel's largest value, and adding max / 2 rounds to nearest. With mask 0xf800
    // the shift is 11 and max is 31, so a value of 16 gives (4080 + 15) / 31 = 132, and 31 gives
    // 255.
    const unsigned long max = mask >> shift;
    const unsigned long v = (pixel & mask) >> shift;
    return static_cast<std::uint32_t> ((v * 255u + max / 2) / max);
}

// Xlib ignores the returned value; the call that failed still reports its status to its caller.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void prepareXlibForHosting()
{
    // The initialiser of a static runs once, so repeated calls do not install the handler again.
    static const bool prepared = [] {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
        return true;
    }();
    (void) prepared;
}

bool grabX11Window (unsigned long window, GrabbedPixels& out, std::string& error)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display (is DISPLAY set?)";
        return false;
    }

    bool ok = false;
    // The size and map state come first because XGetImage on a window that is not viewable is an X
    // error. Each failing branch sets error and leaves ok false.
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, static_cast<Window> (window), &attributes) == 0)
        error = "the window does not exist";
    else if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0)
        error = "the window is not shown";
    else if (XImage* image = XGetImage (display, static_cast<Window> (window), 0, 0,
                                        static_cast<unsigned> (attributes.width),
                                        static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap))
    {
        out.width = attributes.width;
        out.height = attributes.height;
        // out is written only once the image is in hand; after a failure it keeps its earlier
        // contents.
        out.argb.assign (static_cast<size_t> (out.width) * static_cast<size_t> (out.height), 0);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
            {
                const unsigned long p = XGetPixel (image, x, y);
                out.argb[static_cast<size_t> (y) * static_cast<size_t> (out.width) + static_cast<size_t> (x)] =
                    0xff000000u | (channel (p, image->red_mask) << 16) | (channel (p, image->green_mask) << 8)
                    | channel (p, image->blue_mask);
            }
        XDestroyImage (image);
        ok = true;
    }
    else
        error = "reading the window's pixels failed";

    // Waits until the server has dealt with the requests, so a late error arrives while the
    // connection is still open.
    XSync (display, False);
    XCloseDisplay (display);
    return ok;
}
X11WindowSizes queryX11WindowSizes (unsigned long window)
{
    X11WindowSizes sizes;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return sizes;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (Window) window, &attributes) != 0)
    {
        sizes.width = attributes.width;
        sizes.height = attributes.height;
    }

    // The embedded view: the largest window below this one (at any depth), and the size
    // hints of the window below that carries them (the view's own frame may sit between).
    std::vector<Window> pending { (Window) window };
    bool hintsFound = false;
    // Walks the tree with an explicit stack. The given window is only a starting point; only
    // windows below it compete for the child sizes and hints.
    while (! pending.empty())
    {
        const Window current = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
            continue;
        for (unsigned int i = 0; i < count; ++i)
        {
            pending.push_back (children[i]);
            XWindowAttributes child {};
            // The strict comparison keeps the first of several equally large windows.
            if (XGetWindowAttributes (display, children[i], &child) != 0
                && child.width * child.height > sizes.childWidth * sizes.childHeight)
            {
                sizes.childWidth = child.width;
                sizes.childHeight = child.height;
            }
            XSizeHints hints {};
            long supplied = 0;
            // The first window found with a minimum or maximum supplies all four limits, and it
            // need not be the largest one.
            if (! hintsFound && XGetWMNormalHints (display, children[i], &hints, &supplied) != 0
                && (hints.flags & (PMinSize | PMaxSize)) != 0)
            {
                hintsFound = true;
                const bool haveMin = (hints.flags & PMinSize) != 0, haveMax = (hints.flags & PMaxSize) != 0;
                sizes.childMinWidth = haveMin ? hints.min_width : 0;
                sizes.childMinHeight = haveMin ? hints.min_height : 0;
                sizes.childMaxWidth = haveMax ? hints.max_width : 0;
                sizes.childMaxHeight = haveMax ? hints.max_height : 0;
            }
        }
        // The list from XQueryTree belongs to the caller, and is null when the window has no
        // children.
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return sizes;
}
} // namespace tarvo::render
