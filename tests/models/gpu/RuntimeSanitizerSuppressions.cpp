// The OpenCL driver used in tests (PoCL) compiles kernels with LLVM and keeps
// some of what it allocates until the process ends without freeing it. Those
// allocations are the driver's, not ours; the leak checker of the sanitizer
// build is told to ignore stacks that end in the driver's libraries. Read only
// by LeakSanitizer; unused in other builds.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpocl.so\n"
           "leak:libLLVM\n"
           "leak:libclang-cpp.so\n"
           "leak:libOpenCL.so\n";
}
