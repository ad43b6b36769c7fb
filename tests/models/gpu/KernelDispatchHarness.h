#pragma once

// Test-only driver of the three kernels: owns its buffers and kernel objects and
// fills the parameter block for each dispatch the way the engine does, so the
// kernels can be checked against the CPU block without the engine.

#include "models/gpu/MetalRuntime.h"
#include "models/gpu/TarvoWnGeom.h"
#include "models/gpu/TarvoWnParams.h"

#include <cstdint>
#include <vector>

namespace tarvo::gputest
{
class KernelDispatchHarness
{
public:
    // Rings sized for runs of up to maxFrames frames and maxChannels channels.
    KernelDispatchHarness (TarvoMetalRuntime& runtime, const TarvoWnGeom& geom,
                           const std::vector<float>& weights, int maxFrames, int maxChannels);
    ~KernelDispatchHarness();

    KernelDispatchHarness (const KernelDispatchHarness&) = delete;
    KernelDispatchHarness& operator= (const KernelDispatchHarness&) = delete;

    bool isReady() const noexcept { return ready; }

    // One run: csInput, csLayer per layer, csHead. in[ch] and cond[ch] hold n
    // frames (already normalised), out[ch] receives n frames. False when an
    // OpenCL call fails or the device does not finish within the time limit.
    bool run (const std::vector<const float*>& in, const std::vector<const float*>& cond,
              const std::vector<float*>& out, int n, bool priming);

    // Read-backs for tests, valid after run().
    uint32_t head();
    std::vector<float> ringArea (int channel);                   // ringTotal floats
    std::vector<float> skipSums (int n, int nCh);                // (ch*n + t)*Ch + c

    uint32_t ringTotal = 0;
    std::vector<uint32_t> ringSizes, ringOffsets, historyLengths;

private:
    TarvoWnParams paramsFor (int kernelIndex, int layer, int n, int nCh, bool priming) const;
    bool read (cl_mem buffer, size_t offsetBytes, size_t bytes, void* dst);

    TarvoMetalRuntime& rt;
    TarvoWnGeom geom;
    int maxFrames = 0, maxChannels = 0;
    bool ready = false;

    cl_kernel kInput = nullptr, kLayer = nullptr, kHead = nullptr;
    cl_mem weightsBuf = nullptr, inBuf = nullptr, condBuf = nullptr, act[2] { nullptr, nullptr },
           headBuf = nullptr, skipBuf = nullptr, outBuf = nullptr, ringBuf = nullptr;
};
} // namespace tarvo::gputest
