#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace tarvo::test
{
using P = tarvo::CachedParam;

/** One processor driven chunk by chunk; parameters are written straight into the cached
    atomics the chain reads, so no listener side effects take part. */
struct Chain
{
    VantrelProcessor proc;
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int block = 64;

    void set (P p, float v) { proc.cachedParam (p)->store (v); }
    float get (P p) { return proc.cachedParam (p)->load(); }

    /** Everything that shapes the sound switched off, trims at 0 dB. */
    void neutral()
    {
        for (auto p : { P::tubeBypass, P::transBypass, P::clipBypass, P::hysteresisBypass, P::lowShelfBypass,
                        P::highShelfBypass, P::lpfBypass, P::hpfBypass })
            set (p, 1.0f);
        set (P::inputTrim, 0.0f);
        set (P::outputTrim, 0.0f);
        set (P::dryWet, 100.0f);
        set (P::deltaMonitor, 0.0f);
        set (P::invertPolarity, 0.0f);
        set (P::amplitudeLfo, 0.0f);
    }

    void prepare (double sr, int blockSize, int order)
    {
        rate = sr;
        block = blockSize;
        set (P::oversample, static_cast<float> (order));
        proc.setRateAndBufferSizeDetails (sr, blockSize);
        proc.prepareToPlay (sr, blockSize);
    }

    /** Runs one host block through processBlock and returns it (channel-major). */
    template <typename T = float>
    std::vector<std::vector<T>> run (const std::vector<std::vector<T>>& in)
    {
        const int channels = static_cast<int> (in.size());
        const int n = channels > 0 ? static_cast<int> (in[0].size()) : 0;
        juce::AudioBuffer<T> b (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, in[(size_t) c][(size_t) i]);
        proc.processBlock (b, midi);
        std::vector<std::vector<T>> out ((size_t) channels, std::vector<T> ((size_t) n));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                out[(size_t) c][(size_t) i] = b.getSample (c, i);
        return out;
    }

    /** Runs a stereo block whose samples come from f(absolute index). */
    template <typename T = float>
    std::vector<std::vector<T>> runSignal (const std::function<double (long)>& f, long& position, int n = -1)
    {
        if (n < 0)
            n = block;
        std::vector<std::vector<T>> in (2, std::vector<T> ((size_t) n));
        for (int i = 0; i < n; ++i)
        {
            in[0][(size_t) i] = static_cast<T> (f (position + i));
            in[1][(size_t) i] = static_cast<T> (-0.5 * f (position + i));
        }
        position += n;
        return run<T> (in);
    }

    template <typename T = float>
    std::vector<std::vector<T>> runConstant (double v, int n = -1)
    {
        long pos = 0;
        return runSignal<T> ([v] (long) { return v; }, pos, n);
    }
};

/** Expected host latency at an order, worked out from a probe oversampler built like the
    processor's ones, with the render's FIR stages (three half-FIR delays) and the pad. */
inline int expectedOsLatency (int order, int blockSize)
{
    if (order == 0)
        return 0;
    juce::dsp::Oversampling<float> probe (2, (size_t) order, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                          true, false);
    probe.initProcessing ((size_t) blockSize);
    const int factor = 1 << order;
    const int fir = order == 1 ? 64 : 32;
    const int osTotal = 3 * (fir / 2) + (int) std::lround (probe.getLatencyInSamples() * (float) factor);
    return (osTotal + factor - 1) / factor;
}

inline int expectedReportedLatency (int order, int blockSize)
{
    return order == 0 ? 0 : std::max (expectedOsLatency (1, blockSize), expectedOsLatency (2, blockSize));
}

/** A playing transport at a song position the test moves. */
struct SongPosition : juce::AudioPlayHead
{
    juce::int64 samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }
};

inline void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace tarvo::test
