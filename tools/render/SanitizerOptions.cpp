// Sanitizer settings of this host. Only a sanitizer runtime ever calls these.

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __asan_default_options();

extern "C" const char* __lsan_default_suppressions()
{
    // lilv_world_set_option() replaces the LV2 search path without freeing the old copy;
    // JUCE's LV2 host sets it once on construction and once per folder search.
    // With the GPU switch on, the plug-in loads the OpenCL driver; the CPU driver used in
    // tests (PoCL) compiles with LLVM and keeps some of that until the process ends.
    return "leak:lilv_world_set_option\n"
           "leak:libpocl.so\n"
           "leak:libLLVM\n"
           "leak:libclang-cpp.so\n"
           "leak:libOpenCL.so\n";
}

extern "C" const char* __asan_default_options()
{
    // The plug-in's OpenCL probe loads PoCL, whose LLVM gives the probing thread an alternate
    // signal stack of its own (from malloc). AddressSanitizer would unmap that stack as if it
    // were its own when the thread ends, and abort. Without ASan's alternate stacks nothing is
    // lost but clean reports of stack overflows. An ASAN_OPTIONS setting still wins.
    return "use_sigaltstack=0";
}
