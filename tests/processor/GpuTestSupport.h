#pragma once

// A processor with the GPU path in play: parameters switched through the listener (as the
// editor does on the message thread), audio pumped while the warm-up runs, and the
// impulse check of dry/wet alignment. Every wait is bounded.

#include "dsp/ChainTestSupport.h"
#include "diagnostics/DiagLogger.h"
#include "models/gpu/FiLMWaveNetMetal.h"
#include "models/gpu/MetalRuntime.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace tarvo::test
{
struct GpuChain
{
    Chain ch;
    long position = 0;
    std::vector<float> left; // every output block's left channel, appended

    VantrelProcessor& proc() { return ch.proc; }

    /** Sets a parameter as the editor would: the listener runs on this (message) thread. */
    void notify (const char* id, float plain)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (proc().apvts.getParameter (id));
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    /** Hybrid- with both model stages in at their lowest amount (the stage output is then
        almost the stage input), everything else neutral, half dry. */
    void setUp (int model, int order, int block = 256, bool offline = true)
    {
        ch.neutral();
        ch.set (P::tubeBypass, 0.0f);
        ch.set (P::transBypass, 0.0f);
        ch.set (P::tubeDrive, 0.0f);
        ch.set (P::transTolerance, 0.0f);
        ch.set (P::dryWet, 50.0f);
        ch.set (P::modelMode, (float) model);
        // Offline, the engines may wait for late output, so a slow test machine causes no
        // underruns; the underrun watch has tests of its own.
        proc().setNonRealtime (offline);
        ch.prepare (48000.0, block, order);
        // The logger's writer would take the interval counters the tests read.
        tarvo::DiagLogger::get().removeStatProvider (proc().diagProviderId);
    }

    std::vector<std::vector<float>> play (const std::function<double (long)>& f)
    {
        auto out = ch.runSignal<float> (f, position);
        left.insert (left.end(), out[0].begin(), out[0].end());
        return out;
    }

    void playSilence (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            play ([] (long) { return 0.0; });
    }

    /** Plays f while the message loop runs, until the path is (in)active; bounded. */
    bool playUntilActive (bool wanted, const std::function<double (long)>& f, double seconds = 60.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (proc().gpuActive != wanted)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            play (f);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    /** Plays f until no transition is running any more (bounded by a block count). The
        first block is always played: a parameter just set starts its transition only when
        the audio thread sees it. */
    void playUntilSettled (const std::function<double (long)>& f, int maxBlocks = 64)
    {
        play (f);
        for (int k = 0; k < maxBlocks && (proc().muteBlocksRemaining > 0 || proc().fadeOutPending); ++k)
            play (f);
        play (f); // one more full block after the fade-in
    }

    /** An impulse after settled silence; returns the output offset of the largest sample
        relative to the impulse, and that sample. */
    std::pair<long, float> impulseOffset (float amplitude = 0.5f)
    {
        playUntilSettled ([] (long) { return 0.0; });
        const int latency = proc().getLatencySamples();
        const long at = position + 5;
        const size_t start = left.size();
        const int blocks = (latency + 64) / ch.block + 2;
        for (int k = 0; k < blocks; ++k)
            play ([at, amplitude] (long i) { return i == at ? (double) amplitude : 0.0; });
        long best = -1;
        float peak = 0.0f;
        for (size_t i = start; i < left.size(); ++i)
            if (std::abs (left[i]) > std::abs (peak))
            {
                peak = left[i];
                best = (long) (i - start) - 5;
            }
        return { best, peak };
    }

    /** The largest step between neighbouring output samples from index `from` on. */
    float largestStep (size_t from) const
    {
        float worst = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < left.size(); ++i)
            worst = std::max (worst, std::abs (left[i] - left[i - 1]));
        return worst;
    }
};

/** The reported latency with both engines active: 4 x max(block, 256) plus the oversampled part. */
inline int gpuLatencyFor (int block)
{
    return 4 * std::max (block, 256);
}

inline bool gpuDeviceAvailable()
{
    return tarvo::tarvoMetalInfo().available && tarvo::TarvoMetalRuntime::get().ok;
}

#define TARVO_REQUIRE_GPU_DEVICE()                                                              \
    if (! tarvo::test::gpuDeviceAvailable())                                                    \
    GTEST_SKIP() << "no usable OpenCL device (TARVO_GPU_ALLOW_CPU_DEVICE=1 lets PoCL count)"
} // namespace tarvo::test
