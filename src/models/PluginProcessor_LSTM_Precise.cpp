// Warm-up of the 64- and 96-unit recurrent families ("Professional+", "Extreme"); the
// same settling run as the 32-unit family, each family only when it loaded.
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

void VantrelProcessor::lstmWarmup64_96 (float tubeKnob, float transKnob) noexcept
{
    if (tubeLstm64Loaded)
        warmUpPair (tubeLstm64, tubeKnob);
    if (tubeLstm96Loaded)
        warmUpPair (tubeLstm96, tubeKnob);
    if (transLstm64Loaded)
    {
        warmUpPair (transALstm64, transKnob);
        warmUpPair (transBLstm64, transKnob);
    }
    if (transLstm96Loaded)
    {
        warmUpPair (transALstm96, transKnob);
        warmUpPair (transBLstm96, transKnob);
    }
}
