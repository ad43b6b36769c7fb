#include "KernelDispatchHarness.h"
#include "KernelTestFixtures.h"

#include "models/gpu/GpuWeightExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The kernels against the CPU block and its dense head. Both paths are single
// precision but sum in different orders (the CPU block multiplies tiled
// matrices, the kernels chain fused multiply-adds per output) and the CPU's
// tanh polynomial is not fused, so they agree to float rounding, not bit for
// bit. The rounding grows a little through the residual chain of 20 layers;
// parityTolerance (relative to the output's peak, at least 1) holds for every
// size with a wide margin while any indexing fault is off by orders more.

namespace
{
using namespace tarvo;
using namespace tarvo::gputest;

constexpr double parityTolerance = 2e-5;

// Runs of different lengths (a single frame among them) that wrap every ring
// at least once, including the 1024-frame look-back of the widest layers.
const std::vector<int> runLengths { 300, 1, 173, 300, 64, 299, 7, 256, 111, 300 };

struct ParityResult
{
    double worst = 0.0;  // largest |gpu - cpu|
    double peak = 0.0;   // largest |cpu|
    bool ran = false;
};

// Primes the kernels after some runs that leave junk in the rings, then feeds
// both paths the same runs (conditioning constant within a run, changing
// between runs) on two audio channels with different signals.
template <typename Block>
ParityResult compareStreams (TarvoMetalRuntime& rt, Block& left, Block& right, const Eigen::RowVectorXf& denseW,
                             float denseB, float norm, const std::vector<int>& lengths)
{
    ParityResult r;
    TarvoWnGeom geom;
    std::vector<float> weights;
    exportBlockWithDense (left, denseW, denseB, geom, weights);

    const int maxFrames = *std::max_element (lengths.begin(), lengths.end());
    KernelDispatchHarness gpu (rt, geom, weights, maxFrames, 2);
    if (! gpu.isReady())
        return r;

    // Both paths start from rest at the first run's conditioning: the CPU block by its
    // reset, the kernels by a priming run, which also clears the junk left before it.
    const float firstCond = 0.1f;
    Block* blocks[2] = { &left, &right };
    for (auto* b : blocks)
    {
        b->prepare (maxFrames);
        b->setFiLM (firstCond);
        b->reset();
    }
    {
        const auto junk = testSignal (maxFrames, 99u, 3.0f);
        const std::vector<float> primeCond ((size_t) maxFrames, firstCond);
        std::vector<float> sink ((size_t) maxFrames * 2);
        const std::vector<const float*> junkIn { junk.data(), junk.data() };
        const std::vector<float*> sinkOut { sink.data(), sink.data() + maxFrames };
        if (! gpu.run (junkIn, junkIn, sinkOut, maxFrames, false) || ! gpu.run (junkIn, junkIn, sinkOut, 5, false)
            || ! gpu.run (junkIn, { primeCond.data(), primeCond.data() }, sinkOut, maxFrames, true))
            return r;
    }

    constexpr int Ch = Block::channels;
    std::vector<float> tmp ((size_t) maxFrames * Ch), pairs ((size_t) maxFrames * 2), cpuOut ((size_t) maxFrames);
    const float invNorm = 1.0f / norm;

    for (size_t run = 0; run < lengths.size(); ++run)
    {
        const int n = lengths[run];
        const float cond = 0.1f + 0.08f * (float) run;
        std::vector<float> signal[2], scaled[2], condition[2], out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            signal[ch] = testSignal (n, 1000u + (unsigned) (run * 2 + (size_t) ch), ch == 0 ? 0.7f : 0.4f);
            scaled[ch].resize ((size_t) n);
            for (int t = 0; t < n; ++t)
                scaled[ch][(size_t) t] = signal[ch][(size_t) t] * invNorm; // the CPU side's normalisation
            condition[ch].assign ((size_t) n, cond);
            out[ch].assign ((size_t) n, 0.0f);
        }

        if (! gpu.run ({ scaled[0].data(), scaled[1].data() }, { condition[0].data(), condition[1].data() },
                       { out[0].data(), out[1].data() }, n, false))
            return r;

        for (int ch = 0; ch < 2; ++ch)
        {
            blocks[ch]->setFiLM (cond);
            filmForwardChannel (*blocks[ch], tmp.data(), pairs.data(), cpuOut.data(), denseW, denseB, norm, cond,
                                signal[ch].data(), n);
            for (int t = 0; t < n; ++t)
            {
                const double ref = cpuOut[(size_t) t];
                r.peak = std::max (r.peak, std::abs (ref));
                r.worst = std::max (r.worst, std::abs ((double) out[ch][(size_t) t] - ref));
            }
        }
    }
    r.ran = true;
    return r;
}

template <typename Block>
class GpuKernelParity : public ::testing::Test
{
};

using BlockTypes = ::testing::Types<FiLMWaveNetConvBlock<8, 2, 10>, FiLMWaveNetConvBlock<16, 2, 10>, FiLMWaveNetConvBlock<24, 2, 20>>;
TYPED_TEST_SUITE (GpuKernelParity, BlockTypes);

TYPED_TEST (GpuKernelParity, RandomWeightsOverRunsOfDifferentLengths)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<TypeParam> left (41u);
    TypeParam right = *left.block; // same weights, its own history

    const auto r = compareStreams (*rt, *left.block, right, left.denseW, left.denseB, 1.0f, runLengths);
    ASSERT_TRUE (r.ran) << "a kernel run failed";
    ::testing::Test::RecordProperty ("worstError", (::testing::Message() << r.worst << " of peak " << r.peak).GetString());
    EXPECT_GT (r.peak, 0.5); // the fixture drives the network well away from zero
    EXPECT_LT (r.worst, parityTolerance * std::max (1.0, r.peak)) << "peak " << r.peak;
}

TYPED_TEST (GpuKernelParity, GeneratedModelFile)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    constexpr int Ch = TypeParam::channels;
    const std::string file = Ch == 8 ? "film_tube_R_10L8ch.json" : Ch == 16 ? "film_trans_A.json" : "film_tube_R_plus.json";
    FileModel<TypeParam> left (file);
    ASSERT_TRUE (left.loaded) << file;
    TypeParam right = *left.block;

    const auto r = compareStreams (*rt, *left.block, right, left.denseW, left.denseB, left.norm, runLengths);
    ASSERT_TRUE (r.ran) << "a kernel run failed";
    ::testing::Test::RecordProperty ("worstError", (::testing::Message() << r.worst << " of peak " << r.peak).GetString());
    EXPECT_GT (r.peak, 0.01);
    EXPECT_LT (r.worst, parityTolerance * std::max (1.0, r.peak)) << file << ": peak " << r.peak;
}

// A block whose layer 0 puts a chosen value z into the activation of each
// channel, and whose other layers contribute nothing: the skip sum is then
// the activation of z itself.
TEST (GpuKernelActivation, PassThroughBelowThresholdAndClampAbove)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    using Block = FiLMWaveNetConvBlock<8, 2, 10>;
    const float z[8] = { 0.0003f, -0.00039f, 0.0005f, 0.9f, 7.905311f, 8.0f, 100.0f, -50.0f };

    auto block = std::make_unique<Block>();
    for (int c = 0; c < 8; ++c)
    {
        block->setConvBias (0, c, z[c]);
        block->setFiLMGenerator (c, 0.0f, 1.0f);  // gamma 1, beta 0 on layer 0
    }
    Eigen::RowVectorXf dense = Eigen::RowVectorXf::Zero (8);
    TarvoWnGeom geom;
    std::vector<float> weights;
    exportBlockWithDense (*block, dense, 0.0f, geom, weights);

    KernelDispatchHarness gpu (*rt, geom, weights, 4, 1);
    ASSERT_TRUE (gpu.isReady());
    const float in[4] = { 0.5f, -0.25f, 0.0f, 1.0f }, cond[4] = { 0.3f, 0.3f, 0.3f, 0.3f };
    float out[4] = {};
    ASSERT_TRUE (gpu.run ({ in }, { cond }, { out }, 4, true));
    ASSERT_TRUE (gpu.run ({ in }, { cond }, { out }, 4, false));
    const auto skip = gpu.skipSums (4, 1);
    ASSERT_EQ (skip.size(), 32u);

    // The CPU block of the same weights.
    block->prepare (4);
    block->reset();
    block->setFiLM (0.3f);
    float frames[8], cpu[32];
    for (int t = 0; t < 4; ++t)
    {
        frames[2 * t] = in[t];
        frames[2 * t + 1] = 0.3f;
    }
    block->forward (frames, cpu, 4);

    for (int t = 0; t < 4; ++t)
    {
        const float* a = &skip[(size_t) t * 8];
        EXPECT_EQ (a[0], z[0]);
        EXPECT_EQ (a[1], z[1]);
        EXPECT_NE (a[2], z[2]);                       // above the threshold the polynomial applies
        EXPECT_NEAR (a[2], std::tanh (z[2]), 1e-6);
        EXPECT_NEAR (a[3], std::tanh (0.9f), 1e-6);
        EXPECT_EQ (a[5], a[4]);                       // beyond the clamp: the clamp's value
        EXPECT_EQ (a[6], a[4]);
        EXPECT_NEAR (a[4], 1.0f, 1e-6);
        EXPECT_NEAR (a[7], -1.0f, 1e-6);
        for (int c = 0; c < 8; ++c)
            EXPECT_NEAR (a[c], cpu[t * 8 + c], 5e-7) << "channel " << c;
    }
}

// A run over one audio channel leaves the other channel's rings alone, a
// priming run included.
TEST (GpuKernelRings, SingleChannelRunsLeaveTheSecondChannelsRingsAlone)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<FiLMWaveNetConvBlock<8, 2, 10>> m (5u);
    TarvoWnGeom geom;
    std::vector<float> weights;
    exportBlockWithDense (*m.block, m.denseW, m.denseB, geom, weights);

    constexpr int n = 64;
    KernelDispatchHarness gpu (*rt, geom, weights, n, 2);
    ASSERT_TRUE (gpu.isReady());
    const auto a = testSignal (n, 1u), b = testSignal (n, 2u);
    const std::vector<float> cond (n, 0.5f);
    std::vector<float> o0 (n), o1 (n);

    ASSERT_TRUE (gpu.run ({ a.data(), b.data() }, { cond.data(), cond.data() }, { o0.data(), o1.data() }, n, true));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (gpu.run ({ a.data(), b.data() }, { cond.data(), cond.data() }, { o0.data(), o1.data() }, n, false));

    const auto before = gpu.ringArea (1);
    ASSERT_FALSE (before.empty());
    EXPECT_TRUE (std::any_of (before.begin(), before.end(), [] (float v) { return v != 0.0f; }));

    ASSERT_TRUE (gpu.run ({ b.data() }, { cond.data() }, { o0.data() }, n, false));
    EXPECT_EQ (gpu.ringArea (1), before);
    ASSERT_TRUE (gpu.run ({ b.data() }, { cond.data() }, { o0.data() }, n, true));
    EXPECT_EQ (gpu.ringArea (1), before);

    // ... while the priming run did reset channel 0's rings: to what a run of silence
    // leaves in them, whatever came before.
    const auto primed = gpu.ringArea (0);
    const std::vector<float> silence (n, 0.0f);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (gpu.run ({ silence.data() }, { cond.data() }, { o0.data() }, n, i == 0));
    const auto settled = gpu.ringArea (0);
    ASSERT_EQ (primed.size(), settled.size());
    for (size_t i = 0; i < primed.size(); ++i)
        EXPECT_NEAR (primed[i], settled[i], 1e-5f) << i;
}
} // namespace
