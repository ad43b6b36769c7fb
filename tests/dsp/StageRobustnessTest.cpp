// Hostile material through every model at every order and common rates: the output stays
// finite and the audio thread allocates nothing once the chain has settled.
#include "StageChainFixture.h"
#include "support/AllocationTrap.h"

#include <random>

using tarvo::test::StageChainFixture;

namespace
{
// The failure messages print these as their integer values, so "signal 2" means impulses;
// reordering the list changes what a message refers to.
enum class Signal { noise, dc, impulses, nyquistSine, silence };

// offset is the running sample position, so the impulses and the sine continue across blocks
// without a seam. Noise gets its continuity from rng instead, and draws separate values for each
// channel.
void fill (juce::AudioBuffer<float>& b, Signal s, double fs, std::mt19937& rng, int offset)
{
    std::normal_distribution<float> gauss (0.0f, 10.0f); // +20 dBFS RMS
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            float v = 0.0f;
            switch (s)
            {
                case Signal::noise: v = gauss (rng); break;
                // Opposite signs on the two channels cancel in the mid, (1 - 1) / 2 = 0, so all of
                // this signal sits in the side.
                case Signal::dc: v = c == 0 ? 1.0f : -1.0f; break;
                // 97 does not divide the block of 128, so the impulses land at different places
                // from block to block. At offset 1280, for example, 1280 % 97 is 19 and the first
                // impulse is at i = 78.
                case Signal::impulses: v = (offset + i) % 97 == 0 ? 1.0f : 0.0f; break;
                case Signal::nyquistSine: v = (float) std::sin (6.283185307179586 * 20000.0 * (offset + i) / fs); break;
                case Signal::silence: break;
            }
            b.setSample (c, i, v);
        }
}

struct RobustnessSweep : StageChainFixture, ::testing::WithParamInterface<double>
{
};
} // namespace

TEST_P (RobustnessSweep, EveryModelAndOrderStaysFiniteWithoutAllocating)
{
    const double fs = GetParam();
    prepare (fs, 128);
    allStagesOn();
    set ("analogClipTone", 24.0f);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng (7);
    juce::AudioBuffer<float> b (2, 128);
    int offset = 0;
    for (int order = 0; order <= 2; ++order)
        for (int model = 0; model < tarvo::modelCount; ++model)
        {
            SCOPED_TRACE (testing::Message() << "model " << model << " order " << order << " fs " << fs);
            set ("oversample", (float) order);
            set ("modelMode", (float) model);
            // The switch and the model change (with their transitions) may allocate.
            for (int k = 0; k < 6; ++k)
            {
                fill (b, Signal::noise, fs, rng, offset);
                proc->processBlock (b, midi);
                offset += 128;
            }
            for (auto s : { Signal::noise, Signal::dc, Signal::impulses, Signal::nyquistSine, Signal::silence })
            {
                size_t allocations = 0;
                for (int k = 0; k < 2; ++k)
                {
                    fill (b, s, fs, rng, offset);
                    offset += 128;
                    {
                        // The trap lives only around the render, so allocations made by fill or by
                        // the assertions are not counted.
                        tarvo::test::AllocationTrap trap;
                        proc->processBlock (b, midi);
                        trap.disarm();
                        allocations += trap.allocations();
                    }
                    // ASSERT ends the sweep for this rate, because the same processor carries its
                    // state on into the combinations that follow.
                    ASSERT_TRUE (allFinite (b, 100.0f)) << "signal " << (int) s;
                }
                EXPECT_EQ (allocations, 0u) << "signal " << (int) s;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (Rates, RobustnessSweep, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });
