// The stage units called directly, the way the render calls them, on a prepared processor
// with the embedded models.
#include "dsp/AnalogExpansion.h"
#include "dsp/AntiAliasedClipper.h"
#include "processor/PluginProcessor.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

namespace
{
struct StageUnitsFixture : ::testing::Test
{
    VantrelProcessor proc;
    static constexpr int block = 256;

    void set (const char* id, float v)
    {
        auto* p = proc.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    /** Prepares at 48 kHz and switches the chain to the order by running one chunk. */
    void prepareAtOrder (int order)
    {
        set ("oversample", (float) order);
        proc.setRateAndBufferSizeDetails (48000.0, block);
        proc.prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> b (2, block);
        b.clear();
        juce::MidiBuffer m;
        proc.processBlock (b, m);
        ASSERT_EQ (proc.osOrder, order);
    }

    tarvo::StageBlockContext context (int model, int n, bool tubeActive, bool transActive)
    {
        tarvo::StageBlockContext ctx;
        ctx.numSamples = n;
        ctx.numChannels = 2;
        ctx.model = model;
        ctx.osOrder = proc.osOrder;
        ctx.gRef = 1.2589254f;
        ctx.kt = 0.5f;
        ctx.kx = 0.5f;
        ctx.tubeActive = tubeActive;
        ctx.transActive = transActive;
        return ctx;
    }

    void setTubeAmounts (float amount, float expansion)
    {
        proc.stageSmoothers.tubeAmountSmoother.setCurrentAndTargetValue (amount);
        proc.stageSmoothers.expansionSmoother.setCurrentAndTargetValue (expansion);
    }

    /** Runs the tube pass in place over a stereo pair of vectors. */
    void tube (std::vector<float>& l, std::vector<float>& r, tarvo::StageBlockContext& ctx)
    {
        float* ch[] = { l.data(), r.data() };
        ctx.numSamples = (int) l.size();
        proc.beginStageBlock (ctx);
        proc.tubePass<float> (ch, ctx);
    }
};
} // namespace

TEST_F (StageUnitsFixture, EmbeddedModelsLoaded)
{
    EXPECT_TRUE (proc.tubeLstm32Loaded && proc.transLstm32Loaded);
    EXPECT_TRUE (proc.tubeLstm64Loaded && proc.transLstm64Loaded);
    EXPECT_TRUE (proc.tubeLstm96Loaded && proc.transLstm96Loaded);
    EXPECT_TRUE (proc.filmTubeLoaded && proc.filmTransLoaded);
    EXPECT_TRUE (proc.filmPlusTubeLoaded && proc.filmPlusTransLoaded);
    EXPECT_TRUE (proc.filmMinusTubeLoaded && proc.filmMinusTransLoaded);
    EXPECT_TRUE (proc.tubeCurveSet.valid && proc.transACurveSet.valid && proc.transBCurveSet.valid);
    EXPECT_TRUE (proc.expansionDiffValid);
}

// Whatever the model, and whether the stage runs or not, the tube stage output lags its
// input by the same number of samples, so model switches and bypasses do not move time.
TEST_F (StageUnitsFixture, EveryTubePathKeepsTheSameDelayWhenOversampled)
{
    for (int order : { 1, 2 })
    {
        prepareAtOrder (order);
        const int d = proc.activeFir.modelFirDelay;
        ASSERT_EQ (d, order == 1 ? 32 : 16);
        struct Case { int model; bool active; };
        for (const auto& c : { Case { tarvo::modelStandard, true }, Case { tarvo::modelProfessional, true },
                               Case { tarvo::modelStandard, false }, Case { tarvo::modelExtreme, false } })
        {
            std::fill (std::begin (proc.stageAlignDelay[0]), std::end (proc.stageAlignDelay[0]), 0.0);
            std::fill (std::begin (proc.stageAlignDelay[1]), std::end (proc.stageAlignDelay[1]), 0.0);
            setTubeAmounts (0.0f, 0.0f); // the dry side only: a pure delay
            std::vector<float> l (200, 0.0f), r (200, 0.0f);
            l[10] = 0.5f;
            r[20] = -0.25f;
            auto ctx = context (c.model, 200, c.active, false);
            ctx.inputPeak = 0.5f;
            tube (l, r, ctx);
            for (int i = 0; i < 200; ++i)
            {
                ASSERT_FLOAT_EQ (l[(size_t) i], i == 10 + d ? 0.5f : 0.0f) << "order " << order << " model " << c.model << " i " << i;
                ASSERT_FLOAT_EQ (r[(size_t) i], i == 20 + d ? -0.25f : 0.0f);
            }
        }
    }
}

TEST_F (StageUnitsFixture, StandardTubeAtOneXIsTheCurveAtItsGain)
{
    prepareAtOrder (0);
    const auto& set = proc.tubeCurveSet;
    ASSERT_GE (set.curves.size(), 2u);
    const auto& curve = set.curves[1];
    setTubeAmounts (1.0f, 0.0f);
    auto ctx = context (tarvo::modelStandard, 0, true, false);
    ctx.kt = curve.gainNorm;
    std::vector<float> l, r;
    for (int i = 0; i < 64; ++i)
        l.push_back (-1.2f + 2.4f * (float) i / 63.0f);
    r = l;
    const auto in = l;
    tube (l, r, ctx);
    const float gain = proc.tubeGainComp[1];
    const int n = (int) curve.curve.size();
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float u = juce::jlimit (-1.0f, 1.0f, in[i] / ctx.gRef);
        const float pos = (0.5f * u + 0.5f) * (float) (n - 1);
        const int k = std::min ((int) pos, n - 2);
        const float lin = curve.curve[(size_t) k] + (pos - (float) k) * (curve.curve[(size_t) k + 1] - curve.curve[(size_t) k]);
        EXPECT_NEAR (r[i], lin * ctx.gRef * gain, 2e-3) << in[i];
    }
}

TEST_F (StageUnitsFixture, ExpansionGoesToTheLeftChannelOrToTheSide)
{
    prepareAtOrder (0);
    const auto in = tarvo::test::sine (0.9, 300.0, 48000.0, 160);
    std::vector<float> a (in.begin(), in.end()), b (a.size());
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = 0.3f * a[(a.size() - 1 - i)];

    auto run = [&] (bool ms, float expansion, std::vector<float> l, std::vector<float> r)
    {
        setTubeAmounts (1.0f, expansion);
        auto ctx = context (tarvo::modelStandard, 0, true, false);
        ctx.msFlag = ms;
        tube (l, r, ctx);
        return std::make_pair (l, r);
    };
    const float gt = proc.tubeStagePath.makeUp;
    const float scale = 1.0f / (proc.expansionDiffNorm * 1.2589254f);
    auto d = [&] (float x) { return tarvo::expansion::difference (proc.expansionDiffCurve.data(), proc.expansionDiffSize, true, x * scale); };

    // L/R: the right channel is untouched, the left one gains the scaled difference.
    const auto plain = run (false, 0.0f, a, b);
    const auto lr = run (false, 1.0f, a, b);
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (lr.second[i], plain.second[i]);
        EXPECT_NEAR (lr.first[i] - plain.first[i], d (a[i]) * gt, 1e-5);
    }

    // M/S: mid and side run through the stage; only the side gains the difference.
    std::vector<float> mid (a.size()), side (a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        mid[i] = (a[i] + b[i]) * 0.5f;
        side[i] = (a[i] - b[i]) * 0.5f;
    }
    const auto ref = run (false, 0.0f, mid, side);
    const auto ms = run (true, 1.0f, a, b);
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_NEAR ((ms.first[i] + ms.second[i]) * 0.5f, ref.first[i], 1e-5);
        EXPECT_NEAR ((ms.first[i] - ms.second[i]) * 0.5f, ref.second[i] + d (side[i]) * gt, 1e-5);
    }
}

// The tube stage (and pre-shelves) can raise the level far above the render's input; the
// transformer's LSTM limit follows the transformer's own input.
TEST_F (StageUnitsFixture, TransformerLstmLimitFollowsTheTransformersInput)
{
    prepareAtOrder (0);
    const int n = 480;
    const auto s = tarvo::test::sine (0.9, 200.0, 48000.0, n);
    std::vector<float> l (s.begin(), s.end()), r = l;
    const auto in = l;
    float* ch[] = { l.data(), r.data() };
    auto ctx = context (tarvo::modelProfessional, n, false, true);
    ctx.inputPeak = 0.01f; // what the render saw before the tube stage
    proc.transSignalPresent = true;
    proc.beginStageBlock (ctx);
    proc.preTransformerShelves<float> (ch, ctx);
    proc.beginTransformerPass (ctx);
    EXPECT_NEAR (proc.transClampBound, 0.9f * 0.9f + 0.003f, 1e-3);
    double largestChange = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float y = proc.transformerStage<float> (in[(size_t) i], 0, i, 1.0f, ctx);
        ASSERT_TRUE (std::isfinite (y));
        largestChange = std::max (largestChange, (double) std::abs (y / proc.transStagePath.makeUp - in[(size_t) i]));
    }
    // Limited against the render's input the model could move the signal by 0.012 at most.
    EXPECT_GT (largestChange, 0.02);
}

TEST_F (StageUnitsFixture, ClipperSlotsUseTheirOwnMemoriesAndTheActiveFir)
{
    prepareAtOrder (1);
    double args[6] { 4.0, 1.0, 1.0, 1.0, 1.0, 1.0 }; // hard clip, drive x4
    tarvo::StageBlockContext ctx = context (0, 0, false, false);
    proc.beginStageBlock (ctx);
    for (int i = 0; i < 100; ++i)
        proc.clipperSlot<float> (0.5f, 0, false, args, ctx);
    EXPECT_DOUBLE_EQ (proc.clipPrevX[0], 2.0);
    EXPECT_EQ (proc.clipOutPrevX[0], 0.0);
    const float settled = proc.clipperSlot<float> (0.5f, 0, false, args, ctx);
    EXPECT_NEAR (settled, 1.0f, 1e-6); // clamped at the ceiling after the FIR's DC gain
    proc.endTransformerPass (ctx);
    EXPECT_NEAR (ctx.clipReduction[0], 0.5, 1e-6);
    EXPECT_EQ (ctx.clipReduction[1], 0.0);
}

TEST (StageFirTables, TheRenderUsesTheClippersTables)
{
    for (int order : { 1, 2 })
    {
        int pad = 0, length = 0;
        double coeffs[32] {};
        VantrelProcessor::computeOsSessionLatency (order, 512, &pad, &length, coeffs, 0);
        const auto& t = tarvo::clipper::firTableForOrder (order);
        ASSERT_EQ (length, t.length);
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ (coeffs[k], t.coeffs[k]) << "order " << order << " tap " << k;
    }
}
