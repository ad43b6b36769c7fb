// CPU inference of the models: LSTM steps (one channel, both channels as two products and
// as one matrix product), FiLM blocks over whole runs, and the blended-curve lookup with
// anti-aliasing. FLOP rates are reported as a share of this core's FMA peak, measured in
// the same run ("peak_share"), so figures from loaded or different machines compare.
#include "models/FiLMWaveNetConvBlock.h"
#include "models/LstmModel.h"
#include "models/StaticCurves.h"

#include "FmaPeak.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using tarvo::bench::fmaPeak;

void reportFlops (benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFLOPS"] = benchmark::Counter (flopsPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_share"] = benchmark::Counter (flopsPerIteration / fmaPeak(), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FmaPeak (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (fmaPeak());
    state.counters["peak_GFLOPS"] = fmaPeak() * 1e-9;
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

template <int H>
void BM_LstmStepOneChannel (benchmark::State& state)
{
    LstmModelT<H> m;
    fillLstm (m, 1);
    float x = 0.1f;
    for (auto _ : state)
    {
        const float in[2] { x, 0.5f };
        x = 0.5f * m.forward (in) + 0.01f;
        benchmark::DoNotOptimize (x);
    }
    state.SetItemsProcessed (state.iterations());
    reportFlops (state, lstmStepFlops<H>());
}

template <int H>
void BM_LstmStepTwoChannelsSeparate (benchmark::State& state)
{
    LstmModelT<H> l, r;
    fillLstm (l, 1);
    fillLstm (r, 1);
    float xl = 0.1f, xr = -0.1f;
    for (auto _ : state)
    {
        const float inL[2] { xl, 0.5f }, inR[2] { xr, 0.5f };
        xl = 0.5f * l.forward (inL) + 0.01f;
        xr = 0.5f * r.forward (inR) - 0.01f;
        benchmark::DoNotOptimize (xl);
        benchmark::DoNotOptimize (xr);
    }
    state.SetItemsProcessed (state.iterations() * 2);
    reportFlops (state, 2 * lstmStepFlops<H>());
}

/** Both channels of a stage in one matrix product: the shared gate matrix times the two
    channels' step vectors side by side (a 4H x (H+3) by (H+3) x 2 product). Same maths as
    LstmModelT::forward, written out here to measure the lever before the model adopts it. */
template <int H>
struct StereoLstm
{
    static constexpr int cols = H + 3;
    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic> gates;   // 4H x cols, sigmoid rows halved
    Eigen::Matrix<float, cols, 2> stepInput;                      // (in0, in1, h, 1) per channel
    Eigen::Matrix<float, 4 * H, 2> pre;
    Eigen::Matrix<float, H, 2> cell;
    Eigen::Matrix<float, H, 1> dense;
    float denseBias = 0.0f;

    explicit StereoLstm (const LstmModelT<H>& m)
        : gates (4 * H, cols)
    {
        for (int row = 0; row < 4 * H; ++row)
        {
            const float s = row / H == 2 ? 1.0f : 0.5f;
            gates (row, 0) = m.getInputWeight (0, row) * s;
            gates (row, 1) = m.getInputWeight (1, row) * s;
            for (int u = 0; u < H; ++u)
                gates (row, 2 + u) = m.getRecurrentWeight (u, row) * s;
            gates (row, cols - 1) = m.getBias (row) * s;
        }
        for (int u = 0; u < H; ++u)
            dense (u) = m.getDenseWeight (u);
        denseBias = m.getDenseBias();
        stepInput.setZero();
        stepInput.row (cols - 1).setOnes();
        cell.setZero();
    }

    void forward (const float* inL, const float* inR, float& yl, float& yr) noexcept
    {
        stepInput (0, 0) = inL[0];
        stepInput (1, 0) = inL[1];
        stepInput (0, 1) = inR[0];
        stepInput (1, 1) = inR[1];
        // Coefficient-based product: at this size the general matrix-matrix kernel's
        // blocking costs more than it saves.
        pre.noalias() = gates.lazyProduct (stepInput);
        pre.array() = pre.array().tanh();
        const auto i = 0.5f * pre.template middleRows<H> (0).array() + 0.5f;
        const auto f = 0.5f * pre.template middleRows<H> (H).array() + 0.5f;
        const auto g = pre.template middleRows<H> (2 * H).array();
        const auto o = 0.5f * pre.template middleRows<H> (3 * H).array() + 0.5f;
        cell.array() = f * cell.array() + i * g;
        auto hidden = stepInput.template middleRows<H> (2);
        hidden.array() = o * cell.array().tanh();
        yl = dense.dot (hidden.col (0)) + denseBias;
        yr = dense.dot (hidden.col (1)) + denseBias;
    }
};

template <int H>
void BM_LstmStepTwoChannelsOneProduct (benchmark::State& state)
{
    LstmModelT<H> ref;
    fillLstm (ref, 1);
    StereoLstm<H> stereo (ref);

    // The fused step must compute what two models compute.
    {
        LstmModelT<H> l (ref), r (ref);
        float yl = 0.0f, yr = 0.0f;
        for (int k = 0; k < 64; ++k)
        {
            const float inL[2] { 0.3f * std::sin (0.1f * (float) k), 0.4f }, inR[2] { 0.2f * std::cos (0.07f * (float) k), 0.4f };
            stereo.forward (inL, inR, yl, yr);
            if (std::abs (yl - l.forward (inL)) > 1e-4f || std::abs (yr - r.forward (inR)) > 1e-4f)
            {
                state.SkipWithError ("fused step differs from the model");
                return;
            }
        }
    }

    float xl = 0.1f, xr = -0.1f;
    for (auto _ : state)
    {
        const float inL[2] { xl, 0.5f }, inR[2] { xr, 0.5f };
        float yl, yr;
        stereo.forward (inL, inR, yl, yr);
        xl = 0.5f * yl + 0.01f;
        xr = 0.5f * yr - 0.01f;
        benchmark::DoNotOptimize (xl);
        benchmark::DoNotOptimize (xr);
    }
    state.SetItemsProcessed (state.iterations() * 2);
    reportFlops (state, 2 * lstmStepFlops<H>());
}

BENCHMARK_TEMPLATE (BM_LstmStepOneChannel, 32);
BENCHMARK_TEMPLATE (BM_LstmStepOneChannel, 64);
BENCHMARK_TEMPLATE (BM_LstmStepOneChannel, 96);
BENCHMARK_TEMPLATE (BM_LstmStepTwoChannelsSeparate, 32);
BENCHMARK_TEMPLATE (BM_LstmStepTwoChannelsSeparate, 64);
BENCHMARK_TEMPLATE (BM_LstmStepTwoChannelsSeparate, 96);
BENCHMARK_TEMPLATE (BM_LstmStepTwoChannelsOneProduct, 32);
BENCHMARK_TEMPLATE (BM_LstmStepTwoChannelsOneProduct, 64);
BENCHMARK_TEMPLATE (BM_LstmStepTwoChannelsOneProduct, 96);

//==============================================================================
// FiLM blocks: one channel through block and dense head, per run of frames.

template <int Ch, int L>
void BM_FilmBlock (benchmark::State& state)
{
    using Block = FiLMWaveNetConvBlock<Ch, 2, L>;
    const int n = static_cast<int> (state.range (0));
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

    Eigen::RowVectorXf denseW = Eigen::RowVectorXf::Constant (Ch, 0.1f);
    std::vector<float> input ((size_t) n), tmp ((size_t) n * Ch), pairs ((size_t) n * 2), out ((size_t) n);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = 0.3f * std::sin (0.05f * (float) i);

    for (auto _ : state)
    {
        filmForwardChannel (*block, tmp.data(), pairs.data(), out.data(), denseW, 0.0f, 1.0f, 0.5f, input.data(), n);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
    // Per frame: every layer's kernel-3 convolution, plus the input projection and dense head.
    double perFrame = 2.0 * (2 * Ch + Ch);
    for (int l = 0; l < L; ++l)
        perFrame += 2.0 * 3 * Block::inChannelsOf (l) * Ch;
    reportFlops (state, perFrame * n);
}
BENCHMARK_TEMPLATE (BM_FilmBlock, 8, 10)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK_TEMPLATE (BM_FilmBlock, 16, 10)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK_TEMPLATE (BM_FilmBlock, 24, 20)->Arg (64)->Arg (256)->Arg (1024);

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
