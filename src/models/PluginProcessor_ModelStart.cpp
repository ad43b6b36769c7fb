// What a processing model needs when it starts in the audio callback: the LSTM families it
// runs take states settled off the audio thread (src/models/LstmWarmStates.h), its FiLM
// family starts from rest; nothing else is touched, so a start costs a few copies.
#include "processor/PluginProcessor.h"

#include "models/LstmWarmup.h"

tarvo::LstmWarmStates::Sources VantrelProcessor::lstmWarmSources() const noexcept
{
    using W = tarvo::LstmWarmStates;
    W::Sources s;
    auto left = [] (bool loaded, const auto& pair) { return loaded ? pair[0].get() : nullptr; };
    s.m32[W::tube] = left (tubeLstm32Loaded, tubeLstm32);
    s.m32[W::transA] = left (transLstm32Loaded, transALstm32);
    s.m32[W::transB] = left (transLstm32Loaded, transBLstm32);
    s.m64[W::tube] = left (tubeLstm64Loaded, tubeLstm64);
    s.m64[W::transA] = left (transLstm64Loaded, transALstm64);
    s.m64[W::transB] = left (transLstm64Loaded, transBLstm64);
    s.m96[W::tube] = left (tubeLstm96Loaded, tubeLstm96);
    s.m96[W::transA] = left (transLstm96Loaded, transALstm96);
    s.m96[W::transB] = left (transLstm96Loaded, transBLstm96);
    return s;
}

namespace
{
/** Both models of a pair continue from the settled state for the knob: copied when one was
    made for exactly this knob; otherwise settled here when exactness is required, or copied
    from the nearest knob that has states (the pair then settles on the real input within
    the transition that hides the start). */
template <typename Model, typename State>
void settlePair (std::unique_ptr<Model> (&pair)[2], const State& state, bool exact, bool available,
                 bool exactOnly, float knob) noexcept
{
    if (pair[0] == nullptr)
        return;
    if (exact || (available && ! exactOnly))
    {
        for (auto& model : pair)
            if (model != nullptr)
                model->setState (state);
        return;
    }
    if (exactOnly)
    {
        // Same weights on both sides: one settling run serves the pair.
        pair[0]->warmUp (knob, tarvo::lstmWarmupSteps);
        if (pair[1] != nullptr)
            pair[1]->setState (pair[0]->getState());
        return;
    }
    for (auto& model : pair)
        if (model != nullptr)
            model->reset();
}
} // namespace

void VantrelProcessor::warmUpModelsFor (int m, float kt, float kx, bool exactOnly) noexcept
{
    using W = tarvo::LstmWarmStates;
    const auto& states = lstmWarmStates.acquire();

    const bool film = m == tarvo::modelHybrid || m == tarvo::modelHybridPlus || m == tarvo::modelHybridMinus;
    const bool filmTube = m == tarvo::modelHybrid ? filmTubeLoaded : (m == tarvo::modelHybridPlus ? filmPlusTubeLoaded : filmMinusTubeLoaded);
    const bool filmTrans = m == tarvo::modelHybrid ? filmTransLoaded : (m == tarvo::modelHybridPlus ? filmPlusTransLoaded : filmMinusTransLoaded);

    // The recurrent family each stage runs under m (the render's own choice of path).
    auto size = [m] (bool loaded96, bool loaded64)
    {
        if (m == tarvo::modelExtreme && loaded96)
            return 96;
        if (m == tarvo::modelProfessionalPlus && loaded64)
            return 64;
        return 32;
    };

    if (m != tarvo::modelStandard && ! (film && filmTube))
    {
        const bool exact = states.settledAt (W::tube, kt), have = states.hasStates (W::tube);
        switch (size (tubeLstm96Loaded, tubeLstm64Loaded))
        {
            case 96: settlePair (tubeLstm96, states.s96[W::tube], exact, have, exactOnly, kt); break;
            case 64: settlePair (tubeLstm64, states.s64[W::tube], exact, have, exactOnly, kt); break;
            default: if (tubeLstm32Loaded) settlePair (tubeLstm32, states.s32[W::tube], exact, have, exactOnly, kt); break;
        }
    }

    if (m != tarvo::modelStandard && ! (film && filmTrans))
    {
        // Both patterns: a pattern switch while this model runs must not start cold.
        const bool exact = states.settledAt (W::transA, kx), have = states.hasStates (W::transA);
        switch (size (transLstm96Loaded, transLstm64Loaded))
        {
            case 96:
                settlePair (transALstm96, states.s96[W::transA], exact, have, exactOnly, kx);
                settlePair (transBLstm96, states.s96[W::transB], exact, have, exactOnly, kx);
                break;
            case 64:
                settlePair (transALstm64, states.s64[W::transA], exact, have, exactOnly, kx);
                settlePair (transBLstm64, states.s64[W::transB], exact, have, exactOnly, kx);
                break;
            default:
                if (transLstm32Loaded)
                {
                    settlePair (transALstm32, states.s32[W::transA], exact, have, exactOnly, kx);
                    settlePair (transBLstm32, states.s32[W::transB], exact, have, exactOnly, kx);
                }
                break;
        }
    }

    // Only the starting model's FiLM family: the others start from rest when they start.
    auto resetBlocks = [] (auto& blocks)
    {
        for (auto& b : blocks)
            if (b != nullptr)
                b->reset();
    };
    if (m == tarvo::modelHybrid)
    {
        resetBlocks (filmTubeBlocks);
        resetBlocks (filmTransABlocks);
        resetBlocks (filmTransBBlocks);
    }
    else if (m == tarvo::modelHybridPlus)
    {
        resetBlocks (filmPlusTubeBlocks);
        resetBlocks (filmPlusTransABlocks);
        resetBlocks (filmPlusTransBBlocks);
    }
    else if (m == tarvo::modelHybridMinus)
    {
        resetBlocks (filmMinusTubeBlocks);
        resetBlocks (filmMinusTransABlocks);
        resetBlocks (filmMinusTransBBlocks);
    }
}
