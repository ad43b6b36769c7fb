// Sanitizer settings of the test program. Only a sanitizer runtime ever calls this.

extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    // The GPU probe loads the OpenCL CPU driver, whose LLVM gives the probing thread an
    // alternate signal stack of its own. AddressSanitizer would unmap that stack as if it
    // were its own when the thread ends, and abort. ASAN_OPTIONS still wins per setting.
    return "use_sigaltstack=0";
}
