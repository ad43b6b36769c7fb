/*
 * Drives whole processors through their callback to check timing, sample values and memory use at
 * oversampling orders 0 to 2. The signal tests join the output of consecutive blocks and compare
 * it with the input shifted by the reported latency, or compare the float path with the double
 * path. The allocation tests arm a trap just around processBlock, with parameters changed between
 * blocks. The noise is a pure function of the sample index, so expected samples are recomputed
 * rather than stored.
 */
#include "ChainTestSupport.h"
#include "support/AllocationTrap.h"

using namespace tarvo::test;

namespace
{
double noise (long i)
{
    // Deterministic full-band test signal.
    auto x = static_cast<std::uint32_t> (i) * 2654435761u;
    // The shifts fold high bits into the low ones, because just the low 16 bits make the sample.
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // Maps 0 to -0.8 and 65535 to just under 0.8, so the signal stays below full scale.
    return (static_cast<double> (x & 0xFFFFu) / 32768.0 - 1.0) * 0.8;
}

// A failed ASSERT leaves only this helper, so the caller still goes on to the next order and
// sample type.
template <typename T>
void expectDelayedCopy (int order, int block)
{
    SCOPED_TRACE ("order " + std::to_string (order) + " block " + std::to_string (block)
                  + (std::is_same_v<T, float> ? " float" : " double"));
    Chain ch;
    ch.neutral();
    ch.prepare (48000.0, block, order);
    const int latency = ch.proc.getLatencySamples();
    // Orders 1 and 2 are expected to report the same latency, the larger of the two, while order 0
    // reports none.
    EXPECT_EQ (latency, expectedReportedLatency (order, block));

    long pos = 0;
    std::vector<T> left, right;
    for (int k = 0; k < 8; ++k)
    {
        auto out = ch.runSignal<T> (noise, pos, block + (k % 3 == 2 ? 7 : 0)); // some blocks longer than prepared
        left.insert (left.end(), out[0].begin(), out[0].end());
        right.insert (right.end(), out[1].begin(), out[1].end());
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        const long src = static_cast<long> (i) - latency;
        const T wantL = src < 0 ? T (0) : static_cast<T> (noise (src));
        // The right channel is fed -0.5 times the signal. Repeating the same expression and cast
        // gives the same rounding, which the exact comparison needs.
        const T wantR = src < 0 ? T (0) : static_cast<T> (-0.5 * noise (src));
        ASSERT_EQ (left[i], wantL) << "sample " << i;
        ASSERT_EQ (right[i], wantR) << "sample " << i;
    }
}
} // namespace

TEST (ChainAlignment, NeutralChainIsTheInputDelayedByTheReportedLatencyBitForBit)
{
    for (int order = 0; order <= 2; ++order)
    {
        expectDelayedCopy<float> (order, 64);
        expectDelayedCopy<double> (order, 64);
    }
    expectDelayedCopy<float> (1, 32);
}

TEST (ChainAlignment, AnImpulseThroughTheLinearStagePathPeaksAtTheReportedLatency)
{
    for (int order = 0; order <= 2; ++order)
        for (bool clipOn : { false, true })
        {
            SCOPED_TRACE ("order " + std::to_string (order) + (clipOn ? " clipper on" : " shelf on"));
            Chain ch;
            ch.neutral();
            if (clipOn)
            {
                ch.set (P::clipBypass, 0.0f); // the clipper's FIR delay replaces the bypass delay
                ch.set (P::analogClipCeil, 100.0f);
            }
            else
            {
                ch.set (P::lowShelfBypass, 0.0f);
            }
            ch.prepare (48000.0, 128, order);
            const int latency = ch.proc.getLatencySamples();

            // Sample 401 lies 17 samples into the fourth block, so the impulse is not on a block
            // boundary. The 1024 samples run leave room for a peak up to 622 samples later.
            const long impulseAt = 3 * 128 + 17; // after the dry start of the prepare
            long pos = 0;
            std::vector<float> left;
            for (int k = 0; k < 8; ++k)
            {
                auto out = ch.runSignal<float> ([impulseAt] (long i) { return i == impulseAt ? 0.5 : 0.0; }, pos);
                left.insert (left.end(), out[0].begin(), out[0].end());
            }
            size_t peak = 0;
            for (size_t i = 0; i < left.size(); ++i)
                if (std::abs (left[i]) > std::abs (left[peak]))
                    peak = i;
            EXPECT_EQ ((long) peak, impulseAt + latency);
            // The peak must keep more than 0.3 of the 0.5 put in, so a badly smeared impulse does
            // not pass on position alone.
            EXPECT_GT (std::abs (left[peak]), 0.3f);
        }
}

TEST (ChainAlignment, FloatAndDoubleCallbacksAgreeWithinFloatPrecision)
{
    for (int order = 0; order <= 2; ++order)
    {
        SCOPED_TRACE (order);
        // Two processors with equal settings keep separate filter states; their inputs differ only
        // by the rounding to float.
        Chain f, d;
        for (auto* ch : { &f, &d })
        {
            ch->set (P::lowShelfBypass, 0.0f);
            ch->set (P::lpfResonance, 80.0f);
            ch->set (P::inputTrim, 3.0f);
            ch->set (P::dryWet, 70.0f);
            ch->prepare (44100.0, 96, order);
        }
        long pf = 0, pd = 0;
        for (int k = 0; k < 10; ++k)
        {
            auto a = f.runSignal<float> (noise, pf);
            auto b = d.runSignal<double> (noise, pd);
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < a[(size_t) c].size(); ++i)
                    ASSERT_NEAR (a[(size_t) c][i], b[(size_t) c][i], 2e-5) << "block " << k << " sample " << i;
        }
    }
}

TEST (ChainAlignment, DefaultSettingsRunFiniteAndUnallocatingAtEveryOrder)
{
    for (int order = 0; order <= 2; ++order)
    {
        Chain ch;
        ch.prepare (48000.0, 256, order);
        long pos = 0;
        ch.runSignal<float> (noise, pos); // first chunk: let lazily sized things settle
        juce::AudioBuffer<float> fb (2, 256);
        juce::AudioBuffer<double> db (2, 256);
        for (int k = 0; k < 6; ++k)
        {
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    fb.setSample (c, i, (float) noise (pos + i));
                    db.setSample (c, i, noise (pos + i));
                }
            pos += 256;
            if (k == 3)
            {
                ch.set (P::clipperPos, 1.0f);        // a transition
                ch.set (P::lpfResonance, 70.0f);     // a filter redesign
                ch.set (P::inputTrim, -6.0f);        // a ramp
            }
            if (k == 4)
                ch.set (P::bypass, 1.0f);
            if (k == 5)
                ch.set (P::bypass, 0.0f);
            tarvo::test::AllocationTrap trap;
            ch.proc.processBlock (fb, ch.midi);
            // The same processor takes the float and then the double callback, so both paths and
            // the change between them run under the trap.
            ch.proc.processBlock (db, ch.midi);
            // Disarming comes before the checks because building a failure message can allocate.
            trap.disarm();
            EXPECT_EQ (trap.allocations(), 0u) << "order " << order << " block " << k;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (fb.getSample (c, i)));
        }
    }
}

TEST (ChainAlignment, OversamplingSwitchesWhilePlayingDoNotAllocate)
{
    // Each switch between 1x and an oversampled order changes the reported latency, which
    // the audio thread hands to the message thread. Switching back and forth several times
    // without a message loop in between is the worst case for that hand-off.
    Chain ch;
    ch.prepare (48000.0, 128, 0);
    long pos = 0;
    ch.runSignal<float> (noise, pos);
    juce::AudioBuffer<float> fb (2, 128);
    // The walk starts from order 0 and ends there, and includes a direct switch from 1 to 2.
    for (int order : { 1, 0, 2, 0, 1, 2, 0 })
    {
        ch.set (P::oversample, static_cast<float> (order));
        for (int k = 0; k < 3; ++k) // the switch fades out, swaps, then fades in
        {
            for (int i = 0; i < 128; ++i)
                for (int c = 0; c < 2; ++c)
                    fb.setSample (c, i, (float) noise (pos + i));
            pos += 128;
            tarvo::test::AllocationTrap trap;
            ch.proc.processBlock (fb, ch.midi);
            trap.disarm();
            EXPECT_EQ (trap.allocations(), 0u) << "to order " << order << ", block " << k;
        }
        EXPECT_EQ (ch.proc.osOrder, order);
    }
    // The latency change is handed to the message thread, so the loop has to run before it is
    // read; the last order is 0, which reports no latency.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (ch.proc.getLatencySamples(), 0);
}
