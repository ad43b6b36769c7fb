/* Preloaded beside the AddressSanitizer runtime into a GTK host (jalv.gtk3) that loads the
   sanitized LV2 bundle. In such a host the runtime starts inside libgpg-error's constructor,
   which holds glibc's gettext lock while it allocates; the runtime then looks up this optional
   symbol, and the failed look-up's error text is translated under the same lock, which leaves
   the lock broken: GTK's start-up waits on it forever. With the symbol found there is no error
   text. The runtime calls it only for Swift names, which the host has none of. */
#include <stddef.h>

char* swift_demangle (const char* mangled, size_t length, char* out, size_t* outLength, unsigned flags)
{
    (void) mangled;
    (void) length;
    (void) out;
    (void) outLength;
    (void) flags;
    return NULL;
}
