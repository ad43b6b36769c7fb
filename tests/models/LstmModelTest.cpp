/*
 * Checks LSTM models of 32, 64 and 96 units against a plain double-precision cell.
 * randomLstmWeights fills the parsed records, setWeights loads them into the model, and
 * ReferenceLstm keeps its own copy, so both start from the same numbers and a zero state. Each
 * step takes a pair of audio sample and knob value and advances the hidden and cell state, which
 * is why the two must be stepped in lockstep. The other tests cover what happens to that state and
 * to the weights on reset, warm-up, assignment and refused input, and a hand-made network of four
 * units pins down the gate order.
 */
#include "../../src/models/LstmModel.h"
#include "../support/AllocationTrap.h"
#include "LstmTestWeights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Straightforward double-precision LSTM cell (PyTorch formulation) with a
// dense output, computed from the parsed records directly.
struct ReferenceLstm
{
    int H;
    ParsedLSTMWeights w;
    ParsedDenseWeights dense;
    std::vector<double> h, c;

    ReferenceLstm (int hidden, ParsedLSTMWeights lstm, ParsedDenseWeights d)
        : H (hidden), w (std::move (lstm)), dense (std::move (d)), h ((size_t) hidden, 0.0), c ((size_t) hidden, 0.0) {}

    // Advances the state by one sample and returns the dense output computed from the new hidden
    // state.
    double step (double in0, double in1)
    {
        // Four blocks of H values: input gate, forget gate, cell candidate, output gate. With H =
        // 32, unit 5 finds its values at 5, 37, 69 and 101.
        std::vector<double> z ((size_t) (4 * H));
        // All sums are finished before the unit loop below overwrites h, because each gate of each
        // unit reads the hidden state of the previous step.
        for (int k = 0; k < 4 * H; ++k)
        {
            double s = w.bias[(size_t) k] + w.Wih[0][(size_t) k] * in0 + w.Wih[1][(size_t) k] * in1;
            // The first index is the unit the value comes from, the second the gate row it feeds.
            for (int j = 0; j < H; ++j)
                s += w.Whh[(size_t) j][(size_t) k] * h[(size_t) j];
            z[(size_t) k] = s;
        }
        auto sigmoid = [] (double v) { return 1.0 / (1.0 + std::exp (-v)); };
        double y = dense.bias[0];
        for (int u = 0; u < H; ++u)
        {
            const double i = sigmoid (z[(size_t) u]);
            const double f = sigmoid (z[(size_t) (H + u)]);
            const double g = std::tanh (z[(size_t) (2 * H + u)]);
            const double o = sigmoid (z[(size_t) (3 * H + u)]);
            c[(size_t) u] = f * c[(size_t) u] + i * g;
            // Reads the cell value just updated, so the order of these two lines matters.
            h[(size_t) u] = o * std::tanh (c[(size_t) u]);
            y += dense.weight[0][(size_t) u] * h[(size_t) u];
        }
        return y;
    }
};

using tarvo::test::randomLstmWeights;

template <typename Model>
class LstmModelTest : public ::testing::Test
{
};

using ModelTypes = ::testing::Types<LstmModel32, LstmModel64, LstmModel96>;
TYPED_TEST_SUITE (LstmModelTest, ModelTypes);

// Steps both side by side. An error in the state feeds into later steps, so holding the limit for
// 600 steps also rules out slow drift.
TYPED_TEST (LstmModelTest, StepsMatchDoublePrecisionReference)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    randomLstmWeights (H, 1234u + H, lstm, dense);

    auto model = std::make_unique<TypeParam>();
    ASSERT_TRUE (model->setWeights (lstm, dense));
    ReferenceLstm ref (H, lstm, dense);

    std::mt19937 rng (99);
    std::uniform_real_distribution<float> amp (-1.2f, 1.2f);
    double worst = 0.0;
    for (int n = 0; n < 600; ++n)
    {
        // a drifting sine with noise, and a knob that moves now and then
        const float x = 0.8f * std::sin (0.05f * (float) n) + 0.2f * amp (rng);
        // Holds each value for 150 steps: 0, 1/3, 2/3, then 1.
        const float knob = (float) ((n / 150) % 4) / 3.0f;
        const float in[2] { x, knob };
        const double expected = ref.step (x, knob);
        const float got = model->forward (in);
        worst = std::max (worst, std::abs ((double) got - expected));
        ASSERT_NEAR (got, expected, 1e-5) << "step " << n;
        ASSERT_EQ (got, model->getOutput());
    }
    // the fixture must reach a meaningful output range, or the check is weak
    EXPECT_GT (std::abs (ref.step (0.5, 0.5)), 0.01);
}

// The first pass starts from a new model and the second from a reset one, so equal outputs mean
// that reset leaves nothing behind.
TYPED_TEST (LstmModelTest, ResetReturnsToZeroStateAndRepeatsOutputs)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    randomLstmWeights (H, 7u, lstm, dense);
    auto model = std::make_unique<TypeParam>();
    ASSERT_TRUE (model->setWeights (lstm, dense));

    std::vector<float> first, second;
    for (int pass = 0; pass < 2; ++pass)
    {
        auto& outs = pass == 0 ? first : second;
        for (int n = 0; n < 64; ++n)
        {
            const float in[2] { 0.5f * std::sin (0.3f * (float) n), 0.7f };
            outs.push_back (model->forward (in));
        }
        // Without a state that has moved, the zero checks after reset would prove nothing.
        EXPECT_GT (model->hiddenState().cwiseAbs().maxCoeff(), 0.0f);
        model->reset();
        EXPECT_EQ (model->hiddenState().cwiseAbs().maxCoeff(), 0.0f);
        EXPECT_EQ (model->cellState().cwiseAbs().maxCoeff(), 0.0f);
        // The stored output is cleared too. It is not the head evaluated at a zero state, which
        // would give the dense bias of 0.05.
        EXPECT_EQ (model->getOutput(), 0.0f);
    }
    EXPECT_EQ (first, second);
}

// Compares two models with different pasts, then sets the warmed state against explicit steps of
// the reference.
TYPED_TEST (LstmModelTest, WarmUpSettlesTheStateTheFirstRealStepContinues)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    randomLstmWeights (H, 21u, lstm, dense);
    auto a = std::make_unique<TypeParam>();
    auto b = std::make_unique<TypeParam>();
    ASSERT_TRUE (a->setWeights (lstm, dense));
    ASSERT_TRUE (b->setWeights (lstm, dense));

    const float knob = 0.6f;
    // b starts from some other history; warm-up must erase it
    for (int n = 0; n < 100; ++n)
    {
        const float in[2] { 0.9f * std::sin ((float) n), 0.1f };
        b->forward (in);
    }
    a->warmUp (knob);
    b->warmUp (knob);
    // Exact equality requires warmUp to start from zero state; continuing from b's history would
    // leave at least rounding differences.
    EXPECT_EQ (a->hiddenState(), b->hiddenState());
    EXPECT_EQ (a->cellState(), b->cellState());

    // twice in a row leaves the same state as once
    b->warmUp (knob);
    EXPECT_EQ (a->hiddenState(), b->hiddenState());

    // the warmed state equals 512 explicit silent steps from zero...
    ReferenceLstm ref (H, lstm, dense);
    for (int n = 0; n < TypeParam::defaultWarmupSteps; ++n)
        ref.step (0.0, knob);
    // ...so the next silent step continues it rather than starting from zero
    const float in[2] { 0.0f, knob };
    const double expected = ref.step (0.0, knob);
    EXPECT_NEAR (a->forward (in), expected, 1e-5);

    auto cold = std::make_unique<TypeParam>();
    ASSERT_TRUE (cold->setWeights (lstm, dense));
    // Shows that the warm-up matters: an unwarmed model must differ visibly from the settled
    // output.
    EXPECT_GT (std::abs (cold->forward (in) - (float) expected), 1e-4f)
        << "fixture too weak: a cold start gives the settled output already";
}

TYPED_TEST (LstmModelTest, SteppingAndWarmUpDoNotAllocate)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    randomLstmWeights (H, 5u, lstm, dense);
    auto model = std::make_unique<TypeParam>();
    ASSERT_TRUE (model->setWeights (lstm, dense));

    float sink = 0.0f;
    // setWeights stays outside the trap; only warm-up, stepping and reset have to do without
    // allocations.
    tarvo::test::AllocationTrap trap;
    model->warmUp (0.3f);
    for (int n = 0; n < 256; ++n)
    {
        const float in[2] { 0.01f * (float) n, 0.3f };
        sink += model->forward (in);
    }
    model->reset();
    trap.disarm();
    EXPECT_EQ (trap.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}

// Assignment must take over the weights by sharing them and copy the state as well.
TYPED_TEST (LstmModelTest, AssigningAModelOfTheSameSizeCopiesWithoutAllocating)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    randomLstmWeights (H, 11u, lstm, dense);
    auto source = std::make_unique<TypeParam>();
    auto target = std::make_unique<TypeParam>();
    ASSERT_TRUE (source->setWeights (lstm, dense));
    const float in[2] { 0.3f, 0.6f };
    // Moves the source away from the zero state, so that a state that was not copied would be
    // noticed.
    source->forward (in);

    tarvo::test::AllocationTrap trap;
    *target = *source;
    trap.disarm();
    EXPECT_EQ (trap.allocations(), 0u);
    EXPECT_TRUE (target->sharesWeightsWith (*source));
    EXPECT_EQ (target->hiddenState(), source->hiddenState());
    // Both step once from the copied state. If they shared it, the second call would start one
    // step later and give another result.
    EXPECT_EQ (target->forward (in), source->forward (in));
}

TYPED_TEST (LstmModelTest, WeightsOfAnotherShapeAreRefusedAndLeaveTheModelUnchanged)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights good;
    ParsedDenseWeights goodDense;
    randomLstmWeights (H, 3u, good, goodDense);

    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture; they may still name H
        // because it is a constexpr.
        void (*spoil) (ParsedLSTMWeights&, ParsedDenseWeights&);
    };
    // Each entry breaks one dimension of an otherwise good set. The flat dense weight has H rows
    // of one value instead of one row of H.
    const Case cases[] = {
        { "one input row (a one-input network)", [] (ParsedLSTMWeights& l, ParsedDenseWeights&) { l.Wih.resize (1); } },
        { "input row too short", [] (ParsedLSTMWeights& l, ParsedDenseWeights&) { l.Wih[1].pop_back(); } },
        { "recurrent rows missing", [] (ParsedLSTMWeights& l, ParsedDenseWeights&) { l.Whh.pop_back(); } },
        { "recurrent row too short", [] (ParsedLSTMWeights& l, ParsedDenseWeights&) { l.Whh.back().pop_back(); } },
        { "bias short", [] (ParsedLSTMWeights& l, ParsedDenseWeights&) { l.bias.pop_back(); } },
        { "dense weight flat", [] (ParsedLSTMWeights&, ParsedDenseWeights& d) { d.weight.assign (H, std::vector<float> (1, 0.1f)); } },
        { "dense weight short", [] (ParsedLSTMWeights&, ParsedDenseWeights& d) { d.weight[0].pop_back(); } },
        { "dense bias empty", [] (ParsedLSTMWeights&, ParsedDenseWeights& d) { d.bias.clear(); } },
    };

    for (const auto& c : cases)
    {
        auto model = std::make_unique<TypeParam>();
        ASSERT_TRUE (model->setWeights (good, goodDense));
        ParsedLSTMWeights lstm = good;
        ParsedDenseWeights dense = goodDense;
        c.spoil (lstm, dense);
        // Shifts the remaining input weights by 1, so that copying them before all shapes are
        // checked would show at index (0, 0).
        for (auto& row : lstm.Wih)
            for (auto& v : row)
                v += 1.0f;
        EXPECT_FALSE (model->setWeights (lstm, dense)) << c.what;
        EXPECT_EQ (model->getInputWeight (0, 0), good.Wih[0][0]) << c.what;
        // The far corner of the recurrent matrix must survive as well, even in the cases whose
        // records no longer contain it.
        EXPECT_EQ (model->getRecurrentWeight (H - 1, 4 * H - 1), good.Whh[(size_t) H - 1][(size_t) (4 * H - 1)]) << c.what;
    }
}

// The weights not set here have to be zero for the expected value to hold.
TEST (LstmModelLayout, SettersKeepStateDictionaryOrderAcrossGates)
{
    // One unit's gates set by hand: with only the cell candidate fed and every
    // sigmoid gate saturated open, one step gives h = tanh(tanh(in0)).
    LstmModelT<4> tiny;
    constexpr int H = 4;
    for (int u = 0; u < H; ++u)
    {
        // A sigmoid at 30 is within about 1e-13 of 1, and at -30 as close to 0, so the gates add
        // no visible error.
        tiny.setBias (LstmModelT<4>::inputGate * H + u, 30.0f);
        tiny.setBias (LstmModelT<4>::forgetGate * H + u, -30.0f);
        tiny.setBias (LstmModelT<4>::outputGate * H + u, 30.0f);
        // Unit u gets the weight 1 + u and the head listens to unit 2 only, so the result is
        // tanh(tanh(0.4 * 3)), about 0.682. Any other unit or gate order gives another number.
        tiny.setInputWeight (0, LstmModelT<4>::cellGate * H + u, 1.0f + (float) u);
        tiny.setDenseWeight (u, u == 2 ? 1.0f : 0.0f);
    }
    const float in[2] { 0.4f, 0.0f };
    EXPECT_NEAR (tiny.forward (in), std::tanh (std::tanh (0.4 * 3.0)), 1e-6);
    EXPECT_FLOAT_EQ (tiny.getBias (LstmModelT<4>::forgetGate * H + 1), -30.0f);
    EXPECT_FLOAT_EQ (tiny.getInputWeight (0, LstmModelT<4>::cellGate * H + 3), 4.0f);
}

} // namespace
