/*
 * Runs a stack of dilated convolution layers, steered by a second conditioning signal, on the GPU
 * through OpenCL calls, one block of up to two channels at a time. load creates the kernels and
 * the weights buffer; prepare must follow, because it sizes the rings and buffers and binds the
 * fixed kernel arguments. process then either hands the block to the asynchronous pump or copies
 * it into host staging, queues upload, dispatches and readback, and waits. Staging, counters and
 * the failure flag live in a reference-counted Shared record, so a completion callback can outlive
 * the engine that queued the run.
 */
#include "FiLMWaveNetMetal.h"
#include "FiLMWaveNetMetalTiming.h"

#include "MetalRuntime.h"
#include "TarvoWnParams.h"
#include "diagnostics/DiagLogger.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace tarvo
{
using namespace gpuengine;

namespace
{
// Tags carried in the low bits of the callback's user data (Shared is at least
// 8-byte aligned): which counter the callback advances.
enum : std::uintptr_t
{
    tagAsync = 0,       // an asynchronous batch: `completed`
    tagSync = 1,        // a synchronous run: `syncCompleted`
    tagKeepAlive = 2,   // only holds the record until the device is done with the staging
    tagMask = 3
};

// Packs pointer and tag into the single user-data word the callback receives. With 8-byte
// alignment the low three bits of the address are zero, so OR-ing in a value up to 3 loses nothing
// and onRunComplete can mask it off again.
void* tagged (FiLMWaveNetMetal::Shared* s, std::uintptr_t tag) noexcept
{
    return reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (s) | tag);
}


// Smallest power of two not below v, or 0 when that needs more than 32 bits; prepare treats 0 as
// failure. 1536 gives 2048, 2048 stays 2048, and 0 gives 1.
std::uint32_t nextPowerOfTwo (std::uint64_t v) noexcept
{
    std::uint64_t p = 1;
    while (p < v)
        p <<= 1;
    return p > 0xffffffffu ? 0u : (std::uint32_t) p;
}

// The geometry the kernels can run without reading outside their buffers.
bool geometryUsable (const TarvoWnGeom& g, std::size_t weightCount) noexcept
{
    if (g.layers < 1 || g.channels < 1 || g.inputs < 1 || g.kernel != 3)
        return false;
    const auto L = (std::size_t) g.layers;
    if (g.dilations.size() != L || g.convWOffsets.size() != L || g.inChannels.size() != L || g.convBOffsets.size() != L)
        return false;

    // Sizes and offsets are summed in 64 bits, so a large offset cannot wrap around and appear to
    // fit inside the weights.
    const std::uint64_t Ch = (std::uint64_t) g.channels;
    const auto fits = [weightCount] (std::uint64_t offset, std::uint64_t count)
    { return offset + count <= (std::uint64_t) weightCount; };

    for (std::size_t l = 0; l < L; ++l)
    {
        const std::uint64_t k = g.inChannels[l];
        // layer 0 reads the input pair; later layers add their input channel by channel
        if (k != (l == 0 ? (std::uint64_t) g.inputs : Ch))
            return false;
        // Keeps the history length, twice the dilation for a kernel of 3, at or below 2^21, well
        // within 32 bits.
        if (g.dilations[l] > (1u << 20))
            return false;
        if (! fits (g.convWOffsets[l], 3 * k * Ch) || ! fits (g.convBOffsets[l], Ch))
            return false;
    }
    // Each layer owns 2 * Ch FiLM weights and as many biases, which is the stride
    // enqueueDispatches uses. With 10 layers of 16 channels that is 320 floats from each offset.
    return fits (g.filmWOffset, 2 * L * Ch) && fits (g.filmBOffset, 2 * L * Ch)
        && fits (g.resWOffset, (std::uint64_t) g.inputs * Ch) && fits (g.resBOffset, Ch)
        && fits (g.denseWOffset, Ch) && fits (g.denseBOffset, 1);
}

cl_mem makeZeroBuffer (cl_context ctx, std::size_t bytes, cl_mem_flags flags)
{
    // OpenCL rejects a buffer of size zero, hence the minimum of 4 bytes. The zeros are copied
    // during creation, so the local vector may go out of scope afterwards.
    bytes = std::max<std::size_t> (bytes, 4);
    std::vector<unsigned char> zeros (bytes, 0);
    cl_int err = CL_SUCCESS;
    cl_mem m = clCreateBuffer (ctx, flags | CL_MEM_COPY_HOST_PTR, bytes, zeros.data(), &err);
    return err == CL_SUCCESS ? m : nullptr;
}

void releaseMem (cl_mem& m) noexcept
{
    if (m != nullptr)
        clReleaseMemObject (m);
    m = nullptr;
}
} // namespace

//==============================================================================
FiLMWaveNetMetal::FiLMWaveNetMetal() : shared (new Shared())
{
    DiagLogger::get(); // exists before the audio thread first asks for it
}

FiLMWaveNetMetal::~FiLMWaveNetMetal()
{
    drainInFlight();
    releaseBuffers();
    releaseKernels();
    releaseMem (weightsBuffer);

    // The last run's event decides the fate of the record. With no event the status stays
    // complete; a failed query counts as an error. Only a finished run without a recorded failure
    // lets the engine drop its reference; otherwise the device may still write into the staging,
    // so the record is parked.
    cl_int status = CL_COMPLETE;
    if (inFlight != nullptr)
    {
        if (clGetEventInfo (inFlight, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof (status), &status, nullptr) != CL_SUCCESS)
            status = -1;
        clReleaseEvent (inFlight);
    }
    if (status == CL_COMPLETE && ! shared->failed.load (std::memory_order_acquire))
        releaseShared (shared);
    else
        parkShared (shared);
}

void FiLMWaveNetMetal::releaseShared (Shared* s) noexcept
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    // Acquire-release ordering makes the other holders' writes visible to the thread that deletes,
    // which may be the engine's or the callback's.
    if (s != nullptr && s->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
        delete s;
}

void FiLMWaveNetMetal::releaseKernels() noexcept
{
    for (cl_kernel* k : { &kInput, &kLayer, &kHead })
    {
        if (*k != nullptr)
            clReleaseKernel (*k);
        *k = nullptr;
    }
}

int FiLMWaveNetMetal::encodeRatioMicros (double encodeSeconds, double blockSeconds) noexcept
{
    // The negated comparisons also catch NaN, which yields 0 here and INT_MAX below. Clamping
    // before the cast matters because converting an out-of-range double to int is undefined.
    // Encoding for 0.5 ms in a 10 ms block gives about 50000.
    if (! (blockSeconds > 0.0) || ! (encodeSeconds > 0.0))
        return 0;
    const double r = encodeSeconds / blockSeconds * 1.0e6;
    if (! (r < (double) INT_MAX))
        return INT_MAX;
    return (int) r;
}

//==============================================================================
bool FiLMWaveNetMetal::load (const TarvoWnGeom& geometry, const std::vector<float>& weights)
{
    // Cleared first, so that any early return leaves an engine whose process refuses to run.
    ready = false;
    if (weights.empty() || ! geometryUsable (geometry, weights.size()))
        return false;

    auto& rt = TarvoMetalRuntime::get();
    if (! rt.ok)
        return false;

    drainInFlight();

    // Arguments are stored in the kernel object itself, so each engine creates its own kernels
    // from the common program. New kernels start without arguments, which is one reason prepare
    // has to run after every load.
    releaseKernels();
    cl_int e1 = CL_SUCCESS, e2 = CL_SUCCESS, e3 = CL_SUCCESS;
    kInput = clCreateKernel (rt.program, "csInput", &e1);
    kLayer = clCreateKernel (rt.program, "csLayer", &e2);
    kHead = clCreateKernel (rt.program, "csHead", &e3);
    if (e1 != CL_SUCCESS || e2 != CL_SUCCESS || e3 != CL_SUCCESS || kInput == nullptr || kLayer == nullptr || kHead == nullptr)
    {
        releaseKernels();
        return false;
    }

    geom = geometry;

    releaseMem (weightsBuffer);
    cl_int err = CL_SUCCESS;
    // The weights are copied at creation, so the caller's vector need not outlive this call. The
    // const_cast only satisfies the C signature.
    weightsBuffer = clCreateBuffer (rt.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                    weights.size() * sizeof (float), const_cast<float*> (weights.data()), &err);
    if (err != CL_SUCCESS || weightsBuffer == nullptr)
    {
        weightsBuffer = nullptr;
        return false;
    }

    const auto L = (std::size_t) geom.layers;
    historyLengths.assign (L, 0);
    ringSizes.assign (L, 0);
    ringOffsets.assign (L, 0);
    ringFloats.assign (L, 0);
    ready = true;
    return true;
}

bool FiLMWaveNetMetal::prepare (int newMaxFrames, int newMaxChannels)
{
    ready = false;
    if (newMaxFrames < 1 || newMaxChannels < 1 || newMaxChannels > 2)
        return false;
    if (geom.layers < 1 || geom.channels < 1 || geom.inputs < 1
        || geom.dilations.size() != (std::size_t) geom.layers || geom.convWOffsets.size() != (std::size_t) geom.layers)
        return false;

    auto& rt = TarvoMetalRuntime::get();
    if (! rt.ok)
        return false;

    drainInFlight();
    // The host staging below must not be the target of a run still in flight; a finished
    // run's callback lets go of the record a moment after it counted the run.
    const auto t0 = Clock::now();
    // A count of 1 means only the engine holds the record. Resizing the staging vectors earlier
    // could move memory that a queued transfer still points to.
    while (shared->refs.load (std::memory_order_acquire) != 1)
    {
        if (shared->failed.load (std::memory_order_acquire) || secondsSince (t0) > 1.0)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    maxFrames = newMaxFrames;
    maxChannels = newMaxChannels;

    const auto L = (std::size_t) geom.layers;
    historyLengths.assign (L, 0);
    ringSizes.assign (L, 0);
    ringOffsets.assign (L, 0);
    ringFloats.assign (L, 0);
    std::uint64_t total = 0;
    for (std::size_t l = 0; l < L; ++l)
    {
        // The ring must hold a full block plus the past samples the convolution reaches back to,
        // or new frames would overwrite history still needed. Dilation 512 gives 1024 samples of
        // history; with blocks of 512 the sum of 1536 becomes a ring of 2048.
        historyLengths[l] = geom.dilations[l] * (std::uint32_t) (geom.kernel - 1);
        ringSizes[l] = nextPowerOfTwo ((std::uint64_t) maxFrames + historyLengths[l]);
        if (ringSizes[l] == 0)
            return false;
        ringFloats[l] = geom.inChannels[l] * ringSizes[l];
        // Layers lie one after another within a channel's region, and ringTotal is the distance
        // between channels. The limit below is tested after each layer, so the running total still
        // fits when it is narrowed to 32 bits here.
        ringOffsets[l] = (std::uint32_t) total;
        total += ringFloats[l];
        // 0x3fffffff floats are just under 4 GiB, so the byte size of the ring buffer for all
        // channels also stays within 32 bits.
        if (total * (std::uint64_t) maxChannels > 0x3fffffffu)
            return false;
    }
    ringTotal = (std::uint32_t) total;

    releaseBuffers();
    if (weightsBuffer == nullptr)
        return false;

    const std::size_t frames = (std::size_t) maxFrames * (std::size_t) maxChannels;
    // csInput writes the layer-0 pairs into an activation buffer too
    const std::size_t actWidth = (std::size_t) std::max (geom.channels, geom.inputs);
    const auto ctx = rt.context;
    inputBuffer = makeZeroBuffer (ctx, 4 * frames, CL_MEM_READ_ONLY);
    condBuffer = makeZeroBuffer (ctx, 4 * frames, CL_MEM_READ_ONLY);
    activationBuffers[0] = makeZeroBuffer (ctx, 4 * actWidth * frames, CL_MEM_READ_WRITE);
    activationBuffers[1] = makeZeroBuffer (ctx, 4 * actWidth * frames, CL_MEM_READ_WRITE);
    ringBuffer = makeZeroBuffer (ctx, 4 * (std::size_t) ringTotal * (std::size_t) maxChannels, CL_MEM_READ_WRITE);
    headBuffer = makeZeroBuffer (ctx, 4, CL_MEM_READ_WRITE);
    skipBuffer = makeZeroBuffer (ctx, 4 * (std::size_t) geom.channels * frames, CL_MEM_READ_WRITE);
    outputBuffer = makeZeroBuffer (ctx, 4 * frames, CL_MEM_READ_WRITE);
    if (inputBuffer == nullptr || condBuffer == nullptr || activationBuffers[0] == nullptr || activationBuffers[1] == nullptr
        || ringBuffer == nullptr || headBuffer == nullptr || skipBuffer == nullptr || outputBuffer == nullptr)
        return false;

    // Arguments that stay the same for every dispatch; 3, 7 and 9 are set per dispatch.
    for (cl_kernel k : { kInput, kLayer, kHead })
    {
        cl_int err = CL_SUCCESS;
        // OR-ing the codes is enough because success is 0 and only failure in general matters, not
        // which call failed. The buffers were just recreated, so the handles bound by an earlier
        // prepare are no longer valid.
        err |= clSetKernelArg (k, 0, sizeof (cl_mem), &weightsBuffer);
        err |= clSetKernelArg (k, 1, sizeof (cl_mem), &inputBuffer);
        err |= clSetKernelArg (k, 2, sizeof (cl_mem), &condBuffer);
        err |= clSetKernelArg (k, 4, sizeof (cl_mem), &headBuffer);
        err |= clSetKernelArg (k, 5, sizeof (cl_mem), &skipBuffer);
        err |= clSetKernelArg (k, 6, sizeof (cl_mem), &outputBuffer);
        err |= clSetKernelArg (k, 8, sizeof (cl_mem), &ringBuffer);
        if (err != CL_SUCCESS)
            return false;
    }

    shared->inHost.assign (frames, 0.0f);
    shared->condHost.assign (frames, 0.0f);
    shared->outHost.assign (frames, 0.0f);

    // Makes the next process call prime the history before its block, unless warmUpGpu has already
    // done so.
    resetPending.store (true, std::memory_order_release);
    ready = true;
    return true;
}

void FiLMWaveNetMetal::releaseBuffers()
{
    releaseMem (inputBuffer);
    releaseMem (condBuffer);
    releaseMem (activationBuffers[0]);
    releaseMem (activationBuffers[1]);
    releaseMem (ringBuffer);
    releaseMem (headBuffer);
    releaseMem (skipBuffer);
    releaseMem (outputBuffer);
}

//==============================================================================
void CL_CALLBACK FiLMWaveNetMetal::onRunComplete (cl_event event, cl_int status, void* userData)
{
    const auto bits = reinterpret_cast<std::uintptr_t> (userData);
    auto* s = reinterpret_cast<Shared*> (bits & ~tagMask);
    const auto tag = bits & tagMask;

    if (tag != tagKeepAlive)
    {
        if (status < 0)
        {
            // Set before the counter moves. A failed run is counted too, so a waiter released by
            // the count finds the flag through the release/acquire pair and reports failure.
            s->failed.store (true, std::memory_order_release);
        }
        else if (s->startEvent != nullptr)
        {
            // Device time runs from the start of the run's first dispatch to the end of its
            // readback, in nanoseconds: 2000000 becomes 0.002 s. If the profiling queries fail,
            // the run is left out of the statistics but still counted as completed.
            cl_ulong start = 0, end = 0;
            if (clGetEventProfilingInfo (s->startEvent, CL_PROFILING_COMMAND_START, sizeof (start), &start, nullptr) == CL_SUCCESS
                && clGetEventProfilingInfo (event, CL_PROFILING_COMMAND_END, sizeof (end), &end, nullptr) == CL_SUCCESS
                && end >= start)
            {
                addSeconds (s->gpuSecondsSum, (double) (end - start) * 1.0e-9);
                s->gpuRuns.fetch_add (1, std::memory_order_release);
            }
        }

        // Done with the run's fields before counting it: the next run may set them as
        // soon as the count moves.
        if (s->startEvent != nullptr)
            clReleaseEvent (s->startEvent);
        s->startEvent = nullptr;
        (tag == tagSync ? s->syncCompleted : s->completed).fetch_add (1, std::memory_order_release);
    }

    // Gives back the reference enqueueRun took for this callback. It must come last, since it may
    // delete the record.
    releaseShared (s);
}

// Records whose last run may still be touched by the device, or whose callback may
// still come, when their engine goes away after a device failure: kept for the life of
// the process (a few kilobytes each) rather than freed under the device's feet.
void FiLMWaveNetMetal::parkShared (Shared* s) noexcept
{
    // Lock-free push onto a list from which nothing is removed. When the exchange fails, head is
    // reloaded with the current top, so nextParked is rewritten before each attempt.
    static std::atomic<Shared*> parked { nullptr };
    Shared* head = parked.load (std::memory_order_relaxed);
    do
        s->nextParked = head;
    while (! parked.compare_exchange_weak (head, s, std::memory_order_release, std::memory_order_relaxed));
}

bool FiLMWaveNetMetal::pollInFlight() noexcept
{
    if (inFlight == nullptr)
        return true;
    cl_int status = CL_QUEUED;
    if (clGetEventInfo (inFlight, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof (status), &status, nullptr) != CL_SUCCESS || status < 0)
    {
        // Some drivers report a failed command only through its status, never through
        // its callback.
        shared->failed.store (true, std::memory_order_release);
        return false;
    }
    return true;
}

bool FiLMWaveNetMetal::enqueueDispatches (int nCh, int nFrames, bool priming, cl_event* firstEvent) noexcept
{
    // Queues one pass: csInput, then csLayer per layer, then csHead. Nothing waits here; false
    // means a call was refused and the pass may be only partly queued. firstEvent, if given,
    // receives the event of the csInput dispatch.
    auto& rt = TarvoMetalRuntime::get();
    const auto Ch = (std::uint32_t) geom.channels;
    const auto N = (std::size_t) nFrames;
    const auto NCh = (std::size_t) nCh;

    TarvoWnParams p;
    p.gC = Ch;
    p.gN = (std::uint32_t) nFrames;
    p.gNCh = (std::uint32_t) nCh;
    p.gResWOff = geom.resWOffset;
    p.gResBOff = geom.resBOffset;
    p.gOutWOff = geom.denseWOffset;
    p.gOutBOff = geom.denseBOffset;
    p.gHistStride = ringTotal;
    p.gPriming = priming ? 1u : 0u;
    p.gNormFactor = geom.normFactor;
    p.gNormFactorInv = geom.normFactorInv;
    p.gOutputGain = geom.outputGain;

    const auto setStageParams = [&] (std::uint32_t filmW, std::uint32_t filmB)
    {
        // A stage's FiLM block holds Ch values for g followed by Ch for b. With 16 channels, layer
        // 2 starts 64 past the base offset, so g begins at +64 and b at +80.
        p.gFilmWg = filmW;
        p.gFilmBg = filmB;
        p.gFilmWb = filmW + Ch;
        p.gFilmBb = filmB + Ch;
    };

    const auto dispatch = [&] (cl_kernel k, cl_mem hOut, cl_mem hIn, cl_uint dims, const std::size_t* global, cl_event* ev)
    {
        cl_int err = clSetKernelArg (k, 3, sizeof (cl_mem), &hOut);
        err |= clSetKernelArg (k, 7, sizeof (cl_mem), &hIn);
        // clSetKernelArg copies the struct when called, so the one p can be changed for the next
        // dispatch while earlier ones are still queued.
        err |= clSetKernelArg (k, 9, sizeof (TarvoWnParams), &p);
        if (err != CL_SUCCESS)
            return false;
        return enqueueTarvoKernel (rt.queue, k, dims, global, ev) == CL_SUCCESS;
    };

    // csInput: writes the layer-0 input pairs through gHIn into the first activation buffer
    p.gInCh = geom.inChannels[0];
    p.gHistRing = 1;
    setStageParams (geom.filmWOffset, geom.filmBOffset);
    const std::size_t inputGrid[2] = { N, NCh };
    if (! dispatch (kInput, activationBuffers[0], activationBuffers[0], 2, inputGrid, firstEvent))
        return false;

    int cur = 0;
    for (std::size_t l = 0; l < (std::size_t) geom.layers; ++l)
    {
        cl_mem src = activationBuffers[cur];
        // The two activation buffers swap roles per layer, so one layer's output is the next one's
        // input. With two layers the data goes 0 to 1 and back to 0, and csHead reads buffer 0,
        // whichever cur names at the end.
        cur = 1 - cur;
        cl_mem dst = activationBuffers[cur];

        p.gInCh = geom.inChannels[l];
        p.gDil = geom.dilations[l];
        p.gHl = historyLengths[l];
        p.gDwOff = geom.convWOffsets[l];
        p.gDbOff = geom.convBOffsets[l];
        setStageParams (geom.filmWOffset + 2 * Ch * (std::uint32_t) l, geom.filmBOffset + 2 * Ch * (std::uint32_t) l);
        p.gHistRing = ringSizes[l];
        p.gIsLayer0 = l == 0 ? 1u : 0u;
        p.gHistOff = ringOffsets[l];

        // A priming pass covers every position of the layer's ring, not just the block. With a
        // ring of 2048 and 512 frames, the grid is 2048 long instead of 512.
        const std::size_t H = priming ? std::max<std::size_t> (ringSizes[l], N) : N;
        const std::size_t layerGrid[3] = { (std::size_t) Ch, H, NCh };
        if (! dispatch (kLayer, dst, src, 3, layerGrid, nullptr))
            return false;
    }

    p.gInCh = Ch;
    p.gDil = p.gHl = p.gDwOff = p.gDbOff = 0;
    p.gHistRing = 1;
    p.gIsLayer0 = 0;
    p.gHistOff = 0;
    setStageParams (geom.filmWOffset, geom.filmBOffset);
    return dispatch (kHead, activationBuffers[cur], activationBuffers[cur], 2, inputGrid, nullptr);
}

bool FiLMWaveNetMetal::enqueueRun (int nCh, int nFrames, RunKind kind, bool async) noexcept
{
    const bool logging = loggerEnabled();
    const auto t0 = Clock::now();

    auto& rt = TarvoMetalRuntime::get();
    Shared* s = shared;
    const std::size_t bytes = sizeof (float) * (std::size_t) nCh * (std::size_t) nFrames;

    cl_event first = nullptr, done = nullptr;
    // These writes return at once and read the staging later, so it must stay untouched until the
    // run completes. No wait lists are given: the upload, dispatch and readback sequence depends
    // on the queue executing in order.
    bool ok = clEnqueueWriteBuffer (rt.queue, inputBuffer, CL_FALSE, 0, bytes, s->inHost.data(), 0, nullptr, nullptr) == CL_SUCCESS
           && clEnqueueWriteBuffer (rt.queue, condBuffer, CL_FALSE, 0, bytes, s->condHost.data(), 0, nullptr, nullptr) == CL_SUCCESS;

    if (ok && kind != RunKind::normal)
        ok = enqueueDispatches (nCh, nFrames, true, &first);
    // primeThenNormal queues both passes before a single readback, so the caller gets the output
    // of the normal pass. The start event comes from whichever pass was queued first, so timing
    // includes the priming.
    if (ok && kind != RunKind::primeOnly)
        ok = enqueueDispatches (nCh, nFrames, false, first == nullptr ? &first : nullptr);
    if (ok)
        ok = clEnqueueReadBuffer (rt.queue, outputBuffer, CL_FALSE, 0, bytes, s->outHost.data(), 0, nullptr, &done) == CL_SUCCESS;

    // Test hook: the run's completion is taken from an event whose status reports an
    // execution error, as a lost device reports it; the real commands still finish and
    // only release their hold on the staging.
    cl_event failWith = nullptr;
    if (ok && injectFailure.exchange (false, std::memory_order_acq_rel))
    {
        cl_int err = CL_SUCCESS;
        failWith = clCreateUserEvent (rt.context, &err);
        if (err != CL_SUCCESS)
            failWith = nullptr;
    }

    if (ok)
    {
        // The start event and the extra reference must be in place before the callback is
        // registered, because it may fire immediately on another thread, using the one and
        // releasing the other.
        s->startEvent = first;
        s->refs.fetch_add (1, std::memory_order_acq_rel);
        const auto tag = failWith != nullptr ? tagKeepAlive : (async ? tagAsync : tagSync);
        if (clSetEventCallback (done, CL_COMPLETE, onRunComplete, tagged (s, tag)) != CL_SUCCESS)
        {
            // No callback will come, so its reference is taken back here. Clearing startEvent lets
            // the failure path below recognise that it has to release the first event itself.
            s->refs.fetch_sub (1, std::memory_order_acq_rel);
            s->startEvent = nullptr;
            ok = false;
        }
    }

    if (inFlight != nullptr)
        clReleaseEvent (inFlight);
    // The engine owns the newest run's event from here on; pollInFlight and the destructor read
    // its status. It is null when the readback could not be queued.
    inFlight = done;
    if (failWith != nullptr)
    {
        clSetUserEventStatus (failWith, CL_OUT_OF_RESOURCES);
        if (ok)
        {
            clReleaseEvent (done);
            inFlight = failWith;
        }
        else
        {
            clReleaseEvent (failWith);
        }
    }
    // Submits the queued commands to the device. waitSync only watches a counter and an event
    // status, neither of which is sure to trigger submission.
    clFlush (rt.queue);

    if (! ok)
    {
        // Commands already queued may still use the staging; the destructor parks the
        // record instead of freeing it.
        if (first != nullptr && s->startEvent != first)
            clReleaseEvent (first);
        s->failed.store (true, std::memory_order_release);
        return false;
    }

    if (logging && loggerEnabled())
        pushRecord (DiagLogger::Kind::gpuEncode, secondsSince (t0), nFrames);
    return true;
}

bool FiLMWaveNetMetal::waitSync (std::uint32_t target, double limitSeconds) noexcept
{
    const auto t0 = Clock::now();
    while (! reached (shared->syncCompleted.load (std::memory_order_acquire), target))
    {
        // Success is not the only way out: the callback may record a failure, or the event may
        // show an error that no callback reports. In both cases the counter might never reach the
        // target.
        if (shared->failed.load (std::memory_order_acquire) || ! pollInFlight())
            return false;
        if (secondsSince (t0) > limitSeconds)
        {
            ++timeouts;
            // A timed-out run may still be using the staging, so the engine is marked failed and
            // process refuses later blocks instead of overwriting it.
            shared->failed.store (true, std::memory_order_release);
            return false;
        }
        sched_yield();
    }
    return ! shared->failed.load (std::memory_order_acquire);
}

bool FiLMWaveNetMetal::runSync (const float* const* in, float* const* out, const float* const* cond,
                                int nCh, int nFrames, RunKind kind) noexcept
{
    const bool logging = loggerEnabled();
    Shared* s = shared;
    const auto N = (std::size_t) nFrames;

    for (int ch = 0; ch < nCh; ++ch)
    {
        // Channels are packed nFrames apart, not maxFrames, so one contiguous transfer covers
        // exactly the samples in use. For a 256-frame block, channel 1 starts at 256 even if
        // maxFrames is 512.
        float* dstIn = s->inHost.data() + (std::size_t) ch * N;
        float* dstCond = s->condHost.data() + (std::size_t) ch * N;
        if (in != nullptr && cond != nullptr)
        {
            std::memcpy (dstIn, in[ch], sizeof (float) * N);
            std::memcpy (dstCond, cond[ch], sizeof (float) * N);
        }
        else
        {
            // Null input stands for silence, as the warm-up passes it; a null out below discards
            // the result.
            std::fill_n (dstIn, N, 0.0f);
            std::fill_n (dstCond, N, 0.0f);
        }
    }

    if (! enqueueRun (nCh, nFrames, kind, false))
        return false;
    // Counted only once the run is queued, so the wait never targets a run that was refused. The
    // callback may already have fired by now; the wait then ends at once.
    ++syncSubmitted;

    const auto t1 = Clock::now();
    const bool ok = waitSync (syncSubmitted, syncRunLimitSeconds);
    if (logging && loggerEnabled())
        pushRecord (DiagLogger::Kind::gpuWait, secondsSince (t1), nFrames);
    if (! ok)
        return false;

    if (out != nullptr)
        for (int ch = 0; ch < nCh; ++ch)
            std::memcpy (out[ch], s->outHost.data() + (std::size_t) ch * N, sizeof (float) * N);
    return true;
}

//==============================================================================
bool FiLMWaveNetMetal::process (const float* const* in, float* const* out, const float* const* cond,
                                int nCh, int nFrames) noexcept
{
    // The frame and channel limits keep the copies within the staging and device buffers sized by
    // prepare.
    if (! ready || shared->failed.load (std::memory_order_acquire) || nFrames < 1 || nFrames > maxFrames
        || nCh < 1 || nCh > maxChannels || in == nullptr || out == nullptr || cond == nullptr)
        return false;

    if (asyncFrames >= 1)
        return pumpAsync (in, out, cond, nCh, nFrames);

    const auto t0 = Clock::now();
    // The exchange consumes the request, so one reset primes one block, and a request arriving
    // after it stays pending for the next.
    const bool prime = resetPending.exchange (false, std::memory_order_acq_rel);
    const bool ok = runSync (in, out, cond, nCh, nFrames, prime ? RunKind::primeThenNormal : RunKind::normal);
    const double dt = secondsSince (t0);
    // In synchronous mode this sum covers the whole call, including the wait for the device, not
    // just the encoding.
    addSeconds (encodeSecondsSum, dt);
    if (loggerEnabled())
        pushRecord (DiagLogger::Kind::gpuWait, dt, nFrames);
    return ok;
}

void FiLMWaveNetMetal::warmUpGpu (const std::atomic<bool>& stop, double maxSeconds)
{
    if (! ready || shared->failed.load (std::memory_order_acquire) || maxFrames < 1)
        return;

    // Set before the first run, so leaving early through stop or a failure still makes the first
    // real block prime. Warm-up shares staging and counters with process, so the two must not
    // overlap.
    resetPending.store (true, std::memory_order_release);

    // Runs of the shape the audio thread will use (one batch, every channel), so that a
    // driver that compiles per launch shape has done so before the first real block.
    const int frames = asyncFrames >= 1 ? asyncFrames : maxFrames;
    const auto t0 = Clock::now();
    // At least one run happens even with a limit of zero. Time is checked between runs, so the
    // total can exceed maxSeconds by the length of one run.
    do
    {
        if (stop.load (std::memory_order_acquire))
            return;
        if (! runSync (nullptr, nullptr, nullptr, maxChannels, frames, RunKind::normal))
            return;
    }
    while (secondsSince (t0) <= maxSeconds);

    // Clear every channel's history here, on this thread, so that the audio thread's
    // first block does not have to wait for a priming run.
    if (stop.load (std::memory_order_acquire))
        return;
    // The pending reset is withdrawn only after priming succeeded for all maxChannels channels;
    // otherwise process still does it.
    if (runSync (nullptr, nullptr, nullptr, maxChannels, frames, RunKind::primeOnly))
        resetPending.store (false, std::memory_order_release);
}

} // namespace tarvo
