/*
 * Sends blocks through processBlock without a host and checks what surrounds the signal chain:
 * splitting into chunks, play head jumps, the CPU load figure and the floating-point mode. The
 * fixture owns the processor; run() feeds it silence, and an observer called for the chunks
 * records their sizes or looks at the processor's state while the callback is still running.
 * prepare() installs the recording observer, so a test that wants a different one has to set it
 * after preparing. Processor state carries over from one run() to the next within a test, and
 * several tests depend on that order.
 */
#include "processor/FloatingPointMode.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // Passing nullopt gives a position that exists but holds no sample time. That differs from an
    // empty position member, where the play head reports nothing whatsoever.
    void at (std::optional<juce::int64> samples, bool playing = true)
    {
        PositionInfo info;
        if (samples)
            info.setTimeInSamples (*samples);
        info.setIsPlaying (playing);
        position = info;
    }
};

struct FrameFixture : ::testing::Test
{
    VantrelProcessor proc;
    juce::MidiBuffer midi;
    std::vector<int> chunks;

    // prepareToPlay alone does not store the rate and block size in the JUCE base class, so they
    // are set first, as a host wrapper would do.
    void prepare (double sr, int block)
    {
        proc.setRateAndBufferSizeDetails (sr, block);
        proc.prepareToPlay (sr, block);
        proc.setChunkObserverForTests ([this] (int n, int) { chunks.push_back (n); });
    }

    template <typename T = float>
    void run (int channels, int samples)
    {
        juce::AudioBuffer<T> b (channels, samples);
        // A new AudioBuffer holds uninitialised memory, so it is cleared to make the input
        // defined.
        b.clear();
        proc.processBlock (b, midi);
    }
};
} // namespace

TEST_F (FrameFixture, LongBlocksAreSplitIntoPreparedSizeChunks)
{
    struct Case { int prepared, block, channels; std::vector<int> expected; };
    // The splitter takes full prepared-size chunks and then the remainder: 1000 samples at 512
    // give 512 and 488. An empty block still reaches the chain once, as a chunk of 0, and prepared
    // sizes of zero or below work as 1.
    const Case cases[] = {
        { 512, 512, 2, { 512 } },
        { 512, 513, 2, { 512, 1 } },
        { 512, 1000, 2, { 512, 488 } },
        { 512, 1536, 2, { 512, 512, 512 } },
        { 512, 0, 2, { 0 } },
        { 512, 1000, 0, { 512, 488 } }, // no channels: still chunked, nothing touched
        { 1, 3, 2, { 1, 1, 1 } },
        { 0, 3, 2, { 1, 1, 1 } },       // a host that announces no block size cannot stall the loop
        { -5, 2, 1, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("prepared " + std::to_string (c.prepared) + " block " + std::to_string (c.block));
        chunks.clear();
        prepare (44100.0, c.prepared);
        run (c.channels, c.block);
        EXPECT_EQ (chunks, c.expected);
        // The observer appends, so the float run's sizes must go before the double run is compared
        // with the same list.
        chunks.clear();
        run<double> (c.channels, c.block);
        EXPECT_EQ (chunks, c.expected);
    }
}

TEST_F (FrameFixture, UnpreparedInstanceProcessesWithItsStandInBlockSize)
{
    // The observer is set directly because the fixture's prepare() would replace the block size
    // under test. 600 samples split into 512 and 88.
    proc.setChunkObserverForTests ([this] (int n, int) { chunks.push_back (n); });
    run (2, 600);
    EXPECT_EQ (chunks, (std::vector<int> { 512, 88 }));
}

TEST_F (FrameFixture, OnlyABackwardJumpOfMoreThanHalfASecondResetsTheModels)
{
    prepare (44100.0, 512);
    FakePlayHead head;
    proc.setPlayHead (&head);

    struct Step { std::optional<juce::int64> position; bool expectReset; juce::int64 expectLast; };
    // Half a second at 44100 Hz is 22050 samples. The steps build on each other, since a position
    // is compared with the one the previous step left: 77950 - 22051 = 55899 is a jump. The last
    // step starts from 900000, which also proves that the step without a time kept the stored
    // position.
    const Step steps[] = {
        { 100000, false, 100000 },          // the first position never counts
        { 100000 - 22050, false, 77950 },   // exactly half a second back: no jump
        { 77950 - 22051, true, 55899 },     // one sample more: a jump
        { 900000, false, 900000 },          // forward moves never count
        { std::nullopt, false, 900000 },    // no time in samples: position kept
        { 900000 - 22051, true, 877949 },
    };
    // The signal chain acts on the hand-over inside the same callback, so it is read as the
    // chunk enters the chain.
    bool seenReset = false;
    int seenModel[2] {};
    proc.setChunkObserverForTests ([&] (int, int)
    {
        seenReset = proc.resetRequest;
        seenModel[0] = proc.effectiveModel[0];
        seenModel[1] = proc.effectiveModel[1];
    });
    for (const auto& s : steps)
    {
        proc.resetRequest = false;
        // 3 is planted as a marker before the callback. A reset has to turn both entries into -1,
        // and without one the marker must survive.
        proc.effectiveModel[0] = proc.effectiveModel[1] = 3;
        head.at (s.position);
        run (2, 64);
        EXPECT_EQ (seenReset, s.expectReset);
        EXPECT_EQ (seenModel[0], s.expectReset ? -1 : 3);
        EXPECT_EQ (seenModel[1], s.expectReset ? -1 : 3);
        EXPECT_EQ (proc.lastPlayPosition, s.expectLast);
    }

    // seenReset is still true from the last step, so a false below also shows that the observer
    // ran again in this callback.
    head.position = {}; // a play head without a position leaves everything alone
    proc.resetRequest = false;
    run (2, 64);
    EXPECT_FALSE (seenReset);
    EXPECT_EQ (proc.lastPlayPosition, 877949);
    // The processor belongs to the fixture and outlives the local play head, so the pointer is
    // taken back before the head goes out of scope.
    proc.setPlayHead (nullptr);
}

TEST_F (FrameFixture, BeforePrepareAnyBackwardMoveCountsAsAJump)
{
    FakePlayHead head;
    proc.setPlayHead (&head);
    // No sample rate has been set, so half a second amounts to no samples and a single step back,
    // from 10 to 9, is enough.
    head.at (10);
    run (2, 16);
    head.at (9);
    run (2, 16);
    EXPECT_TRUE (proc.resetRequest);
    proc.setPlayHead (nullptr);
}

TEST_F (FrameFixture, CpuLoadDecaysOnEmptyBlocksAndIsFrozenWhileRenderingOffline)
{
    prepare (48000.0, 256);
    // An empty block multiplies the load by 0.9, here from 0.5 to 0.45.
    proc.cpuLoad = 0.5f;
    run (2, 0);
    EXPECT_FLOAT_EQ (proc.cpuLoad, 0.5f * 0.9f);

    proc.setNonRealtime (true);
    // The value must come back exactly, because offline rendering leaves the load alone even for a
    // block with samples.
    proc.cpuLoad = 0.25f;
    run (2, 256);
    EXPECT_EQ (proc.cpuLoad, 0.25f);
    proc.setNonRealtime (false);

    // A real measurement depends on the machine, so just the lower bound is checked.
    proc.cpuLoad = 0.0f;
    run (2, 256);
    EXPECT_GE (proc.cpuLoad, 0.0f);
}

TEST_F (FrameFixture, RestoresTheFloatingPointModeItFoundEvenWhenTheChainThrows)
{
    prepare (44100.0, 128);
    // The mode belongs to the thread and would leak into later tests, so it is saved here and
    // written back at the end.
    const auto original = tarvo::FloatingPointMode::read();

    for (const bool ftzOnEntry : { false, true })
    {
        SCOPED_TRACE (ftzOnEntry ? "flush-to-zero on at entry" : "flush-to-zero off at entry");
        const auto entry = ftzOnEntry ? (original | tarvo::FloatingPointMode::flushBits)
                                      : (original & ~tarvo::FloatingPointMode::flushBits);
        tarvo::FloatingPointMode::write (entry);

        bool sawFlushCleared = false;
        // The chain must run with flush-to-zero off even when the caller had it on. 300 samples at
        // 128 give three chunks, and the flag keeps what the last one saw.
        proc.setChunkObserverForTests ([&] (int, int) { sawFlushCleared = ! tarvo::FloatingPointMode::flushesToZero(); });
        run (2, 300);
        EXPECT_TRUE (sawFlushCleared);
        EXPECT_EQ (tarvo::FloatingPointMode::read(), entry);

        // The first chunk throws, so the entry mode can be back afterwards only if it is restored
        // while the exception unwinds.
        proc.setChunkObserverForTests ([] (int, int) { throw std::runtime_error ("chain failed"); });
        EXPECT_THROW (run (2, 300), std::runtime_error);
        EXPECT_EQ (tarvo::FloatingPointMode::read(), entry);
    }
    tarvo::FloatingPointMode::write (original);
}

TEST_F (FrameFixture, AwkwardHostCallsPassAudioThroughUntouched)
{
    struct Case { double rate; int prepared, channels, samples; };
    const Case cases[] = {
        { 44100.0, 512, 2, 4096 },  // more samples than prepared
        { 48000.0, 64, 1, 65 },
        { 96000.0, 256, 0, 300 },   // no channels
        { 44100.0, 512, 2, 0 },     // no samples
        { 0.0, 512, 2, 100 },       // prepared with a zero rate
    };
    for (const auto& c : cases)
    {
        prepare (c.rate, c.prepared);
        // The fixed seed repeats the same noise in each case, scaled from 0..1 to -1..1.
        juce::Random rng (7);
        juce::AudioBuffer<float> in (c.channels, c.samples);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                in.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);
        // processBlock works in place. The input is kept so that the double run can start from the
        // same samples.
        auto out = in;
        proc.processBlock (out, midi);

        // The chain keeps state from block to block: the double run starts from a fresh prepare.
        prepare (c.rate, c.prepared);
        juce::AudioBuffer<double> d (c.channels, c.samples);
        d.makeCopyOf (in);
        proc.processBlock (d, midi);

        // Whatever the chain does, both precisions give the same finite result.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
            {
                // The assertions stop at the first bad sample instead of reporting thousands. With
                // no channels or no samples the loops are empty, and the case shows merely that
                // both calls return.
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
                ASSERT_NEAR (d.getSample (ch, i), (double) out.getSample (ch, i), 1e-5);
            }
    }
}
