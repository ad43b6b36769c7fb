// What the GUI test program needs of its bare virtual X server to open real windows.
//
// The framework looks up the window-manager atoms without creating them; on a server without
// a window manager they do not exist, and it then sets a property named 0 on every new window,
// a fatal X error. They are interned here, before the framework connects, over a connection
// that stays open so the server keeps them.
//
// The framework also unloads the X libraries at shut-down, so what Xlib keeps for a window it
// opened is reported as a leak of an unknown module. The libraries stay loaded here, so the
// leak checker can name them and leave their own allocations out; the framework's and ours
// are still checked.

#include <dlfcn.h>
#include <initializer_list>

namespace
{
struct PrepareXDisplay
{
    PrepareXDisplay()
    {
        for (const char* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1",
                                  "libXrandr.so.2" })
            dlopen (name, RTLD_NOW | RTLD_NODELETE);

        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtoms = int (*) (void*, char**, int, int, unsigned long*);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtoms = reinterpret_cast<InternAtoms> (dlsym (x11, "XInternAtoms"));
        if (openDisplay == nullptr || internAtoms == nullptr)
            return;
        void* display = openDisplay (nullptr); // kept open for the life of the process
        if (display == nullptr)
            return;

        char* names[] = { const_cast<char*> ("WM_PROTOCOLS"),         const_cast<char*> ("WM_TAKE_FOCUS"),
                          const_cast<char*> ("WM_DELETE_WINDOW"),     const_cast<char*> ("_NET_WM_PING"),
                          const_cast<char*> ("WM_CHANGE_STATE"),      const_cast<char*> ("WM_STATE"),
                          const_cast<char*> ("_NET_WM_WINDOW_TYPE"),  const_cast<char*> ("_NET_WM_STATE"),
                          const_cast<char*> ("_NET_WM_STATE_HIDDEN") };
        constexpr int count = (int) (sizeof (names) / sizeof (names[0]));
        unsigned long atoms[count] = {};
        internAtoms (display, names, count, 0, atoms); // a round trip: they exist once it returns
    }
} prepareXDisplay;
} // namespace

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libXext.so\n"
           "leak:libXcursor.so\n"
           "leak:libXrandr.so\n";
}
