// Warm-up of the 32-unit recurrent family ("Professional"): every loaded model is reset
// and run on silence at the current knob, so its state has settled before it is heard.
#include "processor/PluginProcessor.h"

namespace
{
constexpr int warmupSteps = 512;

/** Left and right model of one stage: each reset and stepped on (0, knob). */
template <typename Model>
void warmUpPair (std::unique_ptr<Model> (&models)[2], float knob) noexcept
{
    for (auto& m : models)
        if (m != nullptr)
            m->warmUp (knob, warmupSteps);
}
} // namespace

void VantrelProcessor::lstmWarmup32 (float tubeKnob, float transKnob) noexcept
{
    if (tubeLstm32Loaded)
        warmUpPair (tubeLstm32, tubeKnob);
    if (transLstm32Loaded)
    {
        // Both patterns, whichever is selected: a pattern switch must not start cold.
        warmUpPair (transALstm32, transKnob);
        warmUpPair (transBLstm32, transKnob);
    }
}
