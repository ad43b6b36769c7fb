// The GPU FiLM engine on the available OpenCL device beside the CPU block, per FiLM
// size: stereo frames per second through a synchronous run, through the asynchronous
// pump as the processor drives it, and through the CPU block with its dense head. The
// engine's added latency is reported as a counter (frames, and milliseconds at the
// 96 kHz oversampled rate of a 48 kHz host at 2x). Without a usable device (a CPU
// device needs TARVO_GPU_ALLOW_CPU_DEVICE=1) the GPU cases report an error and skip.
#include "models/FiLMWaveNetConvBlock.h"
#include "models/gpu/FiLMWaveNetMetal.h"
#include "models/gpu/GpuWeightExport.h"
#include "models/gpu/MetalRuntime.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
template <int Ch, int L>
struct Model
{
    using Block = FiLMWaveNetConvBlock<Ch, 2, L>;
    std::unique_ptr<Block> block = std::make_unique<Block>();
    Eigen::RowVectorXf denseW;
    float denseB = 0.05f;

    Model()
    {
        std::mt19937 rng (7u);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (int l = 0; l < L; ++l)
        {
            const int k = Block::inChannelsOf (l);
            const float scale = 1.6f / std::sqrt (3.0f * (float) k);
            for (int o = 0; o < Ch; ++o)
            {
                for (int i = 0; i < k; ++i)
                    for (int tap = 0; tap < 3; ++tap)
                        block->setConvWeight (l, o, i, tap, scale * u (rng));
                block->setConvBias (l, o, 0.2f * u (rng));
            }
            for (int c = 0; c < 2 * Ch; ++c)
                block->setFiLMGenerator (2 * Ch * l + c, 0.2f * u (rng), c < Ch ? 1.0f : 0.0f);
        }
        for (int o = 0; o < Ch; ++o)
        {
            block->setResProjWeight (o, 0, 0.8f * u (rng));
            block->setResProjWeight (o, 1, 0.8f * u (rng));
        }
        denseW.resize (Ch);
        for (int c = 0; c < Ch; ++c)
            denseW[c] = 0.5f * u (rng);
    }

    std::unique_ptr<tarvo::FiLMWaveNetMetal> engine (int maxFrames, int asyncFrames) const
    {
        tarvo::TarvoWnGeom geom;
        std::vector<float> weights;
        tarvo::exportBlockWithDense (*block, denseW, denseB, geom, weights);
        auto e = std::make_unique<tarvo::FiLMWaveNetMetal>();
        if (! e->load (geom, weights) || ! e->prepare (maxFrames, 2))
            return nullptr;
        e->setAsyncFrames (asyncFrames);
        return e;
    }
};

std::vector<float> signal (int n)
{
    std::vector<float> x ((size_t) n);
    for (int t = 0; t < n; ++t)
        x[(size_t) t] = 0.5f * std::sin (0.013f * (float) t);
    return x;
}

bool deviceUsable (benchmark::State& state)
{
    if (tarvo::TarvoMetalRuntime::get().ok)
        return true;
    state.SkipWithError ("no usable OpenCL device (a CPU device needs TARVO_GPU_ALLOW_CPU_DEVICE=1)");
    return false;
}

void setFrameCounters (benchmark::State& state, double framesPerIteration)
{
    state.SetItemsProcessed ((int64_t) ((double) state.iterations() * framesPerIteration));
    state.counters["stereo_frames_per_s"] = benchmark::Counter (framesPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

//==============================================================================
// One synchronous run of N stereo frames: encode, device, read back.
template <int Ch, int L>
void BM_GpuEngineSync (benchmark::State& state)
{
    if (! deviceUsable (state))
        return;
    const int n = (int) state.range (0);
    Model<Ch, L> m;
    auto e = m.engine (n, 0);
    if (e == nullptr)
    {
        state.SkipWithError ("engine could not be built");
        return;
    }
    const auto x = signal (n);
    std::vector<float> cond ((size_t) n, 0.5f), o0 ((size_t) n), o1 ((size_t) n);
    const float* in[2] = { x.data(), x.data() };
    const float* c[2] = { cond.data(), cond.data() };
    float* out[2] = { o0.data(), o1.data() };

    e->process (in, out, c, 2, n); // priming run
    const double gpu0 = e->gpuSeconds();
    const auto runs0 = e->gpuRunCount();
    for (auto _ : state)
        if (! e->process (in, out, c, 2, n))
        {
            state.SkipWithError ("the engine declined a run");
            break;
        }
    setFrameCounters (state, n);
    const auto runs = e->gpuRunCount() - runs0;
    if (runs > 0)
        state.counters["device_us_per_run"] = (e->gpuSeconds() - gpu0) / runs * 1e6;
}

// The asynchronous pump fed blocks of A frames, as the processor does (A = batch size);
// offline, so every result is awaited and the rate is what the device sustains.
template <int Ch, int L>
void BM_GpuEngineAsync (benchmark::State& state)
{
    if (! deviceUsable (state))
        return;
    const int a = (int) state.range (0);
    Model<Ch, L> m;
    auto e = m.engine (a, a);
    if (e == nullptr)
    {
        state.SkipWithError ("engine could not be built");
        return;
    }
    std::atomic<bool> stop { false };
    e->warmUpGpu (stop, 0.05);
    e->offline = true;

    const auto x = signal (a);
    std::vector<float> cond ((size_t) a, 0.5f), o0 ((size_t) a), o1 ((size_t) a);
    const float* in[2] = { x.data(), x.data() };
    const float* c[2] = { cond.data(), cond.data() };
    float* out[2] = { o0.data(), o1.data() };

    for (auto _ : state)
        e->process (in, out, c, 2, a);
    setFrameCounters (state, a);
    state.counters["latency_frames"] = e->latencyFrames();
    state.counters["latency_ms_96k"] = e->latencyFrames() / 96.0;
    state.counters["underruns"] = e->underruns;
    state.counters["audio_thread_us_per_block"] = benchmark::Counter (
        e->encodeSecondsSum.load() * 1e6, benchmark::Counter::kAvgIterations);
}

// The CPU path for the same work: both channels through the block and its dense head.
template <int Ch, int L>
void BM_CpuFilmStereo (benchmark::State& state)
{
    const int n = (int) state.range (0);
    Model<Ch, L> left, right;
    left.block->prepare (n);
    right.block->prepare (n);
    const auto x = signal (n);
    std::vector<float> tmp ((size_t) n * Ch), pairs ((size_t) n * 2), out ((size_t) n);
    for (auto _ : state)
    {
        for (auto* mdl : { &left, &right })
        {
            mdl->block->setFiLM (0.5f);
            filmForwardChannel (*mdl->block, tmp.data(), pairs.data(), out.data(), mdl->denseW, mdl->denseB, 1.0f, 0.5f, x.data(), n);
        }
        benchmark::DoNotOptimize (out.data());
    }
    setFrameCounters (state, n);
}
} // namespace

BENCHMARK_TEMPLATE (BM_GpuEngineSync, 8, 10)->Arg (256)->Arg (1024)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_GpuEngineSync, 16, 10)->Arg (256)->Arg (1024)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_GpuEngineSync, 24, 20)->Arg (256)->Arg (1024)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_GpuEngineAsync, 8, 10)->Arg (512)->Arg (1024)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_GpuEngineAsync, 16, 10)->Arg (512)->Arg (1024)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_GpuEngineAsync, 24, 20)->Arg (512)->Arg (1024)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_CpuFilmStereo, 8, 10)->Arg (512)->Arg (1024)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_CpuFilmStereo, 16, 10)->Arg (512)->Arg (1024)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_CpuFilmStereo, 24, 20)->Arg (512)->Arg (1024)->Unit (benchmark::kMicrosecond);
