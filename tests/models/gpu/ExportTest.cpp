/*
 * Checks how a CPU block and its dense head are flattened into one float array plus a record of
 * offsets, the form the GPU kernels read. Each test builds random models, runs the export and
 * compares the array or the record with values worked out by hand, with the block's own weights or
 * with a second export. The record and array are outputs that callers may pass in again, so the
 * later tests also cover what a repeated export overwrites and keeps.
 */
#include "KernelTestFixtures.h"

#include "models/gpu/GpuWeightExport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarvo;
using tarvo::gputest::RandomModel;

// Hand-computed layout of one model size. The cases fill it by position, so the order of the
// fields must match the tables below.
struct ExpectedLayout
{
    int channels, layers;
    std::vector<uint32_t> firstConvW;  // leading entries of convWOffsets
    std::vector<uint32_t> firstConvB;  // leading entries of convBOffsets
    uint32_t lastConvW, lastConvB;
    // These sections follow the last layer's biases in this order, each starting where the one
    // before it ends.
    uint32_t filmW, filmB, resW, resB, denseW, denseB;
    size_t total;
};

template <typename Block>
void checkLayout (const ExpectedLayout& e)
{
    // The seed has no influence here, since only sizes and offsets are checked and not the weights
    // themselves.
    RandomModel<Block> m (7u);
    TarvoWnGeom g;
    std::vector<float> w;
    exportBlockWithDense (*m.block, m.denseW, m.denseB, g, w);

    SCOPED_TRACE (testing::Message() << e.channels << " channels, " << e.layers << " layers");
    EXPECT_EQ (g.layers, e.layers);
    EXPECT_EQ (g.channels, e.channels);
    EXPECT_EQ (g.inputs, 2);
    EXPECT_EQ (g.kernel, 3);
    // The sizes are asserted before the loops index these arrays; a short one would otherwise be
    // read past its end.
    ASSERT_EQ (g.dilations.size(), (size_t) e.layers);
    ASSERT_EQ (g.inChannels.size(), (size_t) e.layers);
    ASSERT_EQ (g.convWOffsets.size(), (size_t) e.layers);
    ASSERT_EQ (g.convBOffsets.size(), (size_t) e.layers);
    for (int l = 0; l < e.layers; ++l)
    {
        // The dilation starts again at 1 every ten layers, so in the 20-layer model layer 10 has 1
        // and layer 19 has 512.
        EXPECT_EQ (g.dilations[(size_t) l], 1u << (l % 10)) << "layer " << l;
        // Layer 0 takes the block's two inputs, later layers the full channel count, which makes
        // the first weight section smaller than the rest.
        EXPECT_EQ (g.inChannels[(size_t) l], l == 0 ? 2u : (uint32_t) e.channels) << "layer " << l;
    }
    for (size_t i = 0; i < e.firstConvW.size(); ++i)
        EXPECT_EQ (g.convWOffsets[i], e.firstConvW[i]) << "layer " << i;
    for (size_t i = 0; i < e.firstConvB.size(); ++i)
        EXPECT_EQ (g.convBOffsets[i], e.firstConvB[i]) << "layer " << i;
    EXPECT_EQ (g.convWOffsets.back(), e.lastConvW);
    EXPECT_EQ (g.convBOffsets.back(), e.lastConvB);
    EXPECT_EQ (g.filmWOffset, e.filmW);
    EXPECT_EQ (g.filmBOffset, e.filmB);
    EXPECT_EQ (g.resWOffset, e.resW);
    EXPECT_EQ (g.resBOffset, e.resB);
    EXPECT_EQ (g.denseWOffset, e.denseW);
    EXPECT_EQ (g.denseBOffset, e.denseB);
    EXPECT_EQ (w.size(), e.total);
    EXPECT_EQ (g.normFactor, 1.0f);
    EXPECT_EQ (g.normFactorInv, 1.0f);
    EXPECT_EQ (g.outputGain, 1.0f);
}

TEST (GpuWeightExport, OffsetsOfTheThreeSizes)
{
    // For 8 channels, layer 0 holds 2 * 8 * 3 = 48 weights and 8 biases, so layer 1 starts at 56.
    // Each later layer takes 192 + 8 = 200, which puts layer 9 at 56 + 8 * 200 = 1656. From 1856
    // on come 160 FiLM weights, 160 FiLM biases, 16 residual weights, 8 residual biases, 8 dense
    // weights and one dense bias, 2209 in all.
    const ExpectedLayout sizes[] = {
        { 8, 10, { 0, 56, 256 }, { 48, 248, 448 }, 1656, 1848, 1856, 2016, 2176, 2192, 2200, 2208, 2209 },
        { 16, 10, { 0, 112, 896 }, { 96, 880, 1664 }, 6384, 7152, 7168, 7488, 7808, 7840, 7856, 7872, 7873 },
        { 24, 20, { 0, 168, 1920 }, { 144, 1896, 3648 }, 31704, 33432, 33456, 34416, 35376, 35424, 35448, 35472, 35473 },
    };
    checkLayout<FiLMWaveNetConvBlock<8, 2, 10>> (sizes[0]);
    checkLayout<FiLMWaveNetConvBlock<16, 2, 10>> (sizes[1]);
    checkLayout<FiLMWaveNetConvBlock<24, 2, 20>> (sizes[2]);
}

// Every weight lands where the kernels look for it. The convolution weights are
// set through the model files' indexing ([out][in][tap], tap 2 = current frame).
TEST (GpuWeightExport, EveryWeightSitsWhereTheKernelsReadIt)
{
    using Block = FiLMWaveNetConvBlock<8, 2, 10>;
    constexpr int Ch = 8, L = 10;
    RandomModel<Block> m (3u);

    // Distinct values per position, so a swapped index cannot pass.
    float next = 1.0f;
    // Counts up in whole numbers from 2 to 1777, which a float holds exactly, so the values can be
    // compared with EXPECT_EQ.
    const auto fresh = [&next] { next += 1.0f; return next; };
    std::vector<std::vector<float>> conv (L);
    for (int l = 0; l < L; ++l)
        for (int o = 0; o < Ch; ++o)
            for (int i = 0; i < Block::inChannelsOf (l); ++i)
                for (int tap = 0; tap < 3; ++tap)
                {
                    // Pushed in the order output, input, tap; the lookup (o * k + i) * 3 + tap
                    // further down relies on this nesting.
                    conv[(size_t) l].push_back (fresh());
                    ASSERT_TRUE (m.block->setConvWeight (l, o, i, tap, conv[(size_t) l].back()));
                }

    TarvoWnGeom g;
    std::vector<float> w;
    exportBlockWithDense (*m.block, m.denseW, m.denseB, g, w);

    for (int l = 0; l < L; ++l)
    {
        const int k = Block::inChannelsOf (l);
        for (int o = 0; o < Ch; ++o)
        {
            for (int i = 0; i < k; ++i)
                for (int tap = 0; tap < 3; ++tap)
                {
                    // kernel tap j reaches j dilations back; file tap 2 is the current frame
                    const int j = 2 - tap;
                    // The export turns the order around: the tap is outermost and the output
                    // channel innermost. For output 5, input 7 and tap 2 with k = 8, the source
                    // index is (5 * 8 + 7) * 3 + 2 = 143 and the target is (0 * 8 + 7) * 8 + 5 =
                    // 61 past the layer's offset.
                    const float expected = conv[(size_t) l][(size_t) ((o * k + i) * 3 + tap)];
                    EXPECT_EQ (w[g.convWOffsets[(size_t) l] + (size_t) ((j * k + i) * Ch + o)], expected);
                }
            EXPECT_EQ (w[g.convBOffsets[(size_t) l] + (size_t) o], m.block->convBiases[(size_t) l][o]);
        }
    }
    // FiLM has two values per layer and channel, 160 here, and keeps the block's own order.
    for (int i = 0; i < 2 * L * Ch; ++i)
    {
        EXPECT_EQ (w[g.filmWOffset + (size_t) i], m.block->filmWeight[i]);
        EXPECT_EQ (w[g.filmBOffset + (size_t) i], m.block->filmBias[i]);
    }
    for (int o = 0; o < Ch; ++o)
    {
        EXPECT_EQ (w[g.resWOffset + (size_t) o], m.block->resWeight (0, o));
        // The residual weights are stored one row after the other, so row 1 starts Ch entries
        // after row 0.
        EXPECT_EQ (w[g.resWOffset + (size_t) (Ch + o)], m.block->resWeight (1, o));
        EXPECT_EQ (w[g.resBOffset + (size_t) o], m.block->resBias[o]);
        EXPECT_EQ (w[g.denseWOffset + (size_t) o], m.denseW[o]);
    }
    EXPECT_EQ (w[g.denseBOffset], m.denseB);
}

TEST (GpuWeightExport, CurrentFrameTapIsTheFirstRowBlock)
{
    using Block = FiLMWaveNetConvBlock<8, 2, 10>;
    RandomModel<Block> m (5u);
    // Both values are exact in binary, so they survive the export unchanged and can be compared
    // for equality.
    ASSERT_TRUE (m.block->setConvWeight (3, 5, 7, 2, 123.5f)); // layer 3, out 5, in 7, current frame
    ASSERT_TRUE (m.block->setConvWeight (3, 5, 7, 0, -77.25f)); // two dilations back

    TarvoWnGeom g;
    std::vector<float> w;
    exportBlockWithDense (*m.block, m.denseW, m.denseB, g, w);
    const size_t k = 8, Ch = 8;
    // The positions are written out by hand instead of through 2 - tap, which pins the tap
    // reversal independently. Layer 3 starts at 456, so the two values sit at 517 and 645.
    EXPECT_EQ (w[g.convWOffsets[3] + (0 * k + 7) * Ch + 5], 123.5f);
    EXPECT_EQ (w[g.convWOffsets[3] + (2 * k + 7) * Ch + 5], -77.25f);
}

// The head kernel reads Ch dense weights whatever the head holds; the export
// gives it what the CPU head uses (the first Ch weights, missing ones as 0)
// instead of letting it read the bias and beyond.
TEST (GpuWeightExport, DenseHeadOfAnotherLengthStillFillsChannelsWeights)
{
    using Block = FiLMWaveNetConvBlock<8, 2, 10>;
    RandomModel<Block> m (9u);
    // Full array length for 8 channels; the head's own length must not change it.
    const size_t standard = 2209;

    struct Case
    {
        const char* what;
        std::vector<float> head;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "empty head", {}, std::vector<float> (8, 0.0f) },
        { "short head", { 1, 2, 3 }, { 1, 2, 3, 0, 0, 0, 0, 0 } },
        { "long head", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    };
    for (const auto& c : cases)
    {
        // The map only views the case's numbers; assigning it to a row vector copies them, and an
        // empty head gives a vector of length 0.
        const Eigen::RowVectorXf head = Eigen::Map<const Eigen::RowVectorXf> (c.head.data(), (Eigen::Index) c.head.size());
        TarvoWnGeom g;
        std::vector<float> w;
        exportBlockWithDense (*m.block, head, 0.5f, g, w);
        ASSERT_EQ (w.size(), standard) << c.what;
        EXPECT_EQ (g.denseBOffset, g.denseWOffset + 8) << c.what;
        // The slice covers exactly the eight dense weights, 2200 up to but not including 2208, so
        // the short head must show five zeros after its 3.
        EXPECT_EQ (std::vector<float> (w.begin() + g.denseWOffset, w.begin() + g.denseBOffset), c.expected) << c.what;
        EXPECT_EQ (w.back(), 0.5f) << c.what;
    }
}

// The engine build exports the tube block and then the transformer block into
// the same record and array.
TEST (GpuWeightExport, SecondExportLeavesNoTraceOfTheFirst)
{
    RandomModel<FiLMWaveNetConvBlock<24, 2, 20>> big (11u);
    RandomModel<FiLMWaveNetConvBlock<8, 2, 10>> small (12u);

    // A first export into an empty record and array serves as the reference.
    TarvoWnGeom fresh;
    std::vector<float> freshWeights;
    exportBlockWithDense (*small.block, small.denseW, small.denseB, fresh, freshWeights);

    TarvoWnGeom g;
    std::vector<float> w;
    // The larger model goes first so that stale data would show: its array has 35473 entries
    // against 2209, and its per-layer lists have 20 entries against 10.
    exportBlockWithDense (*big.block, big.denseW, big.denseB, g, w);
    g.normFactor = 3.0f; // as if something had touched the record in between
    g.normFactorInv = 0.25f;
    g.outputGain = 2.0f;
    exportBlockWithDense (*small.block, small.denseW, small.denseB, g, w);

    EXPECT_EQ (g.layers, fresh.layers);
    EXPECT_EQ (g.channels, fresh.channels);
    EXPECT_EQ (g.inputs, fresh.inputs);
    EXPECT_EQ (g.kernel, fresh.kernel);
    EXPECT_EQ (g.dilations, fresh.dilations);
    EXPECT_EQ (g.inChannels, fresh.inChannels);
    EXPECT_EQ (g.convWOffsets, fresh.convWOffsets);
    EXPECT_EQ (g.convBOffsets, fresh.convBOffsets);
    EXPECT_EQ (g.filmWOffset, fresh.filmWOffset);
    EXPECT_EQ (g.filmBOffset, fresh.filmBOffset);
    EXPECT_EQ (g.resWOffset, fresh.resWOffset);
    EXPECT_EQ (g.resBOffset, fresh.resBOffset);
    EXPECT_EQ (g.denseWOffset, fresh.denseWOffset);
    EXPECT_EQ (g.denseBOffset, fresh.denseBOffset);
    EXPECT_EQ (g.normFactor, 1.0f);
    EXPECT_EQ (g.normFactorInv, 1.0f);
    EXPECT_EQ (g.outputGain, 1.0f);
    // Vector equality includes the length, so a tail left over from the larger model would fail
    // here.
    EXPECT_EQ (w, freshWeights);
}

TEST (GpuWeightExport, SecondExportOfTheSameSizeReusesTheArray)
{
    RandomModel<FiLMWaveNetConvBlock<16, 2, 10>> tube (21u), trans (22u);
    TarvoWnGeom g;
    std::vector<float> w;
    exportBlockWithDense (*tube.block, tube.denseW, tube.denseB, g, w);
    // Taken after the first export, which has to allocate because w starts empty.
    const float* storage = w.data();
    exportBlockWithDense (*trans.block, trans.denseW, trans.denseB, g, w);
    EXPECT_EQ (w.data(), storage);
    // The unchanged pointer alone would also hold if nothing had been written; the second model's
    // bias shows that the contents were replaced.
    EXPECT_EQ (w[g.denseBOffset], trans.denseB);
}
} // namespace
