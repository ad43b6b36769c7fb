#pragma once

#include <memory>

namespace tarvo
{
/** Steps on silence before a recurrent model is heard, so its state has settled. */
inline constexpr int lstmWarmupSteps = 512;

/** Left and right model of one stage: each reset and stepped on (0, knob). */
template <typename Model>
void warmUpLstmPair (std::unique_ptr<Model> (&models)[2], float knob) noexcept
{
    for (auto& m : models)
        if (m != nullptr)
            m->warmUp (knob, lstmWarmupSteps);
}
} // namespace tarvo
