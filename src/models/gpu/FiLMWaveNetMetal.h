#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
 #define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include "TarvoWnGeom.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvo
{

/**
    One FiLM convolution stage (block plus dense head) evaluated on the OpenCL device for
    one or two audio channels, each with its own layer histories kept on the device.

    Synchronous mode (asyncFrames == 0): every process() call is one run that is waited for
    (bounded). Asynchronous mode: a FIFO pump batches the input into runs of asyncFrames
    frames and submits them without waiting; the output FIFO starts with 2*asyncFrames
    frames of silence, so the output lags the input by exactly that many frames.

    Calling order: construct, load, prepare (maxFrames, 2), setAsyncFrames, warmUpGpu on the
    warm-up thread, then process() once per block on the audio thread. load, prepare and
    setAsyncFrames run on the thread that builds the engines, never while process() runs.

    The audio-thread path (process, in either mode) allocates nothing and takes no lock of
    ours; it waits for the device only for a bounded time (60 % of the block, 2 ms without a
    block length, 2 s offline; 20 s for a synchronous run, which only the warm-up makes in
    the product). The OpenCL driver's own calls
    (enqueue, flush, event status) are the only foreign code on that path.

    Device loss: a run whose completion carries an error status, either through its event
    callback or through its event's status (some drivers report failures only there), or a
    bounded wait that runs out, marks the engine failed; every later call declines.
*/
class FiLMWaveNetMetal
{
public:
    /** Completion record shared with the event callbacks. It outlives the engine while a
        callback is still pending (reference counted by the engine and by every run in
        flight), so a late callback always writes to live memory. After a device failure
        the engine's destructor keeps the record for the life of the process instead, as
        a failed run's callback may never come while its commands may still run. */
    struct alignas (16) Shared
    {
        std::atomic<bool> failed { false };          // the device reported an error or a drain timed out
        std::atomic<std::uint32_t> completed { 0 };  // asynchronous runs whose callback has run
        std::atomic<std::uint32_t> syncCompleted { 0 }; // synchronous runs whose callback has run
        std::atomic<double> gpuSecondsSum { 0.0 };   // device time of finished runs (profiling)
        std::atomic<std::uint32_t> gpuRuns { 0 };    // runs that contributed to gpuSecondsSum
        std::atomic<int> refs { 1 };                 // the engine + one per pending callback

        // Host staging the device reads from and writes to; owned here so that a run that
        // is still in flight when the engine goes away never touches freed memory.
        std::vector<float> inHost, condHost, outHost;
        cl_event startEvent = nullptr;               // first dispatch of the run in flight
        Shared* nextParked = nullptr;
    };

    FiLMWaveNetMetal();
    ~FiLMWaveNetMetal();

    FiLMWaveNetMetal (const FiLMWaveNetMetal&) = delete;
    FiLMWaveNetMetal& operator= (const FiLMWaveNetMetal&) = delete;

    /** Checks the geometry, creates this engine's own kernel objects from the shared
        program and uploads the flat weights. True leaves the engine ready. */
    bool load (const TarvoWnGeom& geometry, const std::vector<float>& weights);

    /** Ring tables and per-run buffers for runs of up to maxFrames frames and maxChannels
        audio channels. True leaves the engine ready (with a priming run pending). */
    bool prepare (int maxFrames, int maxChannels);

    /** 0 (or less): synchronous mode. Otherwise asynchronous with batches of
        min(a, maxFrames) frames; sizes the FIFOs. Does nothing unless ready. */
    void setAsyncFrames (int a);

    /** Runs one block. in[ch], cond[ch] and out[ch] hold nFrames floats for ch < nCh.
        Returns false, writing and counting nothing, when the engine declined the block
        (not ready, failed, or more frames/channels than prepared): the caller must then
        compute the block itself. An underrun is not a decline: the block is delivered as
        silence and counted. */
    bool process (const float* const* in, float* const* out, const float* const* cond,
                  int nCh, int nFrames) noexcept;

    /** On the warm-up thread: runs the network on zeros in the shape of the audio thread's
        runs (at least once, then until maxSeconds have passed or stop is set), then primes
        every history so that the first process() on the audio thread does not have to. */
    void warmUpGpu (const std::atomic<bool>& stop, double maxSeconds = 0.3);

    /** Releases the per-run device buffers (not the weights or the kernels). */
    void releaseBuffers();

    /** Latency of the output in frames: 2*asyncFrames while ready, else 0. */
    int latencyFrames() const noexcept { return ready ? 2 * asyncFrames : 0; }

    /** ratio = encodeSeconds / blockSeconds as millionths, clamped to 0 .. INT_MAX (NaN and
        non-positive block lengths give 0), for the per-block encode-load statistic. */
    static int encodeRatioMicros (double encodeSeconds, double blockSeconds) noexcept;

    //==============================================================================
    // Test hooks
    /** The next run's completion reports an execution error, as a lost device would. */
    void injectFailureForTest() noexcept { injectFailure.store (true, std::memory_order_release); }
    /** Lets the input FIFO hold at most this many frames (the real size stays). */
    void limitInputFifoForTest (int frames) noexcept { inCapacity = frames; }
    /** Device seconds and count of the runs finished so far (profiling timestamps). */
    double gpuSeconds() const noexcept { return shared->gpuSecondsSum.load (std::memory_order_acquire); }
    std::uint32_t gpuRunCount() const noexcept { return shared->gpuRuns.load (std::memory_order_acquire); }
    bool isFailed() const noexcept { return shared->failed.load (std::memory_order_acquire); }
    bool primingPending() const noexcept { return resetPending.load (std::memory_order_acquire); }

    //==============================================================================
    // State read by the engine lifecycle (gpuTick) and the stage bridge.
    TarvoWnGeom geom;
    bool ready = false;
    Shared* const shared;                 // completion record (see Shared)
    int maxFrames = 0;
    int maxChannels = 0;

    std::vector<std::uint32_t> historyLengths, ringSizes, ringOffsets, ringFloats;
    std::uint32_t ringTotal = 0;

    std::atomic<double> encodeSecondsSum { 0.0 };  // seconds spent in process()
    int timeouts = 0;                              // bounded waits that gave up
    int asyncFrames = 0;

    int inFill = 0;
    int outFill = 0;
    int outDebt = 0;      // frames delivered as silence whose late results are still to be dropped
    int outPad = 0;       // frames of silence owed to the output after dropped input
    std::atomic<std::uint32_t> submitted { 0 };
    std::atomic<std::uint32_t> collected { 0 };
    int lastSubmitFrames = 0;
    int underruns = 0;    // input overflows plus output underruns

    bool offline = false;        // written by the lifecycle every block
    double blockSeconds = 0.0;   // written by the lifecycle every block

private:
    enum class RunKind { normal, primeThenNormal, primeOnly };

    bool enqueueRun (int nCh, int nFrames, RunKind kind, bool async) noexcept;
    bool enqueueDispatches (int nCh, int nFrames, bool priming, cl_event* firstEvent) noexcept;
    bool runSync (const float* const* in, float* const* out, const float* const* cond,
                  int nCh, int nFrames, RunKind kind) noexcept;
    bool waitSync (std::uint32_t target, double limitSeconds) noexcept;
    void collectCompleted (int nCh) noexcept;
    void insertPad() noexcept;
    void drainInFlight() noexcept;
    bool pumpAsync (const float* const* in, float* const* out, const float* const* cond,
                    int nCh, int n) noexcept;
    void releaseKernels() noexcept;
    static void CL_CALLBACK onRunComplete (cl_event, cl_int status, void* userData);
    static void releaseShared (Shared*) noexcept;
    static void parkShared (Shared*) noexcept;
    bool pollInFlight() noexcept;

    std::atomic<bool> resetPending { true };
    std::atomic<bool> injectFailure { false };
    std::uint32_t syncSubmitted = 0;
    cl_event inFlight = nullptr;  // read-back of the last run enqueued

    std::vector<float> inFifo[2], condFifo[2], outFifo[2];
    int inCapacity = 0;

    cl_kernel kInput = nullptr, kLayer = nullptr, kHead = nullptr;
    cl_mem weightsBuffer = nullptr, inputBuffer = nullptr, condBuffer = nullptr;
    cl_mem activationBuffers[2] = { nullptr, nullptr };
    cl_mem ringBuffer = nullptr, headBuffer = nullptr, skipBuffer = nullptr, outputBuffer = nullptr;
};

} // namespace tarvo
