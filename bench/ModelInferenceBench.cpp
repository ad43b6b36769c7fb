// CPU inference of the models: LSTM steps (one channel, and both channels through one pass
// over the weights) and FiLM blocks over whole runs, for every instruction-set level of the
// kernels this machine runs and for the Eigen implementations they replaced; and the
// blended-curve lookup with anti-aliasing.
//
// FLOP rates are reported against peaks measured right before each benchmark's timing loop
// (FmaPeak.h), so figures from loaded or different machines compare: "peak_share" against
// the AVX2 FMA peak (the yardstick of the targets), "level_share" against the peak of the
// instruction set the kernel runs (SSE2 multiply and add, AVX2 FMA, AVX-512 FMA). On a
// shared machine run with --benchmark_repetitions and --benchmark_enable_random_interleaving
// and read the medians.
#include "models/CpuLevel.h"
#include "models/FiLMWaveNetConvBlock.h"
#include "models/LstmModel.h"
#include "models/StaticCurves.h"
#include "tests/models/reference/EigenFilmReference.h"
#include "tests/models/reference/EigenLstmReference.h"

#include "FmaPeak.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using tarvo::CpuLevel;
using tarvo::bench::peaks;

// Benchmark argument for the implementation: a kernel level, or the earlier Eigen code.
constexpr int eigenReference = -1;

double levelPeak (const tarvo::bench::PeakFigures& peak, int level)
{
    switch (level)
    {
        case (int) CpuLevel::avx2:   return peak.avx2;
        case (int) CpuLevel::avx512: return peak.avx512;
        default:                     return peak.sse2;  // Eigen at baseline flags too
    }
}

const char* implementationName (int level)
{
    return level == eigenReference ? "eigen (earlier)" : tarvo::cpuLevelName ((CpuLevel) level);
}

/** Skips the run when this machine cannot run the level. */
bool levelRuns (benchmark::State& state, int level)
{
    if (level == eigenReference || tarvo::kernels::tableFor ((CpuLevel) level) != nullptr)
        return true;
    state.SkipWithError ("this machine does not run this instruction-set level");
    return false;
}

void reportFlops (benchmark::State& state, double flopsPerIteration, int level, const tarvo::bench::PeakFigures& peak)
{
    state.counters["GFLOPS"] = benchmark::Counter (flopsPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_share"] = benchmark::Counter (flopsPerIteration / peak.avx2, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["level_share"] = benchmark::Counter (flopsPerIteration / levelPeak (peak, level), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_GFLOPS"] = peak.avx2 * 1e-9;
    state.SetLabel (implementationName (level));
}

/** The peaks every share is taken against, in GFLOP/s. */
void BM_FmaPeak (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (peaks());
    state.counters["sse2_GFLOPS"] = peaks().sse2 * 1e-9;
    state.counters["avx2_GFLOPS"] = peaks().avx2 * 1e-9;
    state.counters["avx512_GFLOPS"] = peaks().avx512 * 1e-9;
    state.counters["peak_GFLOPS"] = peaks().avx2 * 1e-9;
}
BENCHMARK (BM_FmaPeak)->Iterations (1);

//==============================================================================
// LSTM

template <int H>
void fillLstm (LstmModelT<H>& m, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> w (-0.3f, 0.3f);
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    lstm.Wih.assign (2, std::vector<float> (4 * H));
    lstm.Whh.assign ((size_t) H, std::vector<float> (4 * H));
    lstm.bias.assign (4 * H, 0.0f);
    for (auto* rows : { &lstm.Wih, &lstm.Whh })
        for (auto& r : *rows)
            for (auto& v : r)
                v = w (rng);
    for (auto& v : lstm.bias)
        v = w (rng);
    dense.weight.assign (1, std::vector<float> ((size_t) H));
    for (auto& v : dense.weight[0])
        v = w (rng);
    dense.bias = { 0.01f };
    m.setWeights (lstm, dense);
}

/** Multiply-adds of one step's gate product, as FLOPs (2 per multiply-add), plus the
    dense head. The element-wise gate maths is not counted. */
template <int H>
constexpr double lstmStepFlops()
{
    return 2.0 * (4.0 * H * (H + 3) + H);
}

/** Arg 0: implementation (kernel level, or -1 for the earlier Eigen code). */
template <int H>
void BM_LstmStepOneChannel (benchmark::State& state)
{
    const int level = (int) state.range (0);
    if (! levelRuns (state, level))
        return;
    const auto peak = tarvo::bench::measurePeaks();
    auto m = std::make_unique<LstmModelT<H>>();
    fillLstm (*m, 1);
    auto ref = std::make_unique<tarvo::test::EigenLstmReference<H>> (*m);
    if (level != eigenReference)
        m->useKernels ((CpuLevel) level);
    float x = 0.1f;
    for (auto _ : state)
    {
        const float in[2] { x, 0.5f };
        x = 0.5f * (level == eigenReference ? ref->forward (in) : m->forward (in)) + 0.01f;
        benchmark::DoNotOptimize (x);
    }
    state.SetItemsProcessed (state.iterations());
    reportFlops (state, lstmStepFlops<H>(), level, peak);
}

/** Both channels of a stage: the kernels through one pass over the shared weights, the
    earlier Eigen code as two products. */
template <int H>
void BM_LstmStepStereo (benchmark::State& state)
{
    const int level = (int) state.range (0);
    if (! levelRuns (state, level))
        return;
    const auto peak = tarvo::bench::measurePeaks();
    auto l = std::make_unique<LstmModelT<H>>();
    fillLstm (*l, 1);
    auto r = std::make_unique<LstmModelT<H>> (*l);
    auto refL = std::make_unique<tarvo::test::EigenLstmReference<H>> (*l);
    auto refR = std::make_unique<tarvo::test::EigenLstmReference<H>> (*l);
    if (level != eigenReference)
    {
        l->useKernels ((CpuLevel) level);
        r->useKernels ((CpuLevel) level);
    }
    float xl = 0.1f, xr = -0.1f;
    for (auto _ : state)
    {
        const float inL[2] { xl, 0.5f }, inR[2] { xr, 0.5f };
        float yl, yr;
        if (level == eigenReference)
        {
            yl = refL->forward (inL);
            yr = refR->forward (inR);
        }
        else
        {
            LstmModelT<H>::forwardPair (*l, *r, inL, inR, yl, yr);
        }
        xl = 0.5f * yl + 0.01f;
        xr = 0.5f * yr - 0.01f;
        benchmark::DoNotOptimize (xl);
        benchmark::DoNotOptimize (xr);
    }
    state.SetItemsProcessed (state.iterations() * 2);
    reportFlops (state, 2 * lstmStepFlops<H>(), level, peak);
}

void lstmArgs (benchmark::internal::Benchmark* b)
{
    b->ArgName ("impl");
    for (int level : { eigenReference, 0, 1, 2 })
        b->Arg (level);
}

BENCHMARK_TEMPLATE (BM_LstmStepOneChannel, 32)->Apply (lstmArgs);
BENCHMARK_TEMPLATE (BM_LstmStepOneChannel, 64)->Apply (lstmArgs);
BENCHMARK_TEMPLATE (BM_LstmStepOneChannel, 96)->Apply (lstmArgs);
BENCHMARK_TEMPLATE (BM_LstmStepStereo, 32)->Apply (lstmArgs);
BENCHMARK_TEMPLATE (BM_LstmStepStereo, 64)->Apply (lstmArgs);
BENCHMARK_TEMPLATE (BM_LstmStepStereo, 96)->Apply (lstmArgs);

//==============================================================================
// FiLM blocks: one channel through block and dense head, per run of frames.

/** Arg 0: implementation (kernel level, or -1 for the earlier Eigen code); arg 1: frames. */
template <int Ch, int L>
void BM_FilmBlock (benchmark::State& state)
{
    using Block = FiLMWaveNetConvBlock<Ch, 2, L>;
    const int level = (int) state.range (0);
    const int n = static_cast<int> (state.range (1));
    if (! levelRuns (state, level))
        return;
    const auto peak = tarvo::bench::measurePeaks();
    auto block = std::make_unique<Block>();
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> w (-0.2f, 0.2f);
    for (int l = 0; l < L; ++l)
        for (int o = 0; o < Ch; ++o)
        {
            for (int i = 0; i < Block::inChannelsOf (l); ++i)
                for (int t = 0; t < 3; ++t)
                    block->setConvWeight (l, o, i, t, w (rng));
            block->setConvBias (l, o, w (rng));
        }
    for (int o = 0; o < Ch; ++o)
        for (int i = 0; i < 2; ++i)
            block->setResProjWeight (o, i, w (rng));
    for (int k = 0; k < Block::filmParameterCount; ++k)
        block->setFiLMGenerator (k, w (rng), (k / Ch) % 2 == 0 ? 1.0f : 0.0f);
    block->prepare (n);
    block->setFiLM (0.5f);
    if (level != eigenReference)
        block->useKernels ((CpuLevel) level);
    auto reference = std::make_unique<tarvo::test::EigenFilmReference<Block>> (*block, n);

    Eigen::RowVectorXf denseW = Eigen::RowVectorXf::Constant (Ch, 0.1f);
    std::vector<float> input ((size_t) n), tmp ((size_t) n * Ch), pairs ((size_t) n * 2), out ((size_t) n);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = 0.3f * std::sin (0.05f * (float) i);

    for (auto _ : state)
    {
        if (level == eigenReference)
        {
            for (int i = 0; i < n; ++i)
            {
                pairs[(size_t) (2 * i)] = input[(size_t) i];
                pairs[(size_t) (2 * i + 1)] = 0.5f;
            }
            reference->forward (pairs.data(), tmp.data(), n);
            reference->denseHead (tmp.data(), denseW.data(), 0.0f, out.data(), n);
        }
        else
        {
            filmForwardChannel (*block, tmp.data(), pairs.data(), out.data(), denseW, 0.0f, 1.0f, 0.5f, input.data(), n);
        }
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
    // Per frame: every layer's kernel-3 convolution, plus the input projection and dense head.
    double perFrame = 2.0 * (2 * Ch + Ch);
    for (int l = 0; l < L; ++l)
        perFrame += 2.0 * 3 * Block::inChannelsOf (l) * Ch;
    reportFlops (state, perFrame * n, level, peak);
}

void filmArgs (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "impl", "frames" })->ArgsProduct ({ { eigenReference, 0, 1, 2 }, { 64, 256, 1024 } });
}

BENCHMARK_TEMPLATE (BM_FilmBlock, 8, 10)->Apply (filmArgs);
BENCHMARK_TEMPLATE (BM_FilmBlock, 16, 10)->Apply (filmArgs);
BENCHMARK_TEMPLATE (BM_FilmBlock, 24, 20)->Apply (filmArgs);

//==============================================================================
// Blended curve: direct lookup and first-order anti-aliased lookup, per sample.

BlendedCurve makeBlendedCurve (int size)
{
    StaticCurveSet set;
    set.tableSize = size;
    for (int c = 0; c < 3; ++c)
    {
        StaticCurve curve;
        curve.gainNorm = 0.25f + 0.25f * (float) c;
        curve.curve.resize ((size_t) size);
        curve.curveF1.resize ((size_t) size);
        double integral = 0.0;
        for (int k = 0; k < size; ++k)
        {
            const float x = -1.0f + 2.0f * (float) k / (float) (size - 1);
            curve.curve[(size_t) k] = std::tanh ((1.0f + (float) c) * x);
            if (k > 0)
                integral += 0.5 * (curve.curve[(size_t) k] + curve.curve[(size_t) k - 1]) / (double) (size - 1);
            curve.curveF1[(size_t) k] = integral;
        }
        set.curves.push_back (std::move (curve));
    }
    set.valid = set.hasF1 = true;
    BlendedCurve b;
    blendCurveSet (set, 0.6f, b);
    return b;
}

void BM_CurveLookup (benchmark::State& state)
{
    const bool adaa = state.range (0) != 0;
    const auto curve = makeBlendedCurve (static_cast<int> (state.range (1)));
    if (! curve.valid)
    {
        state.SkipWithError ("blend failed");
        return;
    }
    constexpr int n = 1024;
    std::vector<float> in (n), out (n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = 0.9f * std::sin (0.013f * (float) i) + 0.05f * std::sin (1.3f * (float) i);
    float prev = 0.0f;
    for (auto _ : state)
    {
        if (adaa)
            for (int i = 0; i < n; ++i)
            {
                out[(size_t) i] = blendedADAA (curve, in[(size_t) i], prev);
                prev = in[(size_t) i];
            }
        else
            for (int i = 0; i < n; ++i)
                out[(size_t) i] = blendedLookup (curve, in[(size_t) i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_CurveLookup)->ArgNames ({ "adaa", "table" })->ArgsProduct ({ { 0, 1 }, { 2048, 4096 } });
} // namespace
