/*
 * Checks how an OpenCL device is chosen and how the runtime is built from kernel source. The
 * choice is tested as a plain function over hand-made candidates, so that part needs no hardware;
 * the runtime tests use the real device and skip when none is usable. The probe result and the
 * shared runtime last for the whole process, so the test that needs a different environment runs
 * in a child process and reads back a one-line report file.
 */
#include "../../support/ChildTest.h"
#include "../../support/ScratchFolder.h"
#include "KernelTestFixtures.h"

#include "models/gpu/GpuKernelSource.h"
#include "models/gpu/MetalRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>


namespace
{
using namespace tarvo;

TarvoClDeviceCandidate device (cl_device_type type, const char* name, bool usable = true)
{
    // Compiler and language level start out as met, so each variant in the table below differs
    // from its base in a single field and a refusal can be traced to that field.
    TarvoClDeviceCandidate c;
    c.type = type;
    c.available = usable;
    c.compilerAvailable = true;
    c.openClC12 = true;
    c.name = name;
    return c;
}

TEST (GpuDevicePolicy, ChoosesAsTheTableSays)
{
    const auto gpu = device (CL_DEVICE_TYPE_GPU, "gpu");
    const auto cpu = device (CL_DEVICE_TYPE_CPU, "cpu");
    const auto acc = device (CL_DEVICE_TYPE_ACCELERATOR, "acc");
    // A GPU that fails one condition must be passed over, not end the search: { offGpu, cpu } with
    // "1" expects 1, the CPU's index.
    auto offGpu = gpu;
    offGpu.available = false;
    auto noCompilerGpu = gpu;
    noCompilerGpu.compilerAvailable = false;
    auto oldGpu = gpu;
    oldGpu.openClC12 = false;
    auto noCompilerCpu = cpu;
    noCompilerCpu.compilerAvailable = false;

    struct Case
    {
        const char* what;
        std::vector<TarvoClDeviceCandidate> devices;
        // The variable's text as getenv returns it, null when unset. Only exactly "1" admits a
        // CPU; "0", "", "true" and "1 " all expect -1.
        const char* env;
        // Index into devices, or -1 for no choice. For { cpu, gpu, gpu } without the variable it
        // is 1: the CPU at 0 is not allowed and the earlier GPU wins.
        int expected;
    };
    const Case cases[] = {
        { "no devices", {}, "1", -1 },
        { "a GPU without the variable", { gpu }, nullptr, 0 },
        { "a CPU without the variable", { cpu }, nullptr, -1 },
        { "a CPU with the variable", { cpu }, "1", 0 },
        { "a CPU with the variable at 0", { cpu }, "0", -1 },
        { "a CPU with the variable empty", { cpu }, "", -1 },
        { "a CPU with the variable 'true'", { cpu }, "true", -1 },
        { "a CPU with the variable '1 '", { cpu }, "1 ", -1 },
        { "GPU before CPU even when listed later", { cpu, gpu }, "1", 1 },
        { "unavailable GPU, CPU allowed", { offGpu, cpu }, "1", 1 },
        { "unavailable GPU, CPU not allowed", { offGpu, cpu }, nullptr, -1 },
        { "GPU without compiler", { noCompilerGpu }, "1", -1 },
        { "GPU below OpenCL C 1.2", { oldGpu, cpu }, "1", 1 },
        { "CPU without compiler", { noCompilerCpu }, "1", -1 },
        { "accelerators never count", { acc }, "1", -1 },
        { "first of two GPUs", { cpu, gpu, gpu }, nullptr, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseTarvoClDevice (c.devices, c.env), c.expected) << c.what;
}

TEST (GpuRuntime, ProbeRunsOncePerProcess)
{
    const auto& first = tarvoMetalInfo();
    const auto& second = tarvoMetalInfo();
    // Addresses are compared, so a second probe that returned an equal copy would still fail.
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (tarvoMetalDeviceName(), first.name);
    if (first.available)
        EXPECT_FALSE (first.name.empty());
    else
        EXPECT_TRUE (first.name.empty());
}

TEST (GpuRuntime, OneRuntimePerProcessWithAllThreeKernels)
{
    auto& first = TarvoMetalRuntime::get();
    EXPECT_EQ (&first, &TarvoMetalRuntime::get());
    if (! tarvoMetalInfo().available)
    {
        // Without a device get() still returns an object, so callers must look at ok before they
        // use its queue or program.
        EXPECT_FALSE (first.ok);
        GTEST_SKIP() << "no usable OpenCL device (a CPU device needs TARVO_GPU_ALLOW_CPU_DEVICE=1)";
    }

    ASSERT_TRUE (first.ok) << first.buildLog;
    EXPECT_EQ (first.kernels, (std::vector<std::string> { "csInput", "csLayer", "csHead" }));

    cl_command_queue_properties props = 0;
    ASSERT_EQ (clGetCommandQueueInfo (first.queue, CL_QUEUE_PROPERTIES, sizeof (props), &props, nullptr), CL_SUCCESS);
    // Event timestamps can be read only from a queue with profiling on. In-order execution lets
    // one command rely on the results of those enqueued before it without event wait lists.
    EXPECT_NE (props & CL_QUEUE_PROFILING_ENABLE, 0u);
    EXPECT_EQ (props & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0u);

    // Each engine makes its own kernel objects from the shared program.
    cl_int err = CL_SUCCESS;
    // Arguments are stored in the kernel object, so two users of one object would overwrite each
    // other's settings.
    cl_kernel a = clCreateKernel (first.program, "csLayer", &err);
    cl_kernel b = clCreateKernel (first.program, "csLayer", &err);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a, b);
    cl_uint args = 0;
    EXPECT_EQ (clGetKernelInfo (a, CL_KERNEL_NUM_ARGS, sizeof (args), &args, nullptr), CL_SUCCESS);
    // OpenCL refuses to enqueue a kernel with an unset argument, so a change to csLayer's
    // parameter list must be matched wherever its arguments are set.
    EXPECT_EQ (args, 10u);
    clReleaseKernel (a);
    clReleaseKernel (b);
}

// Renames the kernel instead of cutting it out, so the program still compiles and only the lookup
// by name can fail. The search text ends in a space, so it depends on how the source is spaced;
// without a match the source comes back unchanged, which the caller has to check.
std::string withoutKernel (const char* name)
{
    std::string source = tarvoKernelSource;
    const std::string from = std::string ("__kernel void ") + name + " ";
    const auto at = source.find (from);
    if (at != std::string::npos)
        source.replace (at, from.size(), "__kernel void csUnused ");
    return source;
}

TEST (GpuRuntime, ProgramWithoutTheHeadKernelIsRefused)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    const auto source = withoutKernel ("csHead");
    ASSERT_EQ (source.find ("void csHead"), std::string::npos);

    TarvoMetalRuntime partial (source.c_str());
    EXPECT_FALSE (partial.ok);
    // The kernels found before the missing one stay listed although ok is false, so a filled list
    // does not mean a usable runtime.
    EXPECT_EQ (partial.kernels, (std::vector<std::string> { "csInput", "csLayer" }));
}

TEST (GpuRuntime, SourceThatDoesNotCompileIsRefused)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    TarvoMetalRuntime broken ("__kernel void csInput (__global float* x) { x[0] = undefinedName; }");
    EXPECT_FALSE (broken.ok);
    EXPECT_TRUE (broken.kernels.empty());
    EXPECT_FALSE (broken.buildLog.empty());

    TarvoMetalRuntime none (nullptr);
    EXPECT_FALSE (none.ok);
}

// The probe reads TARVO_GPU_ALLOW_CPU_DEVICE once, in the process that probes;
// this one has probed already, so a child process probes without the variable.
constexpr const char* childMarker = "TARVO_GPU_NO_DEVICE_CHILD_REPORT";

// Disabled: it runs only as the child of the test below.
TEST (GpuRuntimeChild, DISABLED_ReportsWhatItProbed)
{
    // The marker variable both marks the process as the child and carries the path of the report.
    const char* report = std::getenv (childMarker);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as the child of GpuRuntime.WithoutTheVariableACpuDeviceDoesNotCount";

    // Counts GPUs by asking OpenCL directly, independent of the probe, so the parent can tell a
    // real GPU from a CPU that was wrongly accepted.
    cl_uint platforms = 0, gpus = 0;
    if (clGetPlatformIDs (0, nullptr, &platforms) == CL_SUCCESS && platforms > 0)
    {
        std::vector<cl_platform_id> ids (platforms);
        clGetPlatformIDs (platforms, ids.data(), nullptr);
        for (auto p : ids)
        {
            cl_uint n = 0;
            // A platform without a GPU answers with an error code, so only successful calls add to
            // the count.
            if (clGetDeviceIDs (p, CL_DEVICE_TYPE_GPU, 0, nullptr, &n) == CL_SUCCESS)
                gpus += n;
        }
    }
    // The temporary stream closes at the end of the statement, so the report is on disk before the
    // child exits.
    std::ofstream (report) << "gpus=" << gpus << " available=" << tarvoMetalInfo().available
                           << " name=" << tarvoMetalDeviceName().size() << " ok=" << TarvoMetalRuntime::get().ok;
}

TEST (GpuRuntime, WithoutTheVariableACpuDeviceDoesNotCount)
{
    const tarvo::test::ScratchFolder scratch ("tarvo-gpu-report");
    const std::string report = scratch.file ("report.txt");

    ASSERT_TRUE (tarvo::test::runTestInChild ("GpuRuntimeChild.DISABLED_ReportsWhatItProbed", { "TARVO_GPU_ALLOW_CPU_DEVICE" },
                                              { std::string (childMarker) + "=" + report }));

    std::string text;
    std::getline (std::ifstream (report), text);
    ASSERT_FALSE (text.empty()) << "the child wrote no report";
    // rfind from position 0 is a prefix test. With a GPU present the probe may rightly succeed,
    // which says nothing about the CPU rule.
    if (text.rfind ("gpus=0 ", 0) != 0)
        GTEST_SKIP() << "this machine has an OpenCL GPU device: " << text;
    EXPECT_EQ (text, "gpus=0 available=0 name=0 ok=0");
}
} // namespace
