// Leak checking with real windows. The framework opens the X libraries itself and closes them
// at shut-down, so what Xlib keeps for a window it opened (input methods, caches) is reported
// as a leak of an unknown module. Keeping the libraries loaded lets the leak checker name
// them, and their own allocations are suppressed; the framework's and ours are still checked.

#include <dlfcn.h>
#include <initializer_list>

namespace
{
struct KeepXLibrariesLoaded
{
    KeepXLibrariesLoaded()
    {
        for (const char* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1",
                                  "libXrandr.so.2" })
            dlopen (name, RTLD_NOW | RTLD_NODELETE);
    }
} keepXLibrariesLoaded;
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
