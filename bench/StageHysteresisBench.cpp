/*
 * Times the hysteresis stage alone on 1024 stereo frames at 96 kHz, calling beginBlock once per
 * block before the per-sample calls.
 */
#include "dsp/HysteresisProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void BM_HysteresisStereo (benchmark::State& state)
{
    HysteresisProcessor h;
    h.prepare (96000.0, 2);
    HysteresisProcessor::BlockSettings s;
    s.enabled = true;
    s.amountTarget = 1.0f;
    // The argument is in tenths: 0 gives no bloom, 10 gives 1.0.
    s.bloomAmount = (float) state.range (0) * 0.1f;
    s.subMode = 2;
    s.signalPresent = true;
    float gate[2] {};
    std::vector<float> l (1024), r (1024);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = 0.5f * std::sin (0.003f * (float) i);
    for (auto _ : state)
    {
        h.beginBlock (s);
        for (size_t i = 0; i < l.size(); ++i)
        {
            // Each result overwrites its input, so the sine is reprocessed on every iteration;
            // gate carries over per channel.
            l[i] = h.processSample<float> (0, l[i], 1.0f, gate[0]);
            r[i] = h.processSample<float> (1, r[i], 1.0f, gate[1]);
        }
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) l.size());
}
BENCHMARK (BM_HysteresisStereo)->Arg (0)->Arg (10);
} // namespace
