#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using P = tarvo::CachedParam;

std::unique_ptr<VantrelProcessor> makeChain (int order, int block)
{
    auto proc = std::make_unique<VantrelProcessor>();
    auto set = [&] (P p, float v) { proc->cachedParam (p)->store (v); };
    set (P::oversample, static_cast<float> (order));
    set (P::hpfBypass, 0.0f);
    set (P::hpfResonance, 100.0f);
    set (P::lpfBypass, 0.0f);
    set (P::lpfResonance, 100.0f);
    set (P::lowShelfBypass, 0.0f);
    set (P::highShelfBypass, 0.0f);
    set (P::lowShelfGain, 6.0f);
    set (P::highShelfGain, -6.0f);
    proc->setRateAndBufferSizeDetails (48000.0, block);
    proc->prepareToPlay (48000.0, block);
    return proc;
}

double secondsFor (VantrelProcessor& proc, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    const auto t0 = std::chrono::steady_clock::now();
    proc.processBlock (buffer, midi);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}
} // namespace

// Silence right after loud material, where every filter and delay tail decays towards the
// denormal range, against silence on a chain that never saw a signal. The counter
// "afterLoudOverFresh" is the per-block work ratio; with the render kept in flush-to-zero it
// stays close to 1 instead of growing many times over while the tails decay.
static void BM_SilenceAfterLoudMaterial (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int block = 256;
    auto fresh = makeChain (order, block);
    auto loud = makeChain (order, block);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);

    juce::Random rng (3);
    for (int k = 0; k < 200; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, rng.nextFloat() * 2.0f - 1.0f);
        loud->processBlock (buffer, midi);
    }

    double freshSeconds = 0.0, loudSeconds = 0.0;
    for (auto _ : state)
    {
        freshSeconds += secondsFor (*fresh, buffer, midi);
        loudSeconds += secondsFor (*loud, buffer, midi);
    }
    state.counters["afterLoudOverFresh"] = freshSeconds > 0.0 ? loudSeconds / freshSeconds : 0.0;
    state.SetItemsProcessed (state.iterations() * block * 2);
}
BENCHMARK (BM_SilenceAfterLoudMaterial)->Arg (0)->Arg (1)->Arg (2)->Iterations (4000);

template <typename T>
static void BM_RenderPath (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (1));
    auto proc = makeChain (static_cast<int> (state.range (0)), block);
    juce::MidiBuffer midi;
    juce::AudioBuffer<T> buffer (2, block);
    juce::Random rng (5);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, static_cast<T> (rng.nextFloat() * 0.5f - 0.25f));
        proc->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK_TEMPLATE (BM_RenderPath, float)->Args ({ 0, 512 })->Args ({ 1, 512 })->Args ({ 2, 512 });
BENCHMARK_TEMPLATE (BM_RenderPath, double)->Args ({ 2, 512 });
