/*
 * Drives three OpenCL kernels over a block of audio frames and copies the results back to host
 * memory. The constructor lays out the history rings, creates kernels and zeroed buffers and
 * uploads the weights; readiness is set only if all of that succeeds, and runs are refused
 * otherwise. A run uploads its inputs, dispatches the input kernel, then the layers over two
 * alternating activation buffers, then the head kernel. The commands are not linked by events, so
 * their order rests on the queue. Ring contents stay on the device between runs, which is how one
 * run continues from the last.
 */
#include "KernelDispatchHarness.h"

#include <chrono>
#include <thread>

namespace tarvo::gputest
{
namespace
{
// Doubles from 1 until v is reached, so 0 and 1 both give 1, an exact power is kept, and 1324
// gives 2048.
uint32_t nextPowerOfTwo (uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The device gets this long to finish a run; a hung device fails the test
// instead of stalling the suite.
constexpr auto deviceTimeLimit = std::chrono::seconds (60);

bool waitFor (cl_event ev)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        cl_int status = CL_QUEUED;
        if (clGetEventInfo (ev, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof (status), &status, nullptr) != CL_SUCCESS)
            return false;
        if (status == CL_COMPLETE)
            return true;
        // OpenCL reports a command that ended abnormally as a negative status, which would never
        // turn into CL_COMPLETE.
        if (status < 0 || std::chrono::steady_clock::now() - start > deviceTimeLimit)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}
} // namespace

KernelDispatchHarness::KernelDispatchHarness (TarvoMetalRuntime& runtime, const TarvoWnGeom& g,
                                              const std::vector<float>& weights, int frameCapacity, int channelCapacity)
    : rt (runtime), geom (g), maxFrames (frameCapacity), maxChannels (channelCapacity)
{
    // Every early return leaves ready false and the unmade handles null, which the destructor
    // skips.
    if (! rt.ok || weights.empty() || maxFrames < 1 || maxChannels < 1 || geom.layers < 1)
        return;

    uint32_t total = 0;
    for (int l = 0; l < geom.layers; ++l)
    {
        // History is how many frames back the oldest tap reaches: dilation 512 with kernel 3 needs
        // 1024. The ring has room for that plus a full run, so 300 new frames lead to 2048 slots.
        const uint32_t h = geom.dilations[(size_t) l] * (uint32_t) (geom.kernel - 1);
        const uint32_t slots = nextPowerOfTwo ((uint32_t) maxFrames + h);
        historyLengths.push_back (h);
        ringSizes.push_back (slots);
        ringOffsets.push_back (total);
        // Offsets count floats, not frames. With 512 slots each, a 2-input layer followed by an
        // 8-input layer gets offsets 0 and 1024, and the total is 5120 for one audio channel.
        total += geom.inChannels[(size_t) l] * slots;
    }
    ringTotal = total;

    cl_int err = CL_SUCCESS;
    kInput = clCreateKernel (rt.program, "csInput", &err);
    kLayer = clCreateKernel (rt.program, "csLayer", &err);
    kHead = clCreateKernel (rt.program, "csHead", &err);
    if (kInput == nullptr || kLayer == nullptr || kHead == nullptr)
        return;

    const auto make = [this] (size_t floats) -> cl_mem
    {
        cl_int e = CL_SUCCESS;
        // OpenCL rejects a buffer of size zero, hence at least one float.
        const size_t bytes = std::max<size_t> (floats, 1) * sizeof (float);
        cl_mem m = clCreateBuffer (rt.context, CL_MEM_READ_WRITE, bytes, nullptr, &e);
        if (m == nullptr)
            return nullptr;
        const float zero = 0.0f;
        // A new buffer has undefined contents, so it is filled before anything can read it.
        if (clEnqueueFillBuffer (rt.queue, m, &zero, sizeof (zero), 0, bytes, 0, nullptr, nullptr) != CL_SUCCESS)
        {
            clReleaseMemObject (m);
            return nullptr;
        }
        return m;
    };

    const size_t frames = (size_t) maxFrames * (size_t) maxChannels;
    const size_t ch = (size_t) geom.channels;
    weightsBuf = make (weights.size());
    inBuf = make (frames);
    condBuf = make (frames);
    act[0] = make (ch * frames);
    act[1] = make (ch * frames);
    headBuf = make (1);
    skipBuf = make (ch * frames);
    outBuf = make (frames);
    ringBuf = make ((size_t) ringTotal * (size_t) maxChannels);
    for (cl_mem m : { weightsBuf, inBuf, condBuf, act[0], act[1], headBuf, skipBuf, outBuf, ringBuf })
        if (m == nullptr)
            return;

    // The blocking write lets the caller drop the weights once the constructor returns.
    if (clEnqueueWriteBuffer (rt.queue, weightsBuf, CL_TRUE, 0, weights.size() * sizeof (float), weights.data(), 0, nullptr, nullptr) != CL_SUCCESS)
        return;
    ready = clFinish (rt.queue) == CL_SUCCESS;
}

KernelDispatchHarness::~KernelDispatchHarness()
{
    if (rt.queue != nullptr)
        clFinish (rt.queue);
    for (cl_mem m : { weightsBuf, inBuf, condBuf, act[0], act[1], headBuf, skipBuf, outBuf, ringBuf })
        if (m != nullptr)
            clReleaseMemObject (m);
    for (cl_kernel k : { kInput, kLayer, kHead })
        if (k != nullptr)
            clReleaseKernel (k);
}

// kernelIndex: 0 csInput, 1 csLayer (layer), 2 csHead.
TarvoWnParams KernelDispatchHarness::paramsFor (int kernelIndex, int layer, int n, int nCh, bool priming) const
{
    const auto C = (uint32_t) geom.channels;
    TarvoWnParams p;
    p.gC = C;
    p.gN = (uint32_t) n;
    p.gNCh = (uint32_t) nCh;
    p.gFilmWg = geom.filmWOffset;
    p.gFilmBg = geom.filmBOffset;
    // Each layer's C scale entries are followed by its C shift entries, so the second pair of
    // offsets lies C further on.
    p.gFilmWb = geom.filmWOffset + C;
    p.gFilmBb = geom.filmBOffset + C;
    p.gResWOff = geom.resWOffset;
    p.gResBOff = geom.resBOffset;
    p.gOutWOff = geom.denseWOffset;
    p.gOutBOff = geom.denseBOffset;
    p.gHistStride = ringTotal;
    p.gHistRing = 1;
    p.gPriming = priming ? 1u : 0u;
    p.gNormFactor = geom.normFactor;
    p.gNormFactorInv = geom.normFactorInv;
    p.gOutputGain = geom.outputGain;

    if (kernelIndex == 0)
    {
        p.gInCh = geom.inChannels[0];
    }
    else if (kernelIndex == 2)
    {
        p.gInCh = C;
    }
    else
    {
        const auto l = (size_t) layer;
        // Scales and shifts together take 2C entries per layer: with C = 8, layer 3 starts 48
        // entries in.
        const uint32_t filmStep = 2u * C * (uint32_t) layer;
        p.gInCh = geom.inChannels[l];
        p.gDil = geom.dilations[l];
        p.gHl = historyLengths[l];
        p.gDwOff = geom.convWOffsets[l];
        p.gDbOff = geom.convBOffsets[l];
        p.gFilmWg += filmStep;
        p.gFilmBg += filmStep;
        p.gFilmWb += filmStep;
        p.gFilmBb += filmStep;
        p.gHistRing = ringSizes[l];
        p.gIsLayer0 = layer == 0 ? 1u : 0u;
        p.gHistOff = ringOffsets[l];
    }
    return p;
}

bool KernelDispatchHarness::run (const std::vector<const float*>& in, const std::vector<const float*>& cond,
                                 const std::vector<float*>& out, int n, bool priming)
{
    const int nCh = (int) in.size();
    if (! ready || n < 1 || n > maxFrames || nCh < 1 || nCh > maxChannels
        || (int) cond.size() != nCh || (int) out.size() != nCh)
        return false;

    // Channels are packed by this run's n, not by maxFrames: at n = 64 the second channel starts
    // at float 64. The outputs are read back with the same spacing.
    const size_t bytes = (size_t) n * sizeof (float);
    for (int ch = 0; ch < nCh; ++ch)
    {
        // These writes don't block, so the input arrays must stay alive until the run's read-backs
        // have completed.
        if (clEnqueueWriteBuffer (rt.queue, inBuf, CL_FALSE, (size_t) ch * bytes, bytes, in[(size_t) ch], 0, nullptr, nullptr) != CL_SUCCESS
            || clEnqueueWriteBuffer (rt.queue, condBuf, CL_FALSE, (size_t) ch * bytes, bytes, cond[(size_t) ch], 0, nullptr, nullptr) != CL_SUCCESS)
            return false;
    }

    const auto bind = [this] (cl_kernel k, cl_mem hOut, cl_mem hIn, const TarvoWnParams& p)
    {
        // The array order is the kernels' argument order. Arguments are captured when a dispatch
        // is enqueued, so kLayer can be bound again for the next layer at once.
        cl_mem bufs[9] = { weightsBuf, inBuf, condBuf, hOut, headBuf, skipBuf, outBuf, hIn, ringBuf };
        for (cl_uint i = 0; i < 9; ++i)
            if (clSetKernelArg (k, i, sizeof (cl_mem), &bufs[i]) != CL_SUCCESS)
                return false;
        return clSetKernelArg (k, 9, sizeof (TarvoWnParams), &p) == CL_SUCCESS;
    };

    const size_t frameGrid[2] = { (size_t) n, (size_t) nCh };
    if (! bind (kInput, act[0], act[0], paramsFor (0, 0, n, nCh, priming))
        || enqueueTarvoKernel (rt.queue, kInput, 2, frameGrid, nullptr) != CL_SUCCESS)
        return false;

    int cur = 0;
    for (int l = 0; l < geom.layers; ++l)
    {
        cl_mem src = act[cur];
        // Layer 0 reads act[0] and writes act[1], layer 1 goes the other way. After the loop cur
        // names the buffer written last, which the head kernel takes.
        cur = 1 - cur;
        cl_mem dst = act[cur];
        // A priming run covers every slot of the layer's ring, for example 2048 rows for 300
        // frames, so that no older history survives. The grid's last dimension is nCh, which
        // leaves the rings of further channels alone.
        const size_t rows = priming ? std::max<size_t> (ringSizes[(size_t) l], (size_t) n) : (size_t) n;
        const size_t layerGrid[3] = { (size_t) geom.channels, rows, (size_t) nCh };
        if (! bind (kLayer, dst, src, paramsFor (1, l, n, nCh, priming))
            || enqueueTarvoKernel (rt.queue, kLayer, 3, layerGrid, nullptr) != CL_SUCCESS)
            return false;
    }

    if (! bind (kHead, act[cur], act[cur], paramsFor (2, 0, n, nCh, priming))
        || enqueueTarvoKernel (rt.queue, kHead, 2, frameGrid, nullptr) != CL_SUCCESS)
        return false;

    for (int ch = 0; ch < nCh; ++ch)
        if (! read (outBuf, (size_t) ch * bytes, bytes, out[(size_t) ch]))
            return false;
    return true;
}

bool KernelDispatchHarness::read (cl_mem buffer, size_t offsetBytes, size_t bytes, void* dst)
{
    cl_event ev = nullptr;
    if (clEnqueueReadBuffer (rt.queue, buffer, CL_FALSE, offsetBytes, bytes, dst, 0, nullptr, &ev) != CL_SUCCESS)
        return false;
    // Polling an event does not submit its command, so without the flush the read might never
    // start.
    clFlush (rt.queue);
    const bool done = waitFor (ev);
    clReleaseEvent (ev);
    return done;
}

uint32_t KernelDispatchHarness::head()
{
    // This preset is what the caller gets if the read cannot be enqueued.
    uint32_t h = 0xffffffffu;
    read (headBuf, 0, sizeof (h), &h);
    return h;
}

std::vector<float> KernelDispatchHarness::ringArea (int channel)
{
    std::vector<float> v (ringTotal);
    // Each audio channel owns ringTotal consecutive floats, so channel must be below maxChannels.
    // A failed read gives an empty vector.
    if (! read (ringBuf, (size_t) channel * ringTotal * sizeof (float), v.size() * sizeof (float), v.data()))
        v.clear();
    return v;
}

std::vector<float> KernelDispatchHarness::skipSums (int n, int nCh)
{
    // Pass the n and nCh of the latest run, since the layout depends on n: with n = 4 and 8 block
    // channels, audio channel 1, frame 2, block channel 3 is at (4 + 2) * 8 + 3 = 51.
    std::vector<float> v ((size_t) n * (size_t) nCh * (size_t) geom.channels);
    if (! read (skipBuf, 0, v.size() * sizeof (float), v.data()))
        v.clear();
    return v;
}
} // namespace tarvo::gputest
