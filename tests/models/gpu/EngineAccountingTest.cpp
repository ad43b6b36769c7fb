// The engine's bookkeeping: declined calls, warm-up and priming, completion and
// underrun counting, the delay after a stalled device, device loss, the
// statistics, and the audio-thread calls' freedom from allocation.
#include "EngineTestSupport.h"

#include "../../support/AllocationTrap.h"

#include <climits>
#include <cmath>
#include <limits>

namespace
{
using namespace tarvo;
using namespace tarvo::enginetest;
using tarvo::gputest::RandomModel;
using tarvo::gputest::testSignal;
using Block8 = FiLMWaveNetConvBlock<8, 2, 10>;

// Serves the fixture both as the largest block and as the asynchronous batch, so the output FIFO
// starts with 2 * 128 = 256 frames of silence and the expected delay is 256 frames.
constexpr int batch = 128;

// Gives each test a fresh asynchronous engine whose priming is still pending. Tests that need a
// running stream call warm first; those about the priming itself start without it.
struct AsyncEngine : testing::Test
{
    RandomModel<Block8> model { 21u };
    std::unique_ptr<FiLMWaveNetMetal> engine;
    TarvoMetalRuntime* rt = nullptr;

    void SetUp() override
    {
        rt = gputest::usableRuntime();
        // Skipping in SetUp also skips the test body, so the tests can use rt and engine without
        // checking them.
        if (rt == nullptr)
            GTEST_SKIP() << "no usable OpenCL device (a CPU device needs TARVO_GPU_ALLOW_CPU_DEVICE=1)";
        engine = makeEngine (model, batch, batch, false);
        ASSERT_NE (engine, nullptr);
    }

    // The warm-up the processor runs before the first block.
    void warm()
    {
        // A failed ASSERT here returns only from this helper: the test is marked as failed, but
        // its body carries on.
        const std::atomic<bool> stop { false };
        engine->warmUpGpu (stop, 0.0);
        ASSERT_FALSE (engine->isFailed());
        ASSERT_FALSE (engine->primingPending());
    }
};

//==============================================================================
TEST (EngineDecline, CallsTheEngineCannotTakeChangeNothingAndReportFalse)
{
    // Not loaded at all.
    {
        // Needs no device, so it stands before the skip and runs on any machine. The input array
        // doubles as the conditioning argument.
        FiLMWaveNetMetal e;
        float buf[4] {};
        const float* in[2] = { buf, buf };
        float* out[2] = { buf, buf };
        EXPECT_FALSE (e.process (in, out, in, 1, 4));
    }

    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<Block8> m (2u);
    auto engine = makeEngine (m, 64, 64);
    ASSERT_NE (engine, nullptr);

    // Each case breaks one limit of an engine prepared for 64 frames and two channels, the first
    // two by just one: 65 frames and 3 channels.
    const struct { const char* what; int nCh, nFrames; } cases[] = {
        { "more frames than prepared", 2, 65 }, { "more channels than prepared", 3, 16 },
        { "no frames", 2, 0 }, { "no channels", 0, 16 },
    };
    // The outputs start at 7, a marker that any write would disturb. Three channels of pointers
    // exist so that even the three-channel call passes valid memory.
    std::vector<float> in (256, 0.5f), cond (256, 0.5f), o0 (256, 7.0f), o1 (256, 7.0f), o2 (256, 7.0f);
    const float* ins[3] = { in.data(), in.data(), in.data() };
    const float* conds[3] = { cond.data(), cond.data(), cond.data() };
    float* outs[3] = { o0.data(), o1.data(), o2.data() };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (engine->process (ins, outs, conds, c.nCh, c.nFrames)) << c.what;
        EXPECT_EQ (engine->inFill, 0) << c.what;
        // Two batches of 64 frames of silence from the preparation, still untouched because a
        // declined call takes nothing out.
        EXPECT_EQ (engine->outFill, 128) << c.what;
        EXPECT_EQ (engine->underruns, 0) << c.what;
        EXPECT_EQ (engine->submitted.load(), engine->shared->completed.load()) << c.what;
    }
    for (auto* o : { &o0, &o1, &o2 })
        EXPECT_EQ (std::count (o->begin(), o->end(), 7.0f), 256) << "a declined call writes nothing";
}

TEST (EngineDecline, LoadAndPrepareRefuseUnusableGeometry)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<Block8> m (2u);
    TarvoWnGeom good;
    std::vector<float> weights;
    exportBlockWithDense (*m.block, m.denseW, m.denseB, good, weights);

    // Each entry damages one property of a geometry that is otherwise valid. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const struct { const char* what; void (*spoil) (TarvoWnGeom&, std::vector<float>&); } cases[] = {
        { "no layers", [] (TarvoWnGeom& g, std::vector<float>&) { g.layers = 0; } },
        { "no channels", [] (TarvoWnGeom& g, std::vector<float>&) { g.channels = 0; } },
        { "dilation list too short", [] (TarvoWnGeom& g, std::vector<float>&) { g.dilations.pop_back(); } },
        { "conv offsets too short", [] (TarvoWnGeom& g, std::vector<float>&) { g.convWOffsets.pop_back(); } },
        { "no weights", [] (TarvoWnGeom&, std::vector<float>& w) { w.clear(); } },
        { "weights shorter than the offsets", [] (TarvoWnGeom&, std::vector<float>& w) { w.resize (w.size() - 1); } },
        { "offset beyond the weights", [] (TarvoWnGeom& g, std::vector<float>&) { g.denseWOffset = 100000; } },
        { "kernel of 4 taps", [] (TarvoWnGeom& g, std::vector<float>&) { g.kernel = 4; } },
    };
    for (const auto& c : cases)
    {
        // Fresh copies for each case, so the damage does not add up and a refusal belongs to the
        // one property named.
        auto g = good;
        auto w = weights;
        c.spoil (g, w);
        FiLMWaveNetMetal e;
        EXPECT_FALSE (e.load (g, w)) << c.what;
        EXPECT_FALSE (e.ready) << c.what;
    }

    FiLMWaveNetMetal e;
    // The same data undamaged is accepted, which shows that the refusals above came from the
    // damage.
    ASSERT_TRUE (e.load (good, weights));
    EXPECT_FALSE (e.prepare (0, 2));
    EXPECT_FALSE (e.ready);
    EXPECT_FALSE (e.prepare (64, 3));
    // The two refused calls leave the loaded engine usable: valid sizes still succeed, and only
    // then does ready become true.
    EXPECT_TRUE (e.prepare (64, 2));
    EXPECT_TRUE (e.ready);
}

//==============================================================================
TEST_F (AsyncEngine, WarmUpOnItsOwnThreadPrimesSoTheAudioThreadDoesNot)
{
    EXPECT_TRUE (engine->primingPending());
    // Taken before the thread starts, so the difference below counts only the runs of the warm-up.
    const auto runsBefore = engine->gpuRunCount();
    std::atomic<bool> stop { false };
    std::thread warm ([&] { engine->warmUpGpu (stop, 0.05); });
    // The join orders everything the warm-up thread did before the reads that follow, and ends its
    // use of the local stop flag.
    warm.join();
    EXPECT_FALSE (engine->primingPending()) << "the warm-up thread ran the priming run";
    EXPECT_GE (engine->gpuRunCount(), runsBefore + 2u) << "warm-up runs and the priming run";
    EXPECT_GT (engine->gpuSeconds(), 0.0) << "device time from the profiling timestamps";

    // The stream after the warm-up is the CPU stream from rest: the priming replaced what
    // the warm-up runs had left in the histories by what silence leaves there (at the
    // conditioning 0 the warm-up runs with).
    engine->offline = true;
    const int total = 6 * batch;
    const auto x = testSignal (total, 5u);
    StreamDriver d (*engine);
    for (int pos = 0; pos < total; pos += batch)
        ASSERT_TRUE (d.feed (x.data() + pos, x.data() + pos, 0.4f, 0.4f, batch));
    // The CPU reference runs the same six blocks at knob 0.4, with its last argument giving the
    // conditioning 0 for the rest state, to match what the priming leaves behind.
    auto ref = cpuStream (model, x, std::vector<int> (6, batch), { 0.4f }, 0.0f);
    // Shifts the reference by the engine's delay of 256 frames. Of the 768 frames compared, the
    // first 256 must be silence and the remaining 512 the network's output.
    ref.insert (ref.begin(), 2 * batch, 0.0f);
    EXPECT_LT (maxDiff (d.out[0], ref, 0, (size_t) total), parityTolerance);
    EXPECT_LT (maxDiff (d.out[1], ref, 0, (size_t) total), parityTolerance);
}

TEST_F (AsyncEngine, WarmUpWithStopAlreadySetRunsNothingAndLeavesPrimingPending)
{
    // Set before the call, so the warm-up has to look at the flag before its first run. The
    // priming then stays pending and goes out with the first batch, as the next test shows.
    const std::atomic<bool> stop { true };
    const auto runs = engine->gpuRunCount();
    engine->warmUpGpu (stop);
    EXPECT_TRUE (engine->primingPending());
    EXPECT_EQ (engine->gpuRunCount(), runs);
    EXPECT_EQ (engine->shared->syncCompleted.load(), 0u);
}

TEST_F (AsyncEngine, PendingPrimingNeverMakesTheAudioThreadWaitForTheDevice)
{
    // Without a warm-up the priming is still pending; with the device held up, the first
    // blocks must come back from the output FIFO's silence without waiting for it.
    ASSERT_TRUE (engine->primingPending());
    QueueStall stall (*rt);
    // If the device were not really held up, the test would pass without proving anything.
    ASSERT_TRUE (stall.holding());
    engine->blockSeconds = 0.0001;

    std::vector<float> x (batch, 0.1f);
    StreamDriver d (*engine);
    // Two blocks of 128 use up exactly the 256 frames of silence, so neither underruns. The second
    // batch stays in the input FIFO because the first is still in flight, which leaves submitted
    // at 1.
    ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
    ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
    EXPECT_EQ (engine->timeouts, 0);
    EXPECT_FALSE (engine->isFailed());
    EXPECT_EQ (engine->submitted.load(), 1u) << "the priming went out with the first batch";
    EXPECT_EQ (engine->underruns, 0);
    for (float v : d.out[0])
        EXPECT_EQ (v, 0.0f);
    // The held batch can complete only after this, so the release has to come before the wait.
    stall.release();
    EXPECT_TRUE (waitFor ([&] { return engine->shared->completed.load() == 1u; }));
}

TEST_F (AsyncEngine, CompletionCountsFollowTheBatches)
{
    warm();
    engine->offline = true;
    const auto x = testSignal (10 * batch + 40, 6u);
    StreamDriver d (*engine);
    int fed = 0;
    // One round feeds 424 frames in blocks that do not line up with the batches, so the input FIFO
    // often holds a remainder. The loop's limit leaves room for the largest block, so no read
    // passes the end of x.
    const int sizes[] = { 40, batch, batch / 2, batch / 2, batch };
    for (int i = 0; fed + 128 <= (int) x.size(); ++i)
    {
        const int n = sizes[i % 5];
        ASSERT_TRUE (d.feed (x.data() + fed, x.data() + fed, 0.5f, 0.5f, n));
        fed += n;
        // frames are neither lost nor made up
        ASSERT_EQ ((int) engine->submitted.load() * batch + engine->inFill, fed);
        // The output starts with two batches, gains one with each batch collected and loses what
        // was delivered. After the first block of 40 frames nothing has been collected, so 256 -
        // 40 = 216 must remain.
        ASSERT_EQ (2 * batch + (int) engine->collected.load() * batch - (int) d.out[0].size(), engine->outFill);
        ASSERT_LE (engine->submitted.load() - engine->collected.load(), 1u) << "one batch in flight at most";
        // A batch may be collected only once the device has completed it, so this counter can
        // never run ahead.
        ASSERT_LE (engine->collected.load(), engine->shared->completed.load());
    }
    // The last batch may still be on the device when the feeding ends, hence a wait and not an
    // immediate comparison.
    EXPECT_TRUE (waitFor ([&] { return engine->shared->completed.load() == engine->submitted.load(); }));
    EXPECT_EQ (engine->underruns, 0);
    EXPECT_GT (engine->encodeSecondsSum.load(), 0.0);
}

//==============================================================================
TEST_F (AsyncEngine, UnderrunsAreCountedAndTheirLateFramesDropped)
{
    warm();
    // Created after the warm-up, which needs a device that answers.
    QueueStall stall (*rt);
    ASSERT_TRUE (stall.holding());
    engine->blockSeconds = 0.0001; // a late wait of 60 microseconds

    std::vector<float> x (batch, 0.0f);
    StreamDriver d (*engine);
    // These two blocks empty the 256 frames of silence, so the third is the first that has nothing
    // to deliver.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch)); // the FIFO's silence
    EXPECT_EQ (engine->underruns, 0);
    ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
    EXPECT_EQ (engine->underruns, 1);
    EXPECT_EQ (engine->outDebt, batch);
    // The fourth block owes another 128 frames while 128 older ones are settled from the input
    // backlog: 128 + 128 - 128 leaves the debt at 128.
    ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
    EXPECT_EQ (engine->underruns, 2);
    EXPECT_EQ (engine->outDebt, batch) << "the first block's debt was paid from the input backlog";

    stall.release();
    engine->offline = true;
    // With the device running again, the late frames are set against the debt and not played, so
    // the stream returns to its place and no further underrun is counted.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
    EXPECT_EQ (engine->underruns, 2);
    EXPECT_EQ (engine->outDebt, 0) << "the late frames were dropped";
}

// Index of the first frame from `from` on that differs from the frame before it.
int firstChange (const std::vector<float>& y, int from)
{
    // Starts at 1 at the earliest, because each frame is compared with the one before it. The
    // threshold ignores rounding noise in a steady output; -1 means that nothing moved.
    for (int i = std::max (from, 1); i < (int) y.size(); ++i)
        if (std::abs (y[(size_t) i] - y[(size_t) i - 1]) > 1.0e-6f)
            return i;
    return -1;
}

// Feeds silence until the engine's output has settled, then an impulse, and returns
// how many frames after the impulse the output first moved.
int delayAfterRecovery (FiLMWaveNetMetal& e, StreamDriver& d, int& fed)
{
    // The caller's fed must count every frame given to this driver so far, since input and output
    // positions are compared on one common time line. A declined feed returns -1, which no
    // expected delay can equal.
    std::vector<float> silence (batch, 0.0f);
    e.offline = true;
    // well beyond the network's look-back (2046 frames) after the frames dropped or owed,
    // so every history holds the steady response to silence
    for (int i = 0; i < 40; ++i)
    {
        if (! d.feed (silence.data(), silence.data(), 0.5f, 0.5f, batch))
            return -1;
        fed += batch;
    }

    std::vector<float> impulse (batch, 0.0f);
    impulse[5] = 0.8f;
    // Position in the whole input stream. In an undisturbed run it is 40 * 128 + 5 = 5125; the
    // output then moves at 5381, and the difference is the 256 frames expected.
    const int impulseAt = fed + 5;
    // Read before the impulse is fed, so the search begins in the settled part and ignores earlier
    // movement.
    const int probeFrom = (int) d.out[0].size();
    if (! d.feed (impulse.data(), impulse.data(), 0.5f, 0.5f, batch))
        return -1;
    fed += batch;
    // With the impulse block this gives 640 frames to search, well past the expected position 5 +
    // 256 = 261.
    for (int i = 0; i < 4; ++i)
    {
        if (! d.feed (silence.data(), silence.data(), 0.5f, 0.5f, batch))
            return -1;
        fed += batch;
    }
    const int moved = firstChange (d.out[0], probeFrom);

    return moved < 0 ? -3 : moved - impulseAt;
}

// Baseline for the two tests that follow: they disturb the stream first and must arrive at the
// same 256 frames.
TEST_F (AsyncEngine, DelayIsTwoBatchesUndisturbed)
{
    warm();
    StreamDriver d (*engine);
    int fed = 0;
    EXPECT_EQ (delayAfterRecovery (*engine, d, fed), 2 * batch);
}

TEST_F (AsyncEngine, UnderrunsDoNotLengthenTheDelay)
{
    warm();
    StreamDriver d (*engine);
    int fed = 0;
    {
        QueueStall stall (*rt);
        ASSERT_TRUE (stall.holding());
        engine->blockSeconds = 0.0001;
        std::vector<float> x (batch, 0.0f);
        // Two blocks are served from the silence and two underrun. Their frames are added to fed,
        // as the position of the impulse depends on it.
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
            fed += batch;
        }
        ASSERT_EQ (engine->underruns, 2);
    }
    EXPECT_EQ (delayAfterRecovery (*engine, d, fed), 2 * batch);
}

TEST_F (AsyncEngine, InputOverflowDoesNotShortenTheDelay)
{
    warm();
    // Owed frames are paid from the input backlog, so a full-size input FIFO does not
    // overflow behind a stalled device; a small one does.
    engine->limitInputFifoForTest (batch);
    StreamDriver d (*engine);
    int fed = 0;
    {
        QueueStall stall (*rt);
        ASSERT_TRUE (stall.holding());
        engine->blockSeconds = 0.0001;
        std::vector<float> x (batch, 0.0f);
        // Block 1 goes to the device and block 2 fills the limited FIFO, so from block 3 on there
        // is neither room for input nor output to deliver.
        for (int i = 0; i < 6; ++i)
        {
            ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));
            fed += batch;
        }
        // blocks 3 .. 6 each overflow the input and underrun the output
        EXPECT_EQ (engine->underruns, 8);
        EXPECT_GT (engine->outPad, 0) << "dropped input is owed to the output as silence";
    }
    // The limit has to go before the measurement, so that only the aftermath of the overflow can
    // alter the delay.
    engine->limitInputFifoForTest (INT_MAX);
    EXPECT_EQ (delayAfterRecovery (*engine, d, fed), 2 * batch);
}

//==============================================================================
struct FailureCase
{
    const char* name;
    // Passed on to makeEngine as the batch size; 0 selects the synchronous mode.
    int asyncFrames;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.name; }

class EngineDeviceLoss : public testing::TestWithParam<FailureCase> {};

TEST_P (EngineDeviceLoss, AFailedCommandMakesTheEngineDeclineEveryLaterCall)
{
    TARVO_SKIP_WITHOUT_DEVICE (rt);
    RandomModel<Block8> m (8u);
    auto engine = makeEngine (m, batch, GetParam().asyncFrames);
    ASSERT_NE (engine, nullptr);
    engine->offline = true;

    const auto x = testSignal (batch, 1u);
    StreamDriver d (*engine);
    // One good block comes first, so that the failure strikes an engine that was working.
    ASSERT_TRUE (d.feed (x.data(), x.data(), 0.5f, 0.5f, batch));

    engine->injectFailureForTest();
    // The failure arrives through the run's completion; the calls that see it decline.
    for (int i = 0; i < 4 && ! engine->isFailed(); ++i)
        d.feed (x.data(), x.data(), 0.5f, 0.5f, batch);
    // In asynchronous mode the failure may be reported after the last of the four feeds, hence the
    // wait.
    EXPECT_TRUE (waitFor ([&] { return engine->isFailed(); })) << "the failure was reported";
    EXPECT_EQ (engine->timeouts, 0) << "seen as a failure, not waited out";
    if (GetParam().asyncFrames == 0)
    {
        // The synchronous run fails inside the call that started it. That call declines, the loop
        // sees the failure and stops, and the count stays at one.
        EXPECT_EQ (d.declined, 1) << "the failed synchronous run's output is not delivered";
    }

    // Read after the failure has been seen, so equality below shows that the declined call itself
    // moves no counter, whatever the failing run did.
    const auto submittedBefore = engine->submitted.load();
    const auto underrunsBefore = engine->underruns;
    std::vector<float> o0 (batch, 7.0f), o1 (batch, 7.0f), c (batch, 0.5f);
    const float* in[2] = { x.data(), x.data() };
    const float* cond[2] = { c.data(), c.data() };
    float* out[2] = { o0.data(), o1.data() };
    EXPECT_FALSE (engine->process (in, out, cond, 2, batch));
    EXPECT_EQ (std::count (o0.begin(), o0.end(), 7.0f), batch);
    EXPECT_EQ (engine->submitted.load(), submittedBefore);
    EXPECT_EQ (engine->underruns, underrunsBefore);

    const auto runs = engine->gpuRunCount();
    std::atomic<bool> stop { false };
    engine->warmUpGpu (stop, 0.01);
    EXPECT_EQ (engine->gpuRunCount(), runs) << "no warm-up on a lost device";

    engine.reset(); // the destructor's drain is bounded and completes
}

INSTANTIATE_TEST_SUITE_P (Modes, EngineDeviceLoss,
    testing::Values (FailureCase { "synchronous", 0 }, FailureCase { "asynchronous", batch }),
    [] (const testing::TestParamInfo<FailureCase>& i) { return std::string (i.param.name); });

//==============================================================================
TEST (EngineStatistics, EncodeRatioIsClampedBeforeTheIntegerConversion)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The result is the ratio in millionths: 0.001 / 0.01 is 0.1, hence 100000. A 5 s drain in a
    // 0.1 ms block gives 5e10, far beyond an int, and converting such a value or a NaN is
    // undefined in C++. Too large therefore becomes INT_MAX, while NaN, a zero block and a
    // negative time become 0.
    const struct { double encode, block; int expected; } cases[] = {
        { 0.001, 0.01, 100000 },      // 10 % of the block
        { 0.02, 0.01, 2000000 },      // twice the block
        { 5.0, 0.0001, INT_MAX },     // a 5 s drain inside a tiny block
        { inf, 0.01, INT_MAX },
        { nan, 0.01, 0 },
        { 0.001, nan, 0 },
        { 0.001, 0.0, 0 },
        { -1.0, 0.01, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FiLMWaveNetMetal::encodeRatioMicros (c.encode, c.block), c.expected) << c.encode << " / " << c.block;
}

//==============================================================================
TEST_F (AsyncEngine, AudioThreadCallsDoNotAllocate)
{
    // Warm-up and priming belong to the warm-up thread; everything after is the audio
    // thread's: the pump, collection, submission, underruns and the late wait.
    std::atomic<bool> stop { false };
    engine->warmUpGpu (stop, 0.01);
    engine->offline = true;

    const auto x = testSignal (8 * batch, 2u);
    // All buffers are created before a trap is armed, so that only the engine's own allocations
    // can be counted.
    std::vector<float> c (batch, 0.5f), o0 (batch), o1 (batch);
    const float* cond[2] = { c.data(), c.data() };
    float* out[2] = { o0.data(), o1.data() };

    std::size_t allocations = 0;
    int delivered = 0;
    {
        tarvo::test::AllocationTrap trap;
        for (int i = 0; i < 8; ++i)
        {
            const float* in[2] = { x.data() + i * batch, x.data() + i * batch };
            // Full and half blocks alternate, so the calls do not always coincide with a complete
            // batch.
            delivered += engine->process (in, out, cond, 2, i % 2 == 0 ? batch : batch / 2) ? 1 : 0;
        }
        // Disarmed before the count is read and before the expectations, which may allocate
        // themselves.
        trap.disarm();
        allocations = trap.allocations();
    }
    EXPECT_EQ (allocations, 0u);
    ASSERT_EQ (delivered, 8);

    // Underruns and the overflow path with the device held up.
    QueueStall stall (*rt);
    // Back to real-time behaviour, where a held device leads to a short late wait and an underrun.
    engine->offline = false;
    engine->blockSeconds = 0.0001;
    {
        tarvo::test::AllocationTrap trap;
        for (int i = 0; i < 10; ++i)
        {
            const float* in[2] = { x.data(), x.data() };
            delivered += engine->process (in, out, cond, 2, batch) ? 1 : 0;
        }
        trap.disarm();
        allocations = trap.allocations();
    }
    EXPECT_EQ (allocations, 0u);
    // The total runs on from the first stage, 8 + 10: a call that underruns still returns true.
    // The allocation count, by contrast, is overwritten in each stage and has to be checked each
    // time.
    EXPECT_EQ (delivered, 18);
    EXPECT_GE (engine->underruns, 1);
    // The synchronous engine below waits for the device within its calls, so the queue must be
    // free again.
    stall.release();

    // A synchronous engine on the audio thread.
    auto sync = makeEngine (model, batch, 0);
    ASSERT_NE (sync, nullptr);
    {
        tarvo::test::AllocationTrap trap;
        for (int i = 0; i < 3; ++i)
        {
            const float* in[2] = { x.data(), x.data() };
            delivered += sync->process (in, out, cond, 2, batch) ? 1 : 0;
        }
        trap.disarm();
        allocations = trap.allocations();
    }
    EXPECT_EQ (allocations, 0u);
    // Three synchronous calls on top of the 18 before.
    EXPECT_EQ (delivered, 21);
}
} // namespace
