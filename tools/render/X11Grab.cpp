#include "X11Grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo::render
{
namespace
{
/** One colour channel of a pixel, scaled to 0..255 whatever its bit width. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long max = mask >> shift;
    const unsigned long v = (pixel & mask) >> shift;
    return static_cast<std::uint32_t> ((v * 255u + max / 2) / max);
}

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void prepareXlibForHosting()
{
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

    XSync (display, False);
    XCloseDisplay (display);
    return ok;
}
} // namespace tarvo::render
