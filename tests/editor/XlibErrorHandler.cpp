// The GUI test program is not a JUCE application, so JUCE installs no Xlib error handler, and
// Xlib's default one ends the process on the first error. A window put on the bare virtual
// display asks for window-manager atoms that no window manager has made (a harmless BadAtom).
// This handler, installed before any test runs, ignores such errors. libX11 is the instance
// JUCE loads itself, reached the same way, so nothing is linked in.

#include <dlfcn.h>

namespace
{
struct IgnoreXlibErrors
{
    IgnoreXlibErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (void* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (lib, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }
};

const IgnoreXlibErrors ignoreXlibErrors;
} // namespace
