/*
 * Checks a stack of dilated three-tap convolution layers, each with a per-channel scale and shift
 * before its tanh, against a slow double-precision model of the same arithmetic. FileWeights draws
 * one set of random weights and loads it into the block through the setters; referenceForward
 * reads the same arrays directly, so a mix-up of indices on the block's side shows up as a numeric
 * difference. makeFrames supplies the input as interleaved pairs of signal and conditioning. The
 * tests then run the block as a stream: prepare sets the capacity, setFiLM the conditioning, reset
 * returns to rest, and successive forward calls continue from the histories left by the previous
 * one.
 */
#include "../../src/models/FiLMWaveNetConvBlock.h"
#include "../support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Weights in the model files' layout, dense and random in every tap and layer.
struct FileWeights
{
    int ch = 0, layers = 0;
    // With 8 channels, the weight of layer 1 for output 2, input 3 and tap 1 sits at (2 * 8 + 3) *
    // 3 + 1 = 58.
    std::vector<std::vector<double>> conv;  // [layer][(o * k + j) * 3 + tap]
    std::vector<std::vector<double>> convBias;
    // Used by layer 0 alone, whose two inputs must be widened to ch before they can be added to
    // its output.
    std::vector<double> res;                // [o * 2 + input]
    std::vector<double> resBias;
    // Each layer owns 2 * ch consecutive entries, ch scales and then ch shifts, so layer l starts
    // at 2 * ch * l.
    std::vector<double> filmW, filmB;

    // Layer 0 reads the raw pair of signal and conditioning; later layers read the ch outputs of
    // the layer before.
    static int inChannels (int layer, int ch) { return layer == 0 ? 2 : ch; }

    FileWeights (int channels, int numLayers, unsigned seed) : ch (channels), layers (numLayers)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        // floats, so that the block holds exactly these values
        auto f = [&] (double scale) { return (double) (float) (scale * u (rng)); };
        for (int l = 0; l < layers; ++l)
        {
            const int k = inChannels (l, ch);
            // An output sums 3 * k products. Weights uniform in +-1.6 / sqrt(3k) give that sum a
            // standard deviation of about 0.92 for unit inputs, whether k is 2 or 24, so tanh is
            // driven beyond its linear part without being pinned at 1.
            const double scale = 1.6 / std::sqrt (3.0 * k);
            conv.emplace_back();
            for (int i = 0; i < ch * k * 3; ++i)
                conv.back().push_back (f (scale));
            convBias.emplace_back();
            for (int o = 0; o < ch; ++o)
                convBias.back().push_back (f (0.2));
        }
        for (int i = 0; i < ch * 2; ++i)
            res.push_back (f (0.8));
        for (int o = 0; o < ch; ++o)
            resBias.push_back (f (0.1));
        for (int l = 0; l < layers; ++l)
        {
            for (int c = 0; c < ch; ++c) // scales around 1
            {
                filmW.push_back (f (0.3));
                // Rounded to float after the 1 is added, because the sum is the value the block
                // stores.
                filmB.push_back ((double) (float) (1.0 + 0.3 * u (rng)));
            }
            for (int c = 0; c < ch; ++c) // shifts around 0
            {
                filmW.push_back (f (0.2));
                filmB.push_back (f (0.2));
            }
        }
    }

    // The ASSERT macros need a void function and only leave this one: a refused setter fails the
    // test and ends the loading, but the test body still runs on.
    template <typename Block>
    void applyTo (Block& b) const
    {
        for (int l = 0; l < layers; ++l)
        {
            const int k = inChannels (l, ch);
            for (int o = 0; o < ch; ++o)
            {
                for (int j = 0; j < k; ++j)
                    for (int tap = 0; tap < 3; ++tap)
                        ASSERT_TRUE (b.setConvWeight (l, o, j, tap, (float) conv[(size_t) l][(size_t) ((o * k + j) * 3 + tap)]));
                ASSERT_TRUE (b.setConvBias (l, o, (float) convBias[(size_t) l][(size_t) o]));
            }
        }
        for (int o = 0; o < ch; ++o)
        {
            ASSERT_TRUE (b.setResProjWeight (o, 0, (float) res[(size_t) (o * 2)]));
            ASSERT_TRUE (b.setResProjWeight (o, 1, (float) res[(size_t) (o * 2 + 1)]));
            ASSERT_TRUE (b.setResProjBias (o, (float) resBias[(size_t) o]));
        }
        for (size_t i = 0; i < filmW.size(); ++i)
            ASSERT_TRUE (b.setFiLMGenerator ((int) i, (float) filmW[i], (float) filmB[i]));
    }
};

// Per-frame reference over a whole stream that follows silence: each layer's taps
// read the layer input at t, t - d and t - 2d directly. The silence is as long as
// the stack looks back, so every layer has settled on it before the stream starts.
std::vector<double> referenceForward (const FileWeights& w, const std::vector<float>& stream, double cond)
{
    // Sets the upper limit for this reference: a stack may have at most 20 layers.
    static const int dilationTable[20] = { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512,
                                           1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    // Ten layers look back 2 * (1 + 2 + ... + 512) = 2046 frames, twenty look back 4092.
    int lead = 0;
    for (int l = 0; l < w.layers; ++l)
        lead += 2 * dilationTable[l];
    std::vector<float> frames;
    for (int t = 0; t < lead; ++t)
    {
        frames.push_back (0.0f);
        // Silence means a zero signal only. The conditioning is also an input of layer 0, so it
        // must already have its final value here or the layers would settle on another rest state.
        frames.push_back ((float) cond);
    }
    frames.insert (frames.end(), stream.begin(), stream.end());
    const int n = (int) frames.size() / 2;
    const int ch = w.ch;
    std::vector<double> input (frames.begin(), frames.end());
    std::vector<double> skip ((size_t) (n * ch), 0.0);
    int k = 2;
    for (int l = 0; l < w.layers; ++l)
    {
        const int d = dilationTable[l];
        std::vector<double> next ((size_t) (n * ch));
        for (int t = 0; t < n; ++t)
        {
            for (int o = 0; o < ch; ++o)
            {
                double s = w.convBias[(size_t) l][(size_t) o];
                for (int tap = 0; tap < 3; ++tap)
                {
                    // Tap 2 is the current frame and tap 0 the oldest: with d = 4 and t = 10 the
                    // taps read frames 2, 6 and 10.
                    const int src = t - (2 - tap) * d;
                    // Frames before the start count as zero. This only affects the lead-in,
                    // because from frame lead onwards no path through the stack reaches back past
                    // frame 0.
                    if (src < 0)
                        continue;
                    for (int j = 0; j < k; ++j)
                        s += w.conv[(size_t) l][(size_t) ((o * k + j) * 3 + tap)] * input[(size_t) (src * k + j)];
                }
                const size_t p = (size_t) (2 * ch * l);
                const double gamma = w.filmW[p + (size_t) o] * cond + w.filmB[p + (size_t) o];
                const double beta = w.filmW[p + (size_t) (ch + o)] * cond + w.filmB[p + (size_t) (ch + o)];
                // Scale and shift act on the convolution sum with its bias, before the tanh.
                const double a = std::tanh (s * gamma + beta);
                // The block's output is the sum of the layers' tanh values; the residual goes to
                // the next layer only.
                skip[(size_t) (t * ch + o)] += a;
                // Layer 0 projects its two inputs to ch values, the others pass their input
                // through unchanged.
                const double residual = l == 0
                    ? w.resBias[(size_t) o] + w.res[(size_t) (o * 2)] * input[(size_t) (t * 2)] + w.res[(size_t) (o * 2 + 1)] * input[(size_t) (t * 2 + 1)]
                    : input[(size_t) (t * ch + o)];
                next[(size_t) (t * ch + o)] = a + residual;
            }
        }
        input = std::move (next);
        k = ch;
    }
    // Drops the lead-in, so that index 0 is the first frame of the caller's stream.
    return std::vector<double> (skip.begin() + (std::ptrdiff_t) (lead * ch), skip.end());
}

// Interleaved pairs of signal and constant conditioning. The noise keeps neighbouring frames
// distinct, so a tap that reads one frame too early or late changes the result.
std::vector<float> makeFrames (int n, float cond, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    std::vector<float> frames;
    for (int t = 0; t < n; ++t)
    {
        frames.push_back (0.7f * std::sin (0.031f * (float) t) * std::sin (0.0017f * (float) t + 0.4f) + noise (rng));
        frames.push_back (cond);
    }
    return frames;
}

// A block together with the weights it was loaded from. The seed depends on the shape, for example
// 1000 + 56 + 10 = 1066 for 8 channels and 10 layers, so a failure repeats with the same numbers.
template <typename Block>
struct Fixture
{
    static constexpr int ch = Block::channels;
    std::unique_ptr<Block> block = std::make_unique<Block>();
    FileWeights weights { Block::channels, Block::layers, 1000u + (unsigned) (Block::channels * 7 + Block::layers) };

    Fixture() { weights.applyTo (*block); }
};

template <typename Block>
class FiLMBlockTest : public ::testing::Test
{
};

using BlockTypes = ::testing::Types<FiLMWaveNetConvBlock<8, 2, 10>, FiLMWaveNetConvBlock<16, 2, 10>, FiLMWaveNetConvBlock<24, 2, 20>>;
TYPED_TEST_SUITE (FiLMBlockTest, BlockTypes);

// Long enough for the widest taps (two times 512 frames back) to reach real signal.
constexpr int streamFrames = 1100;

// Runs the whole stream in one call and compares each output value with the reference.
TYPED_TEST (FiLMBlockTest, MatchesPerFrameReference)
{
    Fixture<TypeParam> fx;
    const float cond = 0.35f;
    const auto frames = makeFrames (streamFrames, cond, 5u);
    fx.block->prepare (streamFrames);
    fx.block->setFiLM (cond);
    // Must come after setFiLM, since the reference's silent lead-in ran at this same conditioning.
    fx.block->reset(); // from rest at this conditioning

    std::vector<float> out ((size_t) (streamFrames * fx.ch));
    fx.block->forward (frames.data(), out.data(), streamFrames);

    const auto ref = referenceForward (fx.weights, frames, cond);
    double worst = 0.0, largest = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        worst = std::max (worst, std::abs (out[i] - ref[i]));
        largest = std::max (largest, std::abs (ref[i]));
    }
    // The limit grows with the signal: a largest output of 9 allows 2e-4, while the constant part
    // still covers outputs near zero.
    EXPECT_LT (worst, 2e-5 * (1.0 + largest)) << "largest output " << largest;
    EXPECT_GT (largest, 1.0); // the fixture drives the layers well away from zero
}

// The histories have to carry over between calls, whatever the block sizes of the caller are.
TYPED_TEST (FiLMBlockTest, ARunSplitIntoAnyPiecesEqualsOneCall)
{
    Fixture<TypeParam> fx;
    const float cond = 0.8f;
    const auto frames = makeFrames (streamFrames, cond, 11u);
    fx.block->setFiLM (cond);

    fx.block->prepare (streamFrames);
    fx.block->reset();
    std::vector<float> whole ((size_t) (streamFrames * fx.ch));
    fx.block->forward (frames.data(), whole.data(), streamFrames);

    // pieces of 1 frame, odd sizes, the capacity, and sizes across tile edges
    const std::vector<std::vector<int>> patterns = {
        { 1 }, { 1, 2, 3, 65, 127, 1, 300 }, { 200 }, { 63, 64, 65, 1, 1, 129 },
    };
    for (const auto& pattern : patterns)
    {
        fx.block->reset();
        std::vector<float> pieces ((size_t) (streamFrames * fx.ch));
        int done = 0;
        for (size_t p = 0; done < streamFrames; ++p)
        {
            // The pattern repeats and the last piece is cut to fit: pieces of 200 give five full
            // ones and one of 100.
            const int n = std::min (pattern[p % pattern.size()], streamFrames - done);
            fx.block->forward (frames.data() + done * 2, pieces.data() + done * fx.ch, n);
            done += n;
        }
        // Only closeness is asked for, as other piece borders may group the sums differently and
        // round differently.
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_NEAR (pieces[i], whole[i], 2e-5f * (1.0f + std::abs (whole[i]))) << "value " << i << ", first piece " << pattern[0];
    }
}

TYPED_TEST (FiLMBlockTest, ResetRestartsTheStreamAndPrepareKeepsIt)
{
    Fixture<TypeParam> fx;
    const int n = 200;
    const auto frames = makeFrames (n, 0.5f, 3u);
    fx.block->setFiLM (0.5f);
    fx.block->prepare (n);
    fx.block->reset();

    std::vector<float> a ((size_t) (n * fx.ch)), b (a.size()), c (a.size());
    fx.block->forward (frames.data(), a.data(), n);
    fx.block->forward (frames.data(), b.data(), n);
    EXPECT_NE (a, b); // the second run sees the first one's history
    fx.block->reset();
    fx.block->forward (frames.data(), c.data(), n);
    // Exact equality is fair here: the same calls from the same rest state do the same arithmetic.
    EXPECT_EQ (a, c);

    // a new capacity keeps the histories: first half, re-prepare, second half
    fx.block->reset();
    fx.block->forward (frames.data(), c.data(), n);
    // The next call passes 200 frames at a capacity of 7, so forward must also cope with runs
    // longer than it was prepared for.
    fx.block->prepare (7);
    std::vector<float> d (a.size());
    fx.block->forward (frames.data(), d.data(), n);
    // The yardstick is b, the second run without a prepare in between.
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_NEAR (d[i], b[i], 2e-5f * (1.0f + std::abs (b[i])));
}

TYPED_TEST (FiLMBlockTest, ZeroGeneratorSilencesEveryLayer)
{
    // gammas 1 and betas 0 until the first setFiLM; a generator of zeros then
    // makes every tanh input 0, so the block output is 0 for any input
    Fixture<TypeParam> fx;
    for (int i = 0; i < TypeParam::filmParameterCount; ++i)
        fx.block->setFiLMGenerator (i, 0.0f, 0.0f);
    const int n = 50;
    const auto frames = makeFrames (n, 0.5f, 9u);
    fx.block->prepare (n);
    std::vector<float> out ((size_t) (n * fx.ch));
    fx.block->forward (frames.data(), out.data(), n);
    // Storing generator values does not alter the scales in use; they take effect at the next
    // setFiLM, so this output is not yet zero.
    EXPECT_GT (Eigen::Map<Eigen::VectorXf> (out.data(), (Eigen::Index) out.size()).cwiseAbs().maxCoeff(), 0.0f);
    fx.block->setFiLM (0.5f);
    fx.block->forward (frames.data(), out.data(), n);
    EXPECT_EQ (Eigen::Map<Eigen::VectorXf> (out.data(), (Eigen::Index) out.size()).cwiseAbs().maxCoeff(), 0.0f);
}

// Follows one mono channel through the helper: scaling by norm, pairing with the conditioning, the
// block, then the dense head that reduces ch values to one sample.
TYPED_TEST (FiLMBlockTest, ChannelEntryScalesInputAndAppliesTheDenseHead)
{
    Fixture<TypeParam> fx;
    const int n = 96;
    const float norm = 0.8f, cond = 0.25f;
    std::vector<double> input;
    for (int i = 0; i < n; ++i)
        input.push_back (0.9 * std::sin (0.2 * i));
    Eigen::RowVectorXf denseW (fx.ch);
    // Gives -0.2, -0.1, 0, 0.1, 0.2 in turn, so swapped channels or a lost sign change the sum.
    for (int c = 0; c < fx.ch; ++c)
        denseW[c] = 0.1f * (float) (c % 5) - 0.2f;
    const float denseB = 0.03f;

    fx.block->prepare (n);
    fx.block->setFiLM (cond);
    fx.block->reset();
    std::vector<float> tmp ((size_t) (n * fx.ch)), pairs ((size_t) (2 * n)), out ((size_t) n);
    filmForwardChannel (*fx.block, tmp.data(), pairs.data(), out.data(), denseW, denseB, norm, cond, input.data(), n);

    std::vector<float> frames;
    for (double x : input)
    {
        // Compared exactly below, so the steps matter: narrow to float first, then multiply by the
        // reciprocal 1 / 0.8.
        frames.push_back ((float) x * (1.0f / norm));
        frames.push_back (cond);
    }
    EXPECT_EQ (pairs, frames);
    const auto ref = referenceForward (fx.weights, frames, cond);
    for (int i = 0; i < n; ++i)
    {
        double y = denseB;
        for (int c = 0; c < fx.ch; ++c)
            y += ref[(size_t) (i * fx.ch + c)] * denseW[c];
        ASSERT_NEAR (out[(size_t) i], y, 5e-5) << i;
    }

    // the float and double entries are one code path
    std::vector<float> inputF (input.begin(), input.end()), outF ((size_t) n);
    fx.block->reset();
    // The double input is narrowed to float before use, so starting from floats gives the same
    // bits.
    filmForwardChannel (*fx.block, tmp.data(), pairs.data(), outF.data(), denseW, denseB, norm, cond, inputF.data(), n);
    EXPECT_EQ (out, outF);
}

TYPED_TEST (FiLMBlockTest, ForwardPassDoesNotAllocate)
{
    Fixture<TypeParam> fx;
    const int maxFrames = 512;
    const auto frames = makeFrames (maxFrames, 0.6f, 17u);
    std::vector<float> tmp ((size_t) (maxFrames * fx.ch)), pairs ((size_t) (2 * maxFrames)), out ((size_t) maxFrames);
    Eigen::RowVectorXf denseW = Eigen::RowVectorXf::Constant (fx.ch, 0.1f);
    fx.block->prepare (maxFrames);
    fx.block->reset();

    // Armed once the buffers and weights exist, so that only calls made while streaming are
    // counted.
    tarvo::test::AllocationTrap trap;
    for (int n : { maxFrames, 1, 37, 64, 65, 300 })
    {
        fx.block->setFiLM (0.6f);
        fx.block->forward (frames.data(), tmp.data(), n);
        filmForwardChannel (*fx.block, tmp.data(), pairs.data(), out.data(), denseW, 0.0f, 1.0f, 0.6f, frames.data(), n);
    }
    fx.block->reset();
    // Disarmed before the checks, whose own messages may allocate.
    trap.disarm();
    EXPECT_EQ (trap.allocations(), 0u) << trap.bytes() << " bytes";
}

TEST (FiLMBlockSetters, OutOfRangeIndicesAreRefused)
{
    auto b = std::make_unique<FiLMWaveNetConvBlock<8, 2, 10>>();
    EXPECT_FALSE (b->setConvWeight (10, 0, 0, 0, 1.0f));
    EXPECT_FALSE (b->setConvWeight (0, 8, 0, 0, 1.0f));
    EXPECT_FALSE (b->setConvWeight (0, 0, 2, 0, 1.0f)); // layer 0 has two inputs
    EXPECT_TRUE (b->setConvWeight (1, 0, 7, 0, 1.0f));
    EXPECT_FALSE (b->setConvWeight (1, 0, 0, 3, 1.0f));
    EXPECT_FALSE (b->setResProjWeight (0, 2, 1.0f));
    // Two values per channel and layer make 2 * 8 * 10 = 160 parameters, so 159 is the last index.
    EXPECT_FALSE (b->setFiLMGenerator (160, 1.0f, 1.0f));
    EXPECT_TRUE (b->setFiLMGenerator (159, 1.0f, 1.0f));
    EXPECT_EQ ((FiLMWaveNetConvBlock<8, 2, 10>::lookBack()), 2046);
    EXPECT_EQ ((FiLMWaveNetConvBlock<24, 2, 20>::lookBack()), 4092);
}

} // namespace
