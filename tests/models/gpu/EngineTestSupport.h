#pragma once

// Helpers of the GPU engine tests: an engine built from a CPU block, the CPU
// reference stream, a stall of the shared command queue, and bounded waits.

#include "KernelTestFixtures.h"

#include "models/gpu/FiLMWaveNetMetal.h"
#include "models/gpu/GpuWeightExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tarvo::enginetest
{
// Engine loaded from the block and prepared for maxFrames and two channels;
// nullptr when that failed. Warmed up as the processor does (which also lets the
// driver compile the run shapes before timing matters) unless warm is false.
template <typename Block>
std::unique_ptr<FiLMWaveNetMetal> makeEngine (const gputest::RandomModel<Block>& m, int maxFrames, int asyncFrames,
                                              bool warm = true)
{
    TarvoWnGeom geom;
    std::vector<float> weights;
    exportBlockWithDense (*m.block, m.denseW, m.denseB, geom, weights);
    auto e = std::make_unique<FiLMWaveNetMetal>();
    if (! e->load (geom, weights) || ! e->prepare (maxFrames, 2))
        return nullptr;
    e->setAsyncFrames (asyncFrames);
    if (warm)
    {
        const std::atomic<bool> stop { false };
        e->warmUpGpu (stop, 0.0);
        if (e->isFailed())
            return nullptr;
    }
    return e;
}

// The CPU block and dense head over one stream from rest, cut into runs of
// the given lengths, the conditioning set once per run. restCond is the
// conditioning the engine's rest was made at: 0 by the warm-up's priming run,
// the first block's by a priming run on the audio thread.
template <typename Block>
std::vector<float> cpuStream (gputest::RandomModel<Block>& m, const std::vector<float>& x,
                              const std::vector<int>& runs, const std::vector<float>& conds, float restCond)
{
    constexpr int Ch = Block::channels;
    int maxRun = 1;
    for (int r : runs)
        maxRun = std::max (maxRun, r);
    m.block->prepare (maxRun);
    m.block->setFiLM (restCond);
    m.block->reset();
    std::vector<float> tmp ((size_t) maxRun * Ch), pairs ((size_t) maxRun * 2), y (x.size());
    size_t pos = 0;
    for (size_t i = 0; i < runs.size() && pos < x.size(); ++i)
    {
        const int n = (int) std::min<size_t> ((size_t) runs[i], x.size() - pos);
        const float c = conds[i % conds.size()];
        m.block->setFiLM (c);
        filmForwardChannel (*m.block, tmp.data(), pairs.data(), y.data() + pos, m.denseW, m.denseB, 1.0f, c, x.data() + pos, n);
        pos += (size_t) n;
    }
    return y;
}

// Holds back every command behind it in the process-wide in-order queue until
// released (always released by the destructor), as a busy device would.
struct QueueStall
{
    cl_event user = nullptr;

    explicit QueueStall (TarvoMetalRuntime& rt)
    {
        cl_int err = CL_SUCCESS;
        user = clCreateUserEvent (rt.context, &err);
        if (err != CL_SUCCESS || clEnqueueMarkerWithWaitList (rt.queue, 1, &user, nullptr) != CL_SUCCESS)
            release();
        clFlush (rt.queue);
    }
    ~QueueStall() { release(); }
    bool holding() const { return user != nullptr; }
    void release()
    {
        if (user != nullptr)
        {
            clSetUserEventStatus (user, CL_COMPLETE);
            clReleaseEvent (user);
        }
        user = nullptr;
    }
};

// Polls cond until it holds or limit seconds have passed.
template <typename Cond>
bool waitFor (Cond cond, double limitSeconds = 30.0)
{
    const auto t0 = std::chrono::steady_clock::now();
    while (! cond())
    {
        if (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count() > limitSeconds)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}

// Blocks of a stream through the engine: per-channel input and conditioning,
// the engine's output collected per channel.
struct StreamDriver
{
    explicit StreamDriver (FiLMWaveNetMetal& e) : engine (e) {}

    FiLMWaveNetMetal& engine;
    std::vector<float> out[2];
    int declined = 0;

    bool feed (const float* in0, const float* in1, float cond0, float cond1, int n)
    {
        std::vector<float> c0 ((size_t) n, cond0), c1 ((size_t) n, cond1), o0 ((size_t) n, -99.0f), o1 ((size_t) n, -99.0f);
        const float* in[2] = { in0, in1 };
        const float* cond[2] = { c0.data(), c1.data() };
        float* out2[2] = { o0.data(), o1.data() };
        const bool ok = engine.process (in, out2, cond, 2, n);
        if (! ok)
        {
            ++declined;
            return false;
        }
        out[0].insert (out[0].end(), o0.begin(), o0.end());
        out[1].insert (out[1].end(), o1.begin(), o1.end());
        return true;
    }
};

// Largest |a[i] - b[i]| over i in [from, to).
inline float maxDiff (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
        m = std::max (m, std::abs (a[i] - b[i]));
    return m;
}

// Agreement of GPU and CPU: float rounding of differently ordered sums through
// up to 20 layers of tanh.
constexpr float parityTolerance = 2.0e-4f;
} // namespace tarvo::enginetest
