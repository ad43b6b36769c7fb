// The whole chain with every processing model and every stage arrangement.
#include "ClickProbe.h"
#include "StageChainFixture.h"

#include <algorithm>

using tarvo::test::StageChainFixture;

namespace
{
// The order of the names has to follow the model numbers, since m indexes the array unchecked.
const char* modelName (int m)
{
    static const char* names[] { "Standard", "Hybrid", "Professional", "Professional+", "Extreme", "Hybrid+", "Hybrid-" };
    return names[m];
}
} // namespace

// The processor is prepared once and then keeps running while order, model and routing change
// under it, so the switches themselves are exercised as well as the settled settings.
TEST_F (StageChainFixture, EveryModelRunsBothStagesAtEveryOrderAndPattern)
{
    prepare (48000.0, 256);
    allStagesOn();
    for (int order = 0; order <= 2; ++order)
        for (int model = 0; model < tarvo::modelCount; ++model)
            for (bool patternB : { false, true })
            {
                SCOPED_TRACE (testing::Message() << modelName (model) << " " << (1 << order) << "x pattern " << (patternB ? "B" : "A"));
                set ("oversample", (float) order);
                set ("modelMode", (float) model);
                set ("transPattern", patternB ? 1.0f : 0.0f);
                // Alternates with model and order together, so each model meets both settings over
                // the orders: model 0 gets 0, 1, 0 and model 1 gets 1, 0, 1.
                set ("analogExpansionMS", (model + order) % 2 ? 1.0f : 0.0f);
                set ("lowShelfPreTrans", patternB ? 1.0f : 0.0f);
                set ("highShelfPreTrans", patternB ? 0.0f : 1.0f);
                // The remainder picks one of three clipper placements: 0 leaves both switches off,
                // 1 sets clipperPos, 2 sets clipPostOutput. The two are never on together here.
                set ("clipPostOutput", model % 3 == 2 ? 1.0f : 0.0f);
                set ("clipperPos", model % 3 == 1 ? 1.0f : 0.0f);
                // Through the model change's transition, then one block to look at.
                for (int k = 0; k < 7; ++k)
                    ASSERT_TRUE (allFinite (runTone (0.5)));
                // The eighth block since the change is the one measured, with a far tighter limit
                // than the default used on the way there. The lower bound on the level catches a
                // chain that has gone silent.
                const auto out = runTone (0.5);
                ASSERT_TRUE (allFinite (out, 4.0f));
                EXPECT_GT (rms (out, 0), 0.02);
                EXPECT_GT (rms (out, 1), 0.02);
                // Makes sure the level checks above were met by the requested model and not by
                // another one still running.
                EXPECT_EQ (proc->effectiveModel[0], model);

                // The double path continues on the same instance and the same signal, directly
                // after the float blocks.
                const auto outD = runTone<double> (0.5);
                ASSERT_TRUE (allFinite (outD, 4.0));
                EXPECT_GT (rms (outD, 0), 0.02);
            }
}

TEST_F (StageChainFixture, ModelsDifferFromEachOther)
{
    prepare (48000.0, 256);
    allStagesOn();
    set ("oversample", 1.0f);
    std::vector<double> levels;
    for (int model = 0; model < tarvo::modelCount; ++model)
    {
        set ("modelMode", (float) model);
        // Rewinds the signal so that each model is measured over the same samples: seven blocks of
        // 256 pass first, then samples 1792 to 2047 are compared.
        phase = 0.0;
        for (int k = 0; k < 7; ++k)
            runTone (0.8);
        const auto out = runTone (0.8);
        levels.push_back (rms (out, 0));
    }
    // Same material, same settings: every model lands at a comparable level.
    const auto [lo, hi] = std::minmax_element (levels.begin(), levels.end());
    // A ratio of 2 is about 6 dB between the loudest and the quietest model. A silent model fails
    // too, because dividing by zero gives infinity or NaN, and neither is less than 2.
    EXPECT_LT (*hi / *lo, 2.0);
}

TEST_F (StageChainFixture, ClipperCeilingInEachSlot)
{
    // Only the clipper and the output gain: hard clip at -12 dBFS with +6 dB output gain.
    prepare (48000.0, 256);
    set ("clipBypass", 0.0f);
    set ("tubeBypass", 1.0f);
    set ("transBypass", 1.0f);
    set ("hpfBypass", 1.0f);
    set ("lpfBypass", 1.0f);
    set ("analogClipCeil", 50.0f);
    set ("analogClipChar", 10.0f);
    set ("outputTrim", 6.0f);
    set ("oversample", 1.0f);
    set ("amplitudeLfo", 0.0f);
    struct Slot { const char* name; float pos, post; double expectedPeak; };
    // c is about 0.251 and g about 1.995. Where the gain follows the clipper, the peak is c * g,
    // about 0.501; where the clipper comes last, the gain cannot lift the peak above c.
    const double c = std::pow (10.0, -12.0 / 20.0), g = std::pow (10.0, 6.0 / 20.0);
    for (const auto& s : { Slot { "Pre", 0.0f, 0.0f, c * g }, Slot { "Post", 1.0f, 0.0f, c * g },
                           Slot { "OUT > CLIP", 0.0f, 1.0f, c } })
    {
        set ("clipperPos", s.pos);
        set ("clipPostOutput", s.post);
        double peak = 0.0;
        for (int k = 0; k < 20; ++k)
        {
            const auto out = runTone (0.9);
            // The first 8 blocks let the slot change settle. The 12 that count hold 3072 samples,
            // or 64 ms, which is about seven periods of the 110 Hz tone, so its crests are sure to
            // be seen.
            if (k >= 8)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    peak = std::max (peak, (double) std::abs (out.getSample (0, i)));
        }
        // Ten percent either way gives about 0.45 to 0.55 and 0.23 to 0.28. The ranges do not
        // overlap, so a clipper on the wrong side of the output gain is caught.
        EXPECT_NEAR (peak, s.expectedPeak, 0.1 * s.expectedPeak) << s.name;
    }
}

TEST_F (StageChainFixture, LowShelfBeforeOrAfterTheTransformerActsAlike)
{
    // With the transformer and everything nonlinear off, the shelf's place does not matter
    // and its gain at 20 Hz is the design's.
    prepare (48000.0, 256);
    set ("lowShelfBypass", 0.0f);
    set ("lowShelfGain", 6.0f);
    set ("tubeBypass", 1.0f);
    set ("transBypass", 1.0f);
    set ("hpfBypass", 1.0f);
    set ("lpfBypass", 1.0f);
    set ("amplitudeLfo", 0.0f);
    set ("oversample", 0.0f);
    // The expected gain comes from the same design function, so this test is about the shelf's
    // place and gain in the chain, not about the design. 20 Hz lies below the 31.45 Hz corner,
    // where the gain is 3 dB, so the value falls between 1.41 and 2.
    tarvo::DoubleBiquad design;
    design.setCoefficients (tarvo::filters::lowShelf (48000.0, 6.0f));
    const double expected = design.magnitudeAt (20.0, 48000.0);
    for (float pre : { 0.0f, 1.0f })
    {
        set ("lowShelfPreTrans", pre);
        std::vector<double> out;
        const int n = 48000;
        for (int pos = 0; pos < n; pos += 256)
        {
            juce::AudioBuffer<float> b (2, 256);
            for (int i = 0; i < 256; ++i)
            {
                const auto v = 0.25f * (float) std::sin (6.283185307179586 * 20.0 * (pos + i) / 48000.0);
                b.setSample (0, i, v);
                b.setSample (1, i, v);
            }
            proc->processBlock (b, midi);
            for (int i = 0; i < 256; ++i)
                out.push_back (b.getSample (0, i));
        }
        // 24000 samples hold exactly ten periods of 20 Hz (2400 samples each), so no partial
        // period skews the amplitude.
        const double amp = tarvo::test::toneAmplitude (out, 20.0, 48000.0, 24000, 24000);
        EXPECT_NEAR (amp / 0.25, expected, 0.02) << "pre " << pre;
    }
}

TEST (StageChain, MovingTheExpansionAcrossItsThresholdInMidSideModeDoesNotStep)
{
    // In mid/side mode the tube stage codes mid and side only while the expansion is up.
    // Switching the coding mid-stream would step at 2x and 4x (the stage's delay line and the
    // models' history hold the other coding), so the crossing goes through a transition.
    tarvo::test::Chain chain;
    for (int model : { 0, 2 })
        for (int order : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << modelName (model) << " " << (1 << order) << "x");
            tarvo::test::ClickRun run { chain };
            chain.set (tarvo::CachedParam::tubeBypass, 0.0f);
            chain.set (tarvo::CachedParam::modelMode, (float) model);
            chain.set (tarvo::CachedParam::analogExpansion, 0.0f);
            run.right = [] (long i) { return -0.5 * tarvo::test::clickSine (i); };
            run.prepare (64, order);
            run.run (4800);
            for (float expansion : { 50.0f, 0.0f })
            {
                SCOPED_TRACE (expansion);
                // The signal's own steepest step in either channel, taken from the last 1024
                // samples before the change, is the yardstick. It is measured anew on each pass,
                // so the return to 0 is judged against the signal at expansion 50.
                const float own = std::max (run.largestStep (0, run.size() - 1024, run.size()),
                                            run.largestStep (1, run.size() - 1024, run.size()));
                const size_t from = run.size();
                chain.set (tarvo::CachedParam::analogExpansion, expansion);
                run.run (2048);
                // The switch may add at most a fifth to the signal's normal step; a jump between
                // the two codings would show up as a larger one.
                EXPECT_LE (run.largestStepFrom (from), own * 1.2f);
            }
        }
}

TEST (StageChain, AtExpansionZeroTheTubeStageKeepsLeftAndRightApart)
{
    // "Expansion M/S" on (the default) with the expansion at 0 codes left and right: with a
    // silent left input, none of the right channel's distortion reaches the left output.
    for (int model : { tarvo::modelStandard, tarvo::modelProfessional, tarvo::modelHybridMinus })
    {
        SCOPED_TRACE (modelName (model));
        tarvo::test::Chain chain;
        chain.set (tarvo::CachedParam::modelMode, (float) model);
        chain.set (tarvo::CachedParam::tubeBypass, 0.0f);
        chain.set (tarvo::CachedParam::tubeDrive, 100.0f);
        chain.set (tarvo::CachedParam::analogExpansion, 0.0f);
        // With the mode off, left and right would stay apart anyway and the test would prove
        // nothing.
        ASSERT_GT (chain.get (tarvo::CachedParam::analogExpansionMS), 0.5f);
        chain.prepare (48000.0, 512, 1);
        float left = 0.0f, right = 0.0f;
        long pos = 0;
        for (int k = 0; k < 24; ++k)
        {
            std::vector<std::vector<float>> in (2, std::vector<float> (512, 0.0f));
            // Only the right channel is filled. Coded as mid and side it would appear in both with
            // opposite signs, and even-order distortion, which ignores the sign, would not cancel
            // when the left is decoded.
            for (int i = 0; i < 512; ++i)
                in[1][(size_t) i] = (float) (0.5 * std::sin (6.283185307179586 * 110.0 * (double) (pos + i) / 48000.0));
            pos += 512;
            const auto out = chain.run (in);
            for (int i = 0; i < 512; ++i)
            {
                left = std::max (left, std::abs (out[0][(size_t) i]));
                right = std::max (right, std::abs (out[1][(size_t) i]));
            }
        }
        // Guards against passing on a silent chain, whose left output would also be below the
        // limit.
        EXPECT_GT (right, 0.1f);
        // 1.0e-6 is -120 dB. The peak is taken from the first block on, so a leak during start-up
        // fails as well.
        EXPECT_LT (left, 1.0e-6f) << "left output at " << juce::Decibels::gainToDecibels (left) << " dB";
    }
}
