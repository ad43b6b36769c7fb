#include "editor/X11SizeHints.h"

#if defined(__linux__)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11hints
{
namespace
{
/** A connection of our own: JUCE keeps its display to itself. Window properties are the
    server's, so hints set through it are the window's hints for everybody. */
Display* display()
{
    static Display* const d = XOpenDisplay (nullptr);
    return d;
}
} // namespace

bool setFixedSize (unsigned long window, int width, int height)
{
    auto* d = display();
    if (d == nullptr || window == 0 || width <= 0 || height <= 0)
        return false;

    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return false;
    hints->flags = PMinSize | PMaxSize | PBaseSize | USSize;
    hints->width = hints->min_width = hints->max_width = hints->base_width = width;
    hints->height = hints->min_height = hints->max_height = hints->base_height = height;
    XSetWMNormalHints (d, (Window) window, hints);
    XFree (hints);
    XFlush (d);
    return true;
}
} // namespace x11hints
#else
namespace x11hints
{
bool setFixedSize (unsigned long, int, int)
{
    return false; // only X11 hosts read window size hints
}
} // namespace x11hints
#endif
