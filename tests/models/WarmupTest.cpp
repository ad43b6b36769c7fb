// LSTM warm-up: every loaded model of a family ends in the state that a reset and 512 steps
// of silence at the knob give; unloaded families are not touched; repeating is harmless.
#include "dsp/ChainTestSupport.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// Brute-force reference that the warm-up results are compared with. It works on a copy, so the
// argument only lends its weights: the reset wipes whatever state came along and the caller's
// model does not move. Inputs are ordered sample, then knob.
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

// Moves the state away from wherever it is, without a reset, so a warm-up that did nothing shows
// up as a mismatch. Where it ends depends on the state before; a snapshot for comparison therefore
// has to be taken after this call.
template <typename Model>
void disturb (Model& m)
{
    const float in[2] { 0.7f, 0.9f };
    for (int s = 0; s < 5; ++s)
        m.forward (in);
}

// Exact comparison without a tolerance, which works because both sides come from the same steps on
// the same inputs. The cell state counts as well as the hidden state, since both feed the next
// step.
template <typename Model>
bool sameState (const Model& a, const Model& b)
{
    return a.hiddenState() == b.hiddenState() && a.cellState() == b.cellState();
}

/** True when silence leaves the state at zero at any knob. */
template <typename Model>
bool restsAtZero (const Model& like)
{
    // Samples both ends and the middle of the knob's range; one nonzero hidden or cell state is
    // enough to answer false.
    for (float knob : { 0.0f, 0.5f, 1.0f })
    {
        const auto m = settled (like, knob);
        if (! m.hiddenState().isZero() || ! m.cellState().isZero())
            return false;
    }
    return true;
}

/** Both models of a pair in the settled state of the knob. */
template <typename Model>
void expectSettled (std::unique_ptr<Model> (&pair)[2], float knob, const char* what)
{
    for (int c = 0; c < 2; ++c)
    {
        // The model being checked also supplies the reference's weights. Its own state cannot leak
        // into the reference because settled resets the copy first.
        const auto ref = settled (*pair[c], knob);
        EXPECT_TRUE (sameState (*pair[c], ref)) << what << " channel " << c;
        // Networks built to rest at exactly zero on silence (the trained tube networks) settle
        // nowhere else; the others must have been moved there.
        if (! restsAtZero (*pair[c]))
            EXPECT_FALSE (ref.hiddenState().isZero()) << what << ": the generated weights should move the state";
    }
}

// GoogleTest builds a new fixture for each test, so the loaded flags and states that one test
// changes do not reach the next.
struct WarmupFixture : ::testing::Test
{
    VantrelProcessor proc;

    void SetUp() override
    {
        auto& p = proc;
        // The helpers dereference every model pointer without a check, so a failed load has to end
        // the test here; a fatal failure in SetUp keeps the body from running. One trans flag per
        // size covers both the A and the B pair.
        ASSERT_TRUE (p.tubeLstm32Loaded && p.transLstm32Loaded && p.tubeLstm64Loaded && p.transLstm64Loaded
                     && p.tubeLstm96Loaded && p.transLstm96Loaded);
    }

    // Ignores the loaded flags on purpose: a test that clears a flag still has the model objects,
    // and their states must be moved for the test to see whether the warm-up left them alone.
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
    // The last two cases give the stages different knobs, so a warm-up that swapped tube and trans
    // would fail. Both trans pairs, A and B, follow the one trans value.
    struct Case { float tube, trans; };
    for (const Case k : { Case { 0.0f, 0.0f }, Case { 0.7f, 0.25f }, Case { 1.0f, 0.6f } })
    {
        SCOPED_TRACE (testing::Message() << "knobs " << k.tube << ", " << k.trans);
        for (int rep = 0; rep < 2; ++rep) // twice in a row = once
        {
            // Disturbing again before the second pass forces that warm-up to start over from a
            // reset; merely continuing from the state found would end somewhere else.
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
    // All six flags are rewritten on each pass, so nothing carries over from the one before. The
    // last pass, none, clears no flag and is the control in which all families settle.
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
        // Full copies of the models, taken after the disturbance and before the warm-up, so they
        // hold exactly the state that an unloaded family has to keep.
        const auto before32 = *p.transBLstm32[1];
        const auto beforeTube64 = *p.tubeLstm64[0];
        const auto beforeTrans96 = *p.transALstm96[1];
        p.lstmWarmup32 (0.5f, 0.5f);
        p.lstmWarmup64_96 (0.5f, 0.5f);

        // Comparing two booleans tests both directions at once. With f == trans32 the state must
        // equal the snapshot; on the other six passes it must differ, because the warm-up has
        // moved it.
        EXPECT_EQ (sameState (*p.transBLstm32[1], before32), f == trans32);
        EXPECT_EQ (sameState (*p.tubeLstm64[0], beforeTube64), f == tube64);
        EXPECT_EQ (sameState (*p.transALstm96[1], beforeTrans96), f == trans96);
        if (f != tube32)
            expectSettled (p.tubeLstm32, 0.5f, "tube32");
    }
}

// Clears all six flags and calls both warm-up functions; one pair from each function stands for
// the rest.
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
    // Takes the value in the parameter's own units, such as 80 for 80 percent, and converts it,
    // because setValueNotifyingHost expects the normalised range 0 to 1.
    auto set = [this] (const char* id, float plain)
    {
        auto* prm = proc.apvts.getParameter (id);
        prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
    };
    set ("tubeDrive", 80.0f);
    set ("transTolerance", 30.0f);
    // Done before prepareToPlay, so that a settled state afterwards can only come from the
    // preparation.
    disturbAll();
    proc.setRateAndBufferSizeDetails (48000.0, 64);
    proc.prepareToPlay (48000.0, 64);
    // The knobs exactly as prepare reads them.
    const float kt = proc.apvts.getRawParameterValue ("tubeDrive")->load() * 0.01f;
    const float kx = proc.apvts.getRawParameterValue ("transTolerance")->load() * 0.01f;
    // The trip through the normalised range may change the last bits of 80. Near is enough to show
    // that the parameter took the value, while the exact comparisons below use kt and kx as read
    // back.
    ASSERT_NEAR (kt, 0.8f, 1e-4f);
    expectSettled (proc.tubeLstm96, kt, "tube96");
    expectSettled (proc.transBLstm64, kx, "transB64");

    // The first real step of silence continues the settled state (step 513 from zero).
    auto ref = settled (*proc.tubeLstm32[0], kt);
    const float in[2] { 0.0f, kt };
    // Each side advances its own model by one step, so both outputs belong to step 513 and must
    // agree to the bit.
    EXPECT_EQ (proc.tubeLstm32[0]->forward (in), ref.forward (in));
}

//==============================================================================
// A model that starts in the audio callback copies states settled off the audio thread.

struct ModelStartFixture : WarmupFixture
{
    // Knobs as fractions, 0.7 for a plain 70, valid once prepareAt has run. They are read back
    // from the parameters so that they carry the same bits as the values the states were settled
    // with.
    float kt = 0.0f, kx = 0.0f;

    // The parameters must be stored before prepareToPlay, which settles the states at the knobs it
    // finds there.
    void prepareAt (float tubePlain, float transPlain)
    {
        proc.cachedParam (tarvo::CachedParam::tubeDrive)->store (tubePlain);
        proc.cachedParam (tarvo::CachedParam::transTolerance)->store (transPlain);
        proc.setRateAndBufferSizeDetails (48000.0, 128);
        proc.prepareToPlay (48000.0, 128);
        kt = proc.cachedParam (tarvo::CachedParam::tubeDrive)->load() * 0.01f;
        kx = proc.cachedParam (tarvo::CachedParam::transTolerance)->load() * 0.01f;
    }

    /** Which of the nine families are in their settled state for the knobs (tube32,
        transA32, transB32, tube64, ... transB96); asserts the others kept `before`. */
    template <typename Model>
    static std::array<Model, 2> snapshot (std::unique_ptr<Model> (&pair)[2])
    {
        return { *pair[0], *pair[1] };
    }

    // Returns 1 when both channels are settled and 0 when both kept their state. A split pair
    // fails the expectation and yields 1 / 2 = 0. The snapshot must hold a disturbed state, since
    // a kept state that happened to be settled would count as 1.
    template <typename Model>
    static int settledOrKept (std::unique_ptr<Model> (&pair)[2], const std::array<Model, 2>& before, float knob)
    {
        int settledChannels = 0;
        for (int c = 0; c < 2; ++c)
        {
            if (sameState (*pair[c], settled (*pair[c], knob)))
                ++settledChannels;
            else
                EXPECT_TRUE (sameState (*pair[c], before[(size_t) c])) << "a family the model does not run was touched";
        }
        EXPECT_TRUE (settledChannels == 0 || settledChannels == 2) << "both channels start alike";
        return settledChannels / 2;
    }
};

TEST_F (ModelStartFixture, AStartingModelSettlesOnlyTheRecurrentFamiliesItRuns)
{
    prepareAt (70.0f, 40.0f);
    // sizeUsed gives the network size expected in each stage; 0 stands for a stage that runs no
    // recurrent network, so none of the three sizes may have moved there.
    struct Case { const char* name; int model; bool filmLoaded; std::array<int, 3> sizeUsed; }; // tube, transA, transB
    const Case cases[] = {
        { "Standard", tarvo::modelStandard, true, { 0, 0, 0 } },
        { "Hybrid", tarvo::modelHybrid, true, { 0, 0, 0 } },
        { "Hybrid without its networks", tarvo::modelHybrid, false, { 32, 32, 32 } },
        { "Professional", tarvo::modelProfessional, true, { 32, 32, 32 } },
        { "Professional+", tarvo::modelProfessionalPlus, true, { 64, 64, 64 } },
        { "Extreme", tarvo::modelExtreme, true, { 96, 96, 96 } },
    };
    auto& p = proc;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set for each case, because the Hybrid case expects no recurrent network with these flags
        // on and the 32 size in all three stages with them off.
        p.filmTubeLoaded = p.filmTransLoaded = c.filmLoaded;
        disturbAll();
        const auto t32 = snapshot (p.tubeLstm32), a32 = snapshot (p.transALstm32), b32 = snapshot (p.transBLstm32);
        const auto t64 = snapshot (p.tubeLstm64), a64 = snapshot (p.transALstm64), b64 = snapshot (p.transBLstm64);
        const auto t96 = snapshot (p.tubeLstm96), a96 = snapshot (p.transALstm96), b96 = snapshot (p.transBLstm96);

        // The knobs are the ones prepareAt settled for, so the states copied in real time,
        // selected by the final false, equal the exact reference.
        p.warmUpModelsFor (c.model, kt, kx, false);

        const std::array<int, 3> got32 { settledOrKept (p.tubeLstm32, t32, kt), settledOrKept (p.transALstm32, a32, kx),
                                         settledOrKept (p.transBLstm32, b32, kx) };
        const std::array<int, 3> got64 { settledOrKept (p.tubeLstm64, t64, kt), settledOrKept (p.transALstm64, a64, kx),
                                         settledOrKept (p.transBLstm64, b64, kx) };
        const std::array<int, 3> got96 { settledOrKept (p.tubeLstm96, t96, kt), settledOrKept (p.transALstm96, a96, kx),
                                         settledOrKept (p.transBLstm96, b96, kx) };
        // Each stage may settle in one size at most. For Professional+ got64 has to be 1 while
        // got32 and got96 are 0; for Standard all nine results are 0.
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ (got32[(size_t) s], c.sizeUsed[(size_t) s] == 32 ? 1 : 0) << "stage " << s;
            EXPECT_EQ (got64[(size_t) s], c.sizeUsed[(size_t) s] == 64 ? 1 : 0) << "stage " << s;
            EXPECT_EQ (got96[(size_t) s], c.sizeUsed[(size_t) s] == 96 ? 1 : 0) << "stage " << s;
        }
    }
}

TEST_F (ModelStartFixture, AKnobMovedSinceTheStatesWereMadeIsCopiedInRealTimeAndSettledExactlyOffline)
{
    prepareAt (20.0f, 60.0f);
    proc.lstmWarmStates.stop(); // the helper would catch up with the new knob by itself
    // Handed over only as an argument, against a prepared kx of 0.6; the stored parameter stays at
    // 60.
    const float moved = 0.9f;
    auto& p = proc;

    // Real time: the states made for the old knobs, copied; the callback steps nothing. The
    // transformer's knob moves: its networks settle somewhere else at every knob.
    disturbAll();
    p.warmUpModelsFor (tarvo::modelExtreme, kt, moved, false);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameState (*p.transALstm96[c], settled (*p.transALstm96[c], kx))) << c;
        EXPECT_FALSE (sameState (*p.transALstm96[c], settled (*p.transALstm96[c], moved))) << c;
        EXPECT_TRUE (sameState (*p.tubeLstm96[c], settled (*p.tubeLstm96[c], kt))) << c;
    }

    // Offline: a bounce must not depend on when the states were last made.
    disturbAll();
    // With the final argument true the states are settled at the knobs passed in. A copy of the
    // prepared states would leave the trans networks at 0.6 and fail the check for 0.9.
    p.warmUpModelsFor (tarvo::modelExtreme, kt, moved, true);
    expectSettled (p.transALstm96, moved, "transA96");
    expectSettled (p.transBLstm96, moved, "transB96");
    expectSettled (p.tubeLstm96, kt, "tube96");
}

TEST_F (ModelStartFixture, TheHelperSettlesTheStatesAgainOnceAKnobHasComeToRest)
{
    prepareAt (10.0f, 10.0f);
    // Without a running helper nothing would renew the states, and the loop below would use up its
    // whole wait.
    ASSERT_TRUE (proc.lstmWarmStates.isWatching());
    proc.cachedParam (tarvo::CachedParam::tubeDrive)->store (55.0f);
    proc.cachedParam (tarvo::CachedParam::transTolerance)->store (85.0f);
    const float newTube = proc.cachedParam (tarvo::CachedParam::tubeDrive)->load() * 0.01f;
    const float newTrans = proc.cachedParam (tarvo::CachedParam::transTolerance)->load() * 0.01f;

    // Bounded wait for the helper; what counts is the states it leaves.
    const tarvo::LstmWarmStates::Set* set = nullptr;
    // At most 1000 sleeps of 10 ms, about ten seconds; the loop ends early once both knobs have
    // arrived.
    for (int k = 0; k < 1000; ++k)
    {
        // Acquired anew on each pass, because a set fetched earlier need not be the one the helper
        // made last. The checks after the loop read the set from the final pass.
        set = &proc.lstmWarmStates.acquire();
        if (set->settledAt (tarvo::LstmWarmStates::tube, newTube) && set->settledAt (tarvo::LstmWarmStates::transA, newTrans))
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_TRUE (set->settledAt (tarvo::LstmWarmStates::tube, newTube) && set->settledAt (tarvo::LstmWarmStates::transA, newTrans));

    using W = tarvo::LstmWarmStates;
    // The set holds bare hidden and cell states, indexed by stage and not by channel, so sameState
    // does not fit. Channel 0's model provides the weights for the reference.
    auto expectState = [] (const auto& model, const auto& state, float knob, const char* what)
    {
        const auto ref = settled (model, knob);
        EXPECT_TRUE (state.hidden == ref.hiddenState() && state.cell == ref.cellState()) << what;
    };
    expectState (*proc.tubeLstm32[0], set->s32[W::tube], newTube, "tube32");
    expectState (*proc.tubeLstm96[0], set->s96[W::tube], newTube, "tube96");
    expectState (*proc.transALstm64[0], set->s64[W::transA], newTrans, "transA64");
    expectState (*proc.transBLstm32[0], set->s32[W::transB], newTrans, "transB32");
}

TEST_F (ModelStartFixture, ModelChangesAndTransportJumpsInTheCallbackAllocateNothing)
{
    tarvo::test::SongPosition head;

    proc.cachedParam (tarvo::CachedParam::tubeBypass)->store (0.0f);
    prepareAt (50.0f, 50.0f);
    proc.setPlayHead (&head);
    juce::AudioBuffer<float> b (2, 128);
    juce::MidiBuffer midi;
    // The buffer is filled before the trap is armed, so only processBlock is counted. The sine
    // follows the song position, which keeps the signal continuous from one block to the next
    // until the position jumps.
    auto callback = [&] (juce::int64 position)
    {
        head.samples = position;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
                b.setSample (c, i, 0.2f * std::sin (0.03f * (float) (position + i)));
        tarvo::test::AllocationTrap trap;
        proc.processBlock (b, midi);
        trap.disarm();
        return trap.allocations();
    };

    juce::int64 position = 48000 * 10;
    for (int k = 0; k < 4; ++k, position += 128)
        callback (position); // the first blocks size what they need
    std::size_t allocations = 0;
    for (bool offline : { false, true })
    {
        proc.setNonRealtime (offline);
        // Neighbouring entries differ, and the second pass starts with another model than the
        // first ended on, so each of these callbacks has a model change to handle.
        for (int m : { tarvo::modelProfessional, tarvo::modelExtreme, tarvo::modelHybridPlus, tarvo::modelProfessionalPlus,
                       tarvo::modelHybrid, tarvo::modelStandard, tarvo::modelHybridMinus, tarvo::modelExtreme })
        {
            proc.cachedParam (tarvo::CachedParam::modelMode)->store ((float) m);
            allocations += callback (position);
            position += 128;
        }
        // The first pass has reached 480000 + 12 * 128 = 481536 when the position drops to 0.
        // Going back to ten seconds afterwards gives the offline pass a forward jump as well.
        allocations += callback (0); // the loop wraps back
        position = 48000 * 10;
    }
    // The play head is a local, while the processor belongs to the fixture and outlives it, so the
    // pointer has to be cleared before the test returns.
    proc.setPlayHead (nullptr);
    EXPECT_EQ (allocations, 0u);
}
} // namespace
