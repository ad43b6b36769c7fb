/*
 * Times building a whole processor, and separately processBlock on a stereo instance with default
 * parameters at 48 kHz, in float and double. The second prepares the processor for the block size
 * given as benchmark argument before the loop starts.
 */
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

// Construction parses every embedded model document; hosts pay this on every new instance.
static void BM_ProcessorConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Destroyed at the end of each iteration, so teardown is timed too.
        VantrelProcessor proc;
        benchmark::DoNotOptimize (&proc);
    }
}
BENCHMARK (BM_ProcessorConstruction)->Unit (benchmark::kMillisecond);

template <typename T>
static void BM_ProcessBlockDefaults (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    VantrelProcessor proc;
    proc.setRateAndBufferSizeDetails (48000.0, block);
    proc.prepareToPlay (48000.0, block);
    juce::AudioBuffer<T> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            buffer.setSample (ch, i, static_cast<T> (rng.nextFloat() * 0.5f - 0.25f));

    for (auto _ : state)
    {
        // Works in place: after the first iteration the input is the previous output, not the
        // noise.
        proc.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK_TEMPLATE (BM_ProcessBlockDefaults, float)->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (BM_ProcessBlockDefaults, double)->Arg (512);
