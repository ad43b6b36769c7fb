// The render steps both channels of a recurrent model stage together, through one pass over
// the shared weights: each channel must still get exactly its own model's result.
#include "ChainTestSupport.h"
#include "StageTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using tarvo::test::Chain;
using P = tarvo::CachedParam;

// The tube pass leaves each channel's model where stepping it alone on its own input
// leaves it, and the loaded pair shares its weights, so the pair path is the one taken.
TEST (RecurrentPairSteps, TubePassStepsEachChannelAsItsOwnModel)
{
    auto owner = std::make_unique<VantrelProcessor>();
    auto& proc = *owner;
    proc.setRateAndBufferSizeDetails (48000.0, 256);
    proc.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (proc.tubeLstm96Loaded);
    ASSERT_TRUE (proc.tubeLstm96[0]->sharesWeightsWith (*proc.tubeLstm96[1]));

    const int n = 300;
    const auto a = tarvo::test::sine (0.7, 220.0, 48000.0, n), b = tarvo::test::sine (0.4, 1375.0, 48000.0, n, 0.3);
    std::vector<float> l (a.begin(), a.end()), r (b.begin(), b.end());
    const std::vector<float> in[2] = { l, r };
    LstmModel96 alone[2] = { *proc.tubeLstm96[0], *proc.tubeLstm96[1] };

    tarvo::StageBlockContext ctx;
    ctx.numSamples = n;
    ctx.numChannels = 2;
    ctx.model = tarvo::modelExtreme;
    ctx.osOrder = proc.osOrder;
    ctx.kt = ctx.kx = 0.5f;
    ctx.tubeActive = true;
    proc.stageSmoothers.tubeAmountSmoother.setCurrentAndTargetValue (1.0f);
    proc.stageSmoothers.expansionSmoother.setCurrentAndTargetValue (0.0f);
    float* ch[] = { l.data(), r.data() };
    proc.beginStageBlock (ctx);
    proc.tubePass<float> (ch, ctx);
    ASSERT_FALSE (proc.modelFault);

    const float invNorm = proc.tubeStagePath.invNorm;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            const float step[2] { in[c][(size_t) i] * invNorm, ctx.kt };
            alone[c].forward (step);
        }
        EXPECT_EQ (proc.tubeLstm96[c]->hiddenState(), alone[c].hiddenState()) << "channel " << c;
        EXPECT_EQ (proc.tubeLstm96[c]->cellState(), alone[c].cellState()) << "channel " << c;
    }
    EXPECT_NE (alone[0].hiddenState(), alone[1].hiddenState());
}

/** The left output of a chain running a recurrent model on both stages, with the right
    input given as s or as -s: every level the channels share (peaks, limits) is the same
    either way, so the left output may not change. */
std::vector<float> leftOutput (int model, float rightSign)
{
    auto chain = std::make_unique<Chain>();
    chain->set (P::modelMode, (float) model);
    chain->set (P::tubeBypass, 0.0f);
    chain->set (P::analogExpansionMS, 0.0f);
    chain->prepare (48000.0, 256, 0);
    long pos = 0;
    std::vector<float> left;
    for (int k = 0; k < 6; ++k)
    {
        std::vector<std::vector<float>> in (2, std::vector<float> (256));
        for (int i = 0; i < 256; ++i, ++pos)
        {
            in[0][(size_t) i] = 0.5f * std::sin (0.031f * (float) pos);
            in[1][(size_t) i] = rightSign * 0.6f * std::sin (0.0123f * (float) pos + 0.5f);
        }
        const auto out = chain->run (in);
        left.insert (left.end(), out[0].begin(), out[0].end());
    }
    return left;
}

TEST (RecurrentPairSteps, LeftOutputDoesNotDependOnTheRightInput)
{
    const auto plus = leftOutput (tarvo::modelExtreme, 1.0f), minus = leftOutput (tarvo::modelExtreme, -1.0f);
    EXPECT_EQ (plus, minus);
    float largest = 0.0f;
    for (size_t i = plus.size() / 2; i < plus.size(); ++i)
        largest = std::max (largest, std::abs (plus[i]));
    EXPECT_GT (largest, 0.1f) << "the chain should pass the signal";
}
} // namespace
