/*
 * Finds an OpenCL device once per process and builds the context, command queue and kernel program
 * that the engines share. The probe lists the devices of every platform, chooseTarvoClDevice picks
 * one, and the runtime's constructor builds on that choice. Each construction step needs the one
 * before it, and ok is set only after the last has succeeded, so callers must check it before
 * using the handles. enqueueTarvoKernel is the launch helper and relies on the kernels to ignore
 * padded work-items.
 */
#include "MetalRuntime.h"
#include "GpuKernelSource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvo
{
namespace
{
// Fast-math relaxations stay off so the kernels round like the CPU block.
constexpr const char* kernelBuildOptions = "-cl-std=CL1.2 -cl-denorms-are-zero";
// These must match the __kernel functions in tarvoKernelSource; a name that is not found there
// keeps ok from being set.
constexpr const char* kernelNames[] = { "csInput", "csLayer", "csHead" };

// Asks for the size first, then the text. The reported size counts the terminating NUL, so that
// and trailing blanks are trimmed; a failed query gives an empty string.
std::string deviceString (cl_device_id device, cl_device_info what)
{
    size_t size = 0;
    if (clGetDeviceInfo (device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return {};
    std::string s (size, '\0');
    if (clGetDeviceInfo (device, what, size, s.data(), nullptr) != CL_SUCCESS)
        return {};
    while (! s.empty() && (s.back() == '\0' || s.back() == ' '))
        s.pop_back();
    return s;
}

// A failed query counts as false, which makes the device unusable.
bool deviceFlag (cl_device_id device, cl_device_info what)
{
    cl_bool value = CL_FALSE;
    return clGetDeviceInfo (device, what, sizeof (value), &value, nullptr) == CL_SUCCESS && value == CL_TRUE;
}

// "OpenCL C <major>.<minor> ..." at 1.2 or later.
bool supportsOpenClC12 (const std::string& version)
{
    int major = 0, minor = 0;
    if (std::sscanf (version.c_str(), "OpenCL C %d.%d", &major, &minor) != 2)
        return false;
    // The minor number matters only for major 1: "OpenCL C 3.0" passes although 0 is less than 2,
    // while "OpenCL C 1.1" does not.
    return major > 1 || (major == 1 && minor >= 2);
}

struct MetalProbe
{
    TarvoMetalInfo info;
    cl_device_id device = nullptr;

    MetalProbe()
    {
        cl_uint platformCount = 0;
        if (clGetPlatformIDs (0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0)
            return;
        std::vector<cl_platform_id> platforms (platformCount);
        if (clGetPlatformIDs (platformCount, platforms.data(), nullptr) != CL_SUCCESS)
            return;

        // Both lists grow together, so the chosen index is valid in either. A platform or device
        // whose query fails is skipped without ending the search.
        std::vector<cl_device_id> ids;
        std::vector<TarvoClDeviceCandidate> candidates;
        for (auto platform : platforms)
        {
            cl_uint deviceCount = 0;
            if (clGetDeviceIDs (platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS || deviceCount == 0)
                continue;
            std::vector<cl_device_id> devices (deviceCount);
            if (clGetDeviceIDs (platform, CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr) != CL_SUCCESS)
                continue;

            for (auto d : devices)
            {
                TarvoClDeviceCandidate c;
                if (clGetDeviceInfo (d, CL_DEVICE_TYPE, sizeof (c.type), &c.type, nullptr) != CL_SUCCESS)
                    continue;
                c.available = deviceFlag (d, CL_DEVICE_AVAILABLE);
                c.compilerAvailable = deviceFlag (d, CL_DEVICE_COMPILER_AVAILABLE);
                c.openClC12 = supportsOpenClC12 (deviceString (d, CL_DEVICE_OPENCL_C_VERSION));
                c.name = deviceString (d, CL_DEVICE_NAME);
                ids.push_back (d);
                candidates.push_back (std::move (c));
            }
        }

        const int chosen = chooseTarvoClDevice (candidates, std::getenv ("TARVO_GPU_ALLOW_CPU_DEVICE"));
        if (chosen < 0)
            return;

        device = ids[(size_t) chosen];
        info.available = true;
        info.name = candidates[(size_t) chosen].name;
    }
};

const MetalProbe& probe()
{
    // The static runs the search on first use, once even with several threads, so later changes to
    // the devices or the environment variable go unnoticed.
    static const MetalProbe instance;
    return instance;
}
} // namespace

// A usable GPU wins wherever it stands in the list; for a usable CPU, an unusable GPU and a usable
// GPU the result is 2. Types are bit masks, hence the & tests. -1 means no device.
int chooseTarvoClDevice (const std::vector<TarvoClDeviceCandidate>& candidates, const char* allowCpuEnv)
{
    const auto usable = [] (const TarvoClDeviceCandidate& c)
    { return c.available && c.compilerAvailable && c.openClC12; };

    for (size_t i = 0; i < candidates.size(); ++i)
        if ((candidates[i].type & CL_DEVICE_TYPE_GPU) != 0 && usable (candidates[i]))
            return (int) i;

    const bool allowCpu = allowCpuEnv != nullptr && std::strcmp (allowCpuEnv, "1") == 0;
    if (allowCpu)
        for (size_t i = 0; i < candidates.size(); ++i)
            if ((candidates[i].type & CL_DEVICE_TYPE_CPU) != 0 && usable (candidates[i]))
                return (int) i;

    return -1;
}

const TarvoMetalInfo& tarvoMetalInfo()
{
    return probe().info;
}

std::string tarvoMetalDeviceName()
{
    return probe().info.name;
}

TarvoMetalRuntime& TarvoMetalRuntime::get()
{
    // The first call compiles the kernels on the calling thread, which can take a while.
    static TarvoMetalRuntime instance (tarvoKernelSource);
    return instance;
}

TarvoMetalRuntime::TarvoMetalRuntime (const char* source)
{
    const auto& p = probe();
    if (! p.info.available || p.device == nullptr || source == nullptr)
        return;

    cl_int err = CL_SUCCESS;
    cl_device_id dev = p.device;
    context = clCreateContext (nullptr, 1, &dev, nullptr, nullptr, &err);
    if (err != CL_SUCCESS || context == nullptr)
    {
        context = nullptr;
        return;
    }
    device = dev;

    // Without the out-of-order property, commands run in the order they were enqueued. Profiling
    // provides the timestamps behind the engines' device-time statistic.
    queue = clCreateCommandQueue (context, device, CL_QUEUE_PROFILING_ENABLE, &err);
    if (err != CL_SUCCESS || queue == nullptr)
    {
        queue = nullptr;
        return;
    }

    program = clCreateProgramWithSource (context, 1, &source, nullptr, &err);
    if (err != CL_SUCCESS || program == nullptr)
    {
        program = nullptr;
        return;
    }

    if (clBuildProgram (program, 1, &device, kernelBuildOptions, nullptr, nullptr) != CL_SUCCESS)
    {
        size_t size = 0;
        if (clGetProgramBuildInfo (program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) == CL_SUCCESS && size > 0)
        {
            buildLog.assign (size, '\0');
            if (clGetProgramBuildInfo (program, device, CL_PROGRAM_BUILD_LOG, size, buildLog.data(), nullptr) != CL_SUCCESS)
                buildLog.clear();
        }
        return;
    }

    // Creating each kernel only proves that it exists. Arguments belong to a kernel object, so
    // engines create their own instead of sharing these.
    for (const char* name : kernelNames)
    {
        cl_kernel k = clCreateKernel (program, name, &err);
        if (err != CL_SUCCESS || k == nullptr)
            return;
        clReleaseKernel (k);
        kernels.emplace_back (name);
    }

    ok = true;
}

TarvoMetalRuntime::~TarvoMetalRuntime()
{
    if (queue != nullptr)
    {
        // Waits for all queued commands to end before the objects they use are released.
        clFinish (queue);
        clReleaseCommandQueue (queue);
    }
    if (program != nullptr)
        clReleaseProgram (program);
    if (context != nullptr)
        clReleaseContext (context);
}
cl_int enqueueTarvoKernel (cl_command_queue queue, cl_kernel kernel, cl_uint dims, const size_t* global,
                           cl_event* event)
{
    if (dims < 1 || dims > 3)
        return CL_INVALID_WORK_DIMENSION;

    size_t padded[3] = { 1, 1, 1 };
    size_t local[3] = { tarvoWorkGroupWidth, 1, 1 };
    for (cl_uint d = 0; d < dims; ++d)
        padded[d] = global[d];
    // OpenCL 1.2 requires a global size divisible by the local one, so the first dimension is
    // rounded up: a width of 32 would turn 100 into 128. The kernels return at once for the extra
    // items.
    padded[0] = (padded[0] + tarvoWorkGroupWidth - 1) / tarvoWorkGroupWidth * tarvoWorkGroupWidth;

    // No wait list is passed, so the order between dependent kernels rests on the in-order queue.
    return clEnqueueNDRangeKernel (queue, kernel, dims, nullptr, padded, local, 0, nullptr, event);
}

} // namespace tarvo
