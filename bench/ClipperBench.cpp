/*
 * Times the clipper sample by sample over a sine block, with control settings mapped once before
 * the timed loop, for orders 0, 1 and 2.
 */
#include "dsp/AntiAliasedClipper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void BM_ClipperADAA (benchmark::State& state)
{
    using namespace tarvo::clipper;
    const int order = (int) state.range (0);
    Controls c;
    c.driveDb = 18.0f;
    c.character = 5.0f;
    const auto a = mapControls (c);
    const auto& fir = firTableForOrder (order);
    // Orders 0, 1 and 2 give 512, 1024 and 2048 samples, and the reported item rate counts these.
    std::vector<float> block (512 << order);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.8f * std::sin (0.07f * (float) i);
    // Declared outside the timed loop so the state passes from one iteration to the next.
    double prevX = 0.0, history[63] {};
    float mL = 0.0f, mR = 0.0f;
    for (auto _ : state)
    {
        for (auto& x : block)
            x = processClipperADAA<float> (x, a.drive, a.kneePos, a.kneeNeg, a.ceilNeg, a.gainPos, a.gainNeg, prevX,
                                           history, fir.coeffs, fir.length, order, mL, mR, 0);
        benchmark::DoNotOptimize (block.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) block.size());
}
BENCHMARK (BM_ClipperADAA)->Arg (0)->Arg (1)->Arg (2);

} // namespace
