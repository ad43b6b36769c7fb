// LSTM warm-up: every loaded model of a family ends in the state that a reset and 512 steps
// of silence at the knob give; unloaded families are not touched; repeating is harmless.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
template <typename Model>
Model settled (const Model& like, float knob)
{
    Model m (like);
    m.reset();
    const float in[2] { 0.0f, knob };
    for (int s = 0; s < 512; ++s)
        m.forward (in);
    return m;
}

template <typename Model>
void disturb (Model& m)
{
    const float in[2] { 0.7f, 0.9f };
    for (int s = 0; s < 5; ++s)
        m.forward (in);
}

template <typename Model>
bool sameState (const Model& a, const Model& b)
{
    return a.hiddenState() == b.hiddenState() && a.cellState() == b.cellState();
}

/** Both models of a pair in the settled state of the knob. */
template <typename Model>
void expectSettled (std::unique_ptr<Model> (&pair)[2], float knob, const char* what)
{
    for (int c = 0; c < 2; ++c)
    {
        const auto ref = settled (*pair[c], knob);
        EXPECT_TRUE (sameState (*pair[c], ref)) << what << " channel " << c;
        EXPECT_FALSE (ref.hiddenState().isZero()) << what << ": the generated weights should move the state";
    }
}

struct WarmupFixture : ::testing::Test
{
    VantrelProcessor proc;

    void SetUp() override
    {
        auto& p = proc;
        ASSERT_TRUE (p.tubeLstm32Loaded && p.transLstm32Loaded && p.tubeLstm64Loaded && p.transLstm64Loaded
                     && p.tubeLstm96Loaded && p.transLstm96Loaded);
    }

    void disturbAll()
    {
        auto& p = proc;
        for (int c = 0; c < 2; ++c)
        {
            disturb (*p.tubeLstm32[c]), disturb (*p.transALstm32[c]), disturb (*p.transBLstm32[c]);
            disturb (*p.tubeLstm64[c]), disturb (*p.transALstm64[c]), disturb (*p.transBLstm64[c]);
            disturb (*p.tubeLstm96[c]), disturb (*p.transALstm96[c]), disturb (*p.transBLstm96[c]);
        }
    }
};

TEST_F (WarmupFixture, EveryLoadedModelSettlesAtItsStageKnobWhateverItsStateBefore)
{
    struct Case { float tube, trans; };
    for (const Case k : { Case { 0.0f, 0.0f }, Case { 0.7f, 0.25f }, Case { 1.0f, 0.6f } })
    {
        SCOPED_TRACE (testing::Message() << "knobs " << k.tube << ", " << k.trans);
        for (int rep = 0; rep < 2; ++rep) // twice in a row = once
        {
            disturbAll();
            proc.lstmWarmup32 (k.tube, k.trans);
            proc.lstmWarmup64_96 (k.tube, k.trans);
        }
        expectSettled (proc.tubeLstm32, k.tube, "tube32");
        expectSettled (proc.transALstm32, k.trans, "transA32");
        expectSettled (proc.transBLstm32, k.trans, "transB32");
        expectSettled (proc.tubeLstm64, k.tube, "tube64");
        expectSettled (proc.transALstm64, k.trans, "transA64");
        expectSettled (proc.transBLstm64, k.trans, "transB64");
        expectSettled (proc.tubeLstm96, k.tube, "tube96");
        expectSettled (proc.transALstm96, k.trans, "transA96");
        expectSettled (proc.transBLstm96, k.trans, "transB96");
    }
}

TEST_F (WarmupFixture, FamiliesThatDidNotLoadAreLeftAlone)
{
    // Each case clears one loaded flag; that family keeps its disturbed state, the others settle.
    enum Family { tube32, trans32, tube64, trans64, tube96, trans96, none };
    for (int f = tube32; f <= none; ++f)
    {
        SCOPED_TRACE (f);
        VantrelProcessor& p = proc;
        p.tubeLstm32Loaded = f != tube32;
        p.transLstm32Loaded = f != trans32;
        p.tubeLstm64Loaded = f != tube64;
        p.transLstm64Loaded = f != trans64;
        p.tubeLstm96Loaded = f != tube96;
        p.transLstm96Loaded = f != trans96;

        disturbAll();
        const auto before32 = *p.transBLstm32[1];
        const auto beforeTube64 = *p.tubeLstm64[0];
        const auto beforeTrans96 = *p.transALstm96[1];
        p.lstmWarmup32 (0.5f, 0.5f);
        p.lstmWarmup64_96 (0.5f, 0.5f);

        EXPECT_EQ (sameState (*p.transBLstm32[1], before32), f == trans32);
        EXPECT_EQ (sameState (*p.tubeLstm64[0], beforeTube64), f == tube64);
        EXPECT_EQ (sameState (*p.transALstm96[1], beforeTrans96), f == trans96);
        if (f != tube32)
            expectSettled (p.tubeLstm32, 0.5f, "tube32");
    }
}

TEST_F (WarmupFixture, WithNoFamilyLoadedNothingMoves)
{
    auto& p = proc;
    p.tubeLstm32Loaded = p.transLstm32Loaded = p.tubeLstm64Loaded = p.transLstm64Loaded = false;
    p.tubeLstm96Loaded = p.transLstm96Loaded = false;
    disturbAll();
    const auto a = *p.tubeLstm32[0];
    const auto b = *p.transBLstm96[1];
    p.lstmWarmup32 (0.3f, 0.3f);
    p.lstmWarmup64_96 (0.3f, 0.3f);
    EXPECT_TRUE (sameState (*p.tubeLstm32[0], a));
    EXPECT_TRUE (sameState (*p.transBLstm96[1], b));
}

TEST_F (WarmupFixture, PrepareWarmsAtTheStageKnobsAndTheFirstStepContinuesFromThere)
{
    auto set = [this] (const char* id, float plain)
    {
        auto* prm = proc.apvts.getParameter (id);
        prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
    };
    set ("tubeDrive", 80.0f);
    set ("transTolerance", 30.0f);
    disturbAll();
    proc.setRateAndBufferSizeDetails (48000.0, 64);
    proc.prepareToPlay (48000.0, 64);
    // The knobs exactly as prepare reads them.
    const float kt = proc.apvts.getRawParameterValue ("tubeDrive")->load() * 0.01f;
    const float kx = proc.apvts.getRawParameterValue ("transTolerance")->load() * 0.01f;
    ASSERT_NEAR (kt, 0.8f, 1e-4f);
    expectSettled (proc.tubeLstm96, kt, "tube96");
    expectSettled (proc.transBLstm64, kx, "transB64");

    // The first real step of silence continues the settled state (step 513 from zero).
    auto ref = settled (*proc.tubeLstm32[0], kt);
    const float in[2] { 0.0f, kt };
    EXPECT_EQ (proc.tubeLstm32[0]->forward (in), ref.forward (in));
}
} // namespace
