#pragma once

// The process-wide GPU device probe and runtime, on OpenCL 1.2. The names keep
// the product's Metal vocabulary; the device is an OpenCL device.

#ifndef CL_TARGET_OPENCL_VERSION
 #define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <string>
#include <vector>

namespace tarvo
{
struct TarvoMetalInfo
{
    bool available = false;  // a usable device exists
    std::string name;        // its name, UTF-8; empty without a device
};

// Probes once per process (thread-safe, on the first call) and returns the
// same record ever after. Probing may load the OpenCL driver: never call the
// first time from the audio thread.
const TarvoMetalInfo& tarvoMetalInfo();

// The probed device's name, or an empty string without a device.
std::string tarvoMetalDeviceName();

// One OpenCL device as the probe sees it; input of the device policy.
struct TarvoClDeviceCandidate
{
    cl_device_type type = 0;
    bool available = false;          // CL_DEVICE_AVAILABLE
    bool compilerAvailable = false;  // CL_DEVICE_COMPILER_AVAILABLE
    bool openClC12 = false;          // device version is OpenCL 1.2 or later
    std::string name;
};

// The device policy: the first usable GPU device; failing that, the first
// usable CPU device, but only when allowCpuEnv (the value of
// TARVO_GPU_ALLOW_CPU_DEVICE, or nullptr when unset) is exactly "1". Other
// device types never count. Returns the index into candidates, or -1.
int chooseTarvoClDevice (const std::vector<TarvoClDeviceCandidate>& candidates, const char* allowCpuEnv);

// What every GPU engine shares: the device, its context, one in-order command
// queue with profiling enabled, and the program holding "csInput", "csLayer"
// and "csHead". Engines make their own cl_kernel objects from `program`
// (clSetKernelArg is not thread-safe, so kernels are never shared).
class TarvoMetalRuntime
{
public:
    // The process-wide runtime from the embedded kernel source, built on the
    // first call (thread-safe) and never rebuilt; a failed build stays failed.
    // Builds a program: never call the first time from the audio thread or
    // under the processor's callback lock.
    static TarvoMetalRuntime& get();

    // A runtime from other kernel source, on the probed device. Used by tests
    // to see how a program without one of the kernels is refused.
    explicit TarvoMetalRuntime (const char* source);
    ~TarvoMetalRuntime();

    TarvoMetalRuntime (const TarvoMetalRuntime&) = delete;
    TarvoMetalRuntime& operator= (const TarvoMetalRuntime&) = delete;

    bool ok = false;  // device, context, queue, program and all three kernels exist
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;  // in-order, CL_QUEUE_PROFILING_ENABLE
    cl_program program = nullptr;

    // Kernel names found in the built program, in the order "csInput",
    // "csLayer", "csHead", up to the first one missing.
    std::vector<std::string> kernels;

    // The build log when the program failed to build (for tests and tools;
    // nothing logs it).
    std::string buildLog;
};

/** Work-group width along the first grid dimension of every dispatch. */
constexpr size_t tarvoWorkGroupWidth = 8;

/** Enqueues one of the three kernels over a grid of `dims` dimensions.

    The first dimension is rounded up to a multiple of tarvoWorkGroupWidth and the work
    groups are tarvoWorkGroupWidth x 1 x 1 (the kernels ignore work-items past their work).
    One fixed group shape means a driver that compiles per group shape (the CPU driver
    does) compiles each kernel once, instead of once for every run length. */
cl_int enqueueTarvoKernel (cl_command_queue queue, cl_kernel kernel, cl_uint dims, const size_t* global,
                           cl_event* event);
} // namespace tarvo
