// The engine's output against the CPU block and dense head, synchronous and
// through the asynchronous pump, and the latency it reports.
#include "EngineTestSupport.h"

namespace
{
using namespace tarvo;
using namespace tarvo::enginetest;
using tarvo::gputest::RandomModel;
using tarvo::gputest::testSignal;

//==============================================================================
// Synchronous runs of changing lengths continue one stream: each run must read
// the history the previous one left, whatever its length.
template <typename Block>
void checkSyncParity (const std::vector<int>& runs, int maxFrames)
{
    // A failed ASSERT returns from this helper alone, so the calling test still goes on to its
    // next channel count.
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<Block> m (11u + (unsigned) Block::channels);
    // With zero async frames a run's output comes back from the same process call, so the
    // comparison below needs no offset.
    auto engine = makeEngine (m, maxFrames, 0);
    ASSERT_NE (engine, nullptr);
    ASSERT_EQ (engine->asyncFrames, 0);
    ASSERT_EQ (engine->latencyFrames(), 0);

    int total = 0;
    for (int r : runs)
        total += r;
    const auto x0 = testSignal (total, 1u), x1 = testSignal (total, 2u, 0.9f);
    // Lists of three and two values move the channels' conditioning out of step: run 3 uses 0.2
    // and 0.1. An engine that mixed up the channels' values would miss the reference.
    const std::vector<float> conds0 { 0.2f, 0.7f, 0.45f }, conds1 { 0.9f, 0.1f };

    StreamDriver d (*engine);
    int pos = 0;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        ASSERT_TRUE (d.feed (x0.data() + pos, x1.data() + pos, conds0[i % conds0.size()], conds1[i % conds1.size()], runs[i]))
            << "run " << i;
        pos += runs[i];
    }

    // cpuStream resets the block first, so one block can serve both channels in turn. It needs the
    // same runs and conditioning lists as the engine, because the conditioning changes at run
    // boundaries.
    const auto ref0 = cpuStream (m, x0, runs, conds0, 0.0f);
    const auto ref1 = cpuStream (m, x1, runs, conds1, 0.0f);
    EXPECT_LT (maxDiff (d.out[0], ref0, 0, (size_t) total), parityTolerance);
    EXPECT_LT (maxDiff (d.out[1], ref1, 0, (size_t) total), parityTolerance);
    EXPECT_FALSE (engine->isFailed());
}

TEST (EngineParity, SyncMatchesCpuForEverySizeWithRunsOfChangingLength)
{
    // runs shorter and longer than the dilations, a single frame, the full capacity
    const std::vector<int> runs { 64, 17, 1, 200, 256, 3, 128 };
    {
        SCOPED_TRACE ("8 channels");
        checkSyncParity<FiLMWaveNetConvBlock<8, 2, 10>> (runs, 256);
    }
    {
        SCOPED_TRACE ("16 channels");
        checkSyncParity<FiLMWaveNetConvBlock<16, 2, 10>> (runs, 256);
    }
    {
        // Twenty layers take the dilations from 1 to 512 twice.
        SCOPED_TRACE ("24 channels");
        checkSyncParity<FiLMWaveNetConvBlock<24, 2, 20>> (runs, 256);
    }
}

TEST (EngineParity, SyncRunsContinueHistoriesAcrossLengthChanges)
{
    // The runs alternate between two lengths so that every run starts where a run of the
    // other length ended; long enough that every layer's look-back crosses many runs.
    std::vector<int> runs;
    // Twelve runs of 96 and twelve of 13 make 1308 frames, more than the 1024 that the widest
    // layer looks back (two steps of dilation 512).
    for (int i = 0; i < 24; ++i)
        runs.push_back (i % 2 == 0 ? 96 : 13);
    checkSyncParity<FiLMWaveNetConvBlock<8, 2, 10>> (runs, 128);
}

//==============================================================================
struct AsyncCase
{
    // Becomes the test's suffix, so it may hold only characters googletest accepts in a name and
    // must differ between cases.
    const char* name;
    // asyncFrames is the requested batch; the engine may settle on a smaller one.
    int maxFrames, asyncFrames;
    std::vector<int> blocks; // repeated until the signal ends
};

// Found by googletest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo (const AsyncCase& c, std::ostream* os) { *os << c.name; }

class EngineAsyncParity : public testing::TestWithParam<AsyncCase> {};

TEST_P (EngineAsyncParity, OutputIsTheCpuStreamDelayedByTwoBatches)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    const auto& c = GetParam();
    RandomModel<FiLMWaveNetConvBlock<8, 2, 10>> m (5u);
    auto engine = makeEngine (m, c.maxFrames, c.asyncFrames);
    ASSERT_NE (engine, nullptr);
    // Read back from the engine because the request can be clamped: 1000 with a capacity of 128
    // gives 128.
    const int A = engine->asyncFrames;
    EXPECT_EQ (engine->latencyFrames(), 2 * A);
    engine->offline = true; // a slow device must not turn into underruns here

    const int total = 3000;
    const auto x0 = testSignal (total, 3u), x1 = testSignal (total, 4u, 0.5f);
    std::vector<int> runs;
    std::vector<float> conds;
    StreamDriver d (*engine);
    for (int pos = 0, i = 0; pos < total; ++i)
    {
        const int n = std::min (c.blocks[(size_t) i % c.blocks.size()], total - pos);
        // Cycles through 0.25, 0.5, 0.75, 0.375 and 0.625, so neighbouring blocks differ. Where a
        // batch gathers several blocks, each value must still act on the frames it came with.
        const float cond = 0.25f + 0.5f * (float) ((i * 7) % 5) / 4.0f;
        ASSERT_TRUE (d.feed (x0.data() + pos, x1.data() + pos, cond, cond, n)) << "block " << i;
        runs.push_back (n);
        conds.push_back (cond);
        pos += n;
    }
    // An underrun would break the constant delay, and maxDiff stops at the shorter vector, so both
    // are ruled out before the samples are compared.
    ASSERT_EQ (engine->underruns, 0);
    ASSERT_EQ ((int) d.out[0].size(), total);

    auto ref0 = cpuStream (m, x0, runs, conds, 0.0f), ref1 = cpuStream (m, x1, runs, conds, 0.0f);
    for (auto* r : { &ref0, &ref1 })
        r->insert (r->begin(), (size_t) (2 * A), 0.0f); // the FIFO starts with 2A frames of silence
    // The padded reference is 2A frames longer than the output, so the last 2A frames of the CPU
    // stream stay outside the comparison.
    EXPECT_LT (maxDiff (d.out[0], ref0, 0, (size_t) total), parityTolerance);
    EXPECT_LT (maxDiff (d.out[1], ref1, 0, (size_t) total), parityTolerance);
    // Each input frame is either in a submitted batch or still waiting in the input FIFO. With A =
    // 256, 3000 frames make 11 batches and leave 184 waiting.
    EXPECT_EQ (engine->submitted.load() * (unsigned) A + (unsigned) engine->inFill, (unsigned) total);
}

// The changing lengths add up to 421 frames per cycle, not a multiple of 128, so batch boundaries
// keep moving through the blocks.
INSTANTIATE_TEST_SUITE_P (Blocks, EngineAsyncParity,
    testing::Values (AsyncCase { "blocksOfOneBatch", 256, 256, { 256 } },
                     AsyncCase { "halfBatches", 256, 256, { 128 } },
                     AsyncCase { "changingLengths", 256, 128, { 100, 128, 7, 64, 121, 1 } },
                     AsyncCase { "batchClampedToCapacity", 128, 1000, { 128, 50 } }),
    [] (const testing::TestParamInfo<AsyncCase>& i) { return std::string (i.param.name); });

TEST (EngineParity, AsyncMatchesCpuOnAGeneratedModelFile)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    gputest::FileModel<FiLMWaveNetConvBlock<16, 2, 10>> file ("film_tube_R.json");
    ASSERT_TRUE (file.loaded);
    // makeEngine and cpuStream both take a RandomModel, so the file's block and head are moved
    // into one.
    RandomModel<FiLMWaveNetConvBlock<16, 2, 10>> m (1u); // carries the file's weights below
    m.block = std::move (file.block);
    m.denseW = file.denseW;
    m.denseB = file.denseB;

    const int A = 256;
    auto engine = makeEngine (m, A, A);
    ASSERT_NE (engine, nullptr);
    engine->offline = true;

    const int total = 2048;
    auto x = testSignal (total, 9u);
    for (auto& v : x)
        v /= file.norm; // the bridge hands the engine normalised samples
    StreamDriver d (*engine);
    // total has to be a multiple of A, since each pass reads A whole frames from x.
    for (int pos = 0; pos < total; pos += A)
        ASSERT_TRUE (d.feed (x.data() + pos, x.data() + pos, 0.6f, 0.6f, A));
    ASSERT_EQ (engine->underruns, 0);

    // Both channels got the same input and conditioning, so one reference serves for both.
    auto ref = cpuStream (m, x, std::vector<int> ((size_t) (total / A), A), { 0.6f }, 0.0f);
    ref.insert (ref.begin(), (size_t) (2 * A), 0.0f);
    EXPECT_LT (maxDiff (d.out[0], ref, 0, (size_t) total), parityTolerance);
    EXPECT_LT (maxDiff (d.out[1], ref, 0, (size_t) total), parityTolerance);
}

//==============================================================================
TEST (EngineLatency, IsTwoBatchesWhileReadyAndZeroOtherwise)
{
    // Placed before the device check because an engine that was never loaded needs no GPU.
    FiLMWaveNetMetal unloaded;
    EXPECT_EQ (unloaded.latencyFrames(), 0);
    unloaded.setAsyncFrames (256); // not ready: nothing happens
    EXPECT_EQ (unloaded.asyncFrames, 0);

    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<FiLMWaveNetConvBlock<8, 2, 10>> m (3u);
    auto engine = makeEngine (m, 512, 512);
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->latencyFrames(), 1024);

    // The requests go to one engine in turn, so each call must also discard the FIFO fill of the
    // previous size. Negative requests count as 0, and large ones are cut to the prepared 512
    // frames.
    const struct { int requested, frames; } cases[] = { { 300, 300 }, { 4096, 512 }, { 0, 0 }, { -5, 0 }, { 1, 1 } };
    for (const auto& c : cases)
    {
        engine->setAsyncFrames (c.requested);
        EXPECT_EQ (engine->asyncFrames, c.frames) << c.requested;
        EXPECT_EQ (engine->latencyFrames(), 2 * c.frames) << c.requested;
        EXPECT_EQ (engine->outFill, 2 * c.frames) << "the output FIFO starts with the latency in silence";
    }
}

TEST (EngineLatency, HybridRingTablesForBatchesOf256)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<FiLMWaveNetConvBlock<16, 2, 10>> m (3u);
    auto engine = makeEngine (m, 256, 256);
    ASSERT_NE (engine, nullptr);
    ASSERT_EQ (engine->ringSizes.size(), 10u);
    // The sizes equal the smallest power of two that holds a layer's look-back plus a batch. Layer
    // 7 fits exactly (2 * 128 + 256 = 512), layer 8 needs 768 and gets 1024, layer 9 needs 1280
    // and gets 2048.
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ (engine->ringSizes[(size_t) l], 512u) << l;
    EXPECT_EQ (engine->ringSizes[8], 1024u);
    EXPECT_EQ (engine->ringSizes[9], 2048u);
    // Input channels times ring length, summed over the layers: layer 0 has 2 inputs, the others
    // 16, which gives 107520.
    EXPECT_EQ (engine->ringTotal, 2u * 512 + 7u * 16 * 512 + 16u * 1024 + 16u * 2048);
}
} // namespace
