/*
 * Times processBlock for each pairing of seven model values and three oversampling orders, 21 runs
 * in all. Parameters are set before prepareToPlay, then each iteration refills the buffer with a
 * sine and processes it in place. Only the processing is timed.
 */
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One 512-sample stereo block through the whole chain with both model stages, the
// hysteresis, the shelves and the clipper on: args are the processing model and the
// oversampling order.
static void BM_StageChainModel (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    const int order = static_cast<int> (state.range (1));
    const int block = 512;
    VantrelProcessor proc;
    auto set = [&proc] (const char* id, float v)
    {
        auto* p = proc.apvts.getParameter (id);
        // The setter takes a normalised 0 to 1 value, so plain values such as 3.0 are converted
        // first.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    for (const char* id : { "tubeBypass", "transBypass", "clipBypass", "hysteresisBypass", "lowShelfBypass", "highShelfBypass" })
        set (id, 0.0f);
    set ("lowShelfGain", 3.0f);
    set ("modelMode", (float) model);
    set ("oversample", (float) order);
    proc.setRateAndBufferSizeDetails (48000.0, block);
    proc.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        // Filling the buffer calls sin 1024 times, which would otherwise count as chain time.
        state.PauseTiming();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.0131f * (float) (pos + i) * (float) (c + 1)));
        // Keeps the sine's phase continuous across blocks.
        pos += block;
        state.ResumeTiming();
        proc.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_StageChainModel)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
