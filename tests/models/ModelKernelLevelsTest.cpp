// The model kernels of every instruction-set level this machine runs, against the Eigen
// implementations they replaced (tests/models/reference) and against the baseline (SSE2)
// kernels, on random weights and on the generated model files; and the start-up choice of
// the level as a pure function of the CPU features and the override variable.
//
// Tolerance: every output within 2e-5 of the reference, relative to the larger of 1 and the
// reference's peak. The kernels sum in another order than Eigen's products and fuse their
// multiply-adds where the instruction set has them, so they agree to float rounding; the
// rounding grows a little through the 20-layer residual chain and the recurrent state, and
// stays below 2e-6 here, while an indexing fault is off by orders of magnitude more.
#include "../support/ChildTest.h"
#include "../support/ScratchFolder.h"
#include "LstmTestWeights.h"
#include "gpu/KernelTestFixtures.h"
#include "reference/EigenFilmReference.h"
#include "reference/EigenLstmReference.h"

#include "models/CpuLevel.h"
#include "models/FiLMWaveNetConvBlock.h"
#include "models/LstmModel.h"
#include "models/ModelDocumentLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using tarvo::CpuFeatures;
using tarvo::CpuLevel;

constexpr double tolerance = 2e-5;

// Lists the levels from lowest to highest. The order matters: the level checks below store their
// baseline when they meet sse2 and compare each later level with it, so sse2 has to come first. A
// level without a kernel table is left out.
std::vector<CpuLevel> levelsThisMachineRuns()
{
    std::vector<CpuLevel> levels;
    for (auto level : { CpuLevel::sse2, CpuLevel::avx2, CpuLevel::avx512 })
        if (tarvo::kernels::tableFor (level) != nullptr)
            levels.push_back (level);
    return levels;
}

/** Largest difference and the reference's peak over a comparison. */
struct Agreement
{
    // Both are absolute values, and the peak is taken from the expected side only, so a kernel
    // that overshoots cannot widen its own tolerance.
    double worst = 0.0, peak = 0.0;

    // Accumulates over calls, so several runs or channels can be judged together by their common
    // worst difference and peak.
    void add (const float* got, const float* expected, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            worst = std::max (worst, std::abs ((double) got[i] - (double) expected[i]));
            peak = std::max (peak, std::abs ((double) expected[i]));
        }
    }
    // With a peak of 3 the limit is 6e-5; with a peak of 0.2 it stays at 2e-5, so quiet outputs
    // are judged by an absolute limit.
    bool holds() const { return worst < tolerance * std::max (1.0, peak); }
};

std::string describe (CpuLevel level, const char* source, const Agreement& a)
{
    return std::string (tarvo::cpuLevelName (level)) + ", " + source + ": worst " + std::to_string (a.worst) + " of peak "
         + std::to_string (a.peak);
}

/** Keeps the worst difference in the test report (--gtest_output=xml), so the margin to the
    tolerance can be read from any run. */
void record (CpuLevel level, const std::string& what, const Agreement& a)
{
    // Three significant digits with an exponent take about ten characters, so both numbers and the
    // words between them fit well within the buffer.
    char text[64];
    std::snprintf (text, sizeof text, "%.3g of peak %.3g", a.worst, a.peak);
    ::testing::Test::RecordProperty (std::string (tarvo::cpuLevelName (level)) + " " + what, text);
}

//==============================================================================
// Start-up choice

CpuFeatures withAvx2()
{
    CpuFeatures f;
    f.avx2 = f.fma = f.osSavesYmm = true;
    return f;
}

// Starts from the AVX2 set because the AVX-512 level also depends on it: the case below that
// clears only the avx2 flag has to end at sse2, not at avx512.
CpuFeatures withAvx512()
{
    auto f = withAvx2();
    f.avx512f = f.avx512dq = f.avx512bw = f.avx512vl = f.osSavesZmm = true;
    return f;
}

TEST (CpuLevelChoice, FollowsTheFeaturesAndAnOverrideOnlyLowersIt)
{
    struct Case
    {
        const char* what;
        CpuFeatures features;
        const char* overrideText;
        CpuLevel expected;
    };
    // Takes the features by value and clears one flag through a pointer to member, so each such
    // case differs from a full set by exactly one flag.
    auto without = [] (CpuFeatures f, bool CpuFeatures::*flag)
    {
        f.*flag = false;
        return f;
    };
    // A null override stands for an unset variable. Losing one of the AVX-512 flags tried here
    // steps down to avx2, while losing AVX2, FMA or the saved YMM state goes down to sse2. A
    // recognised override can only lower that result; an empty or unknown one leaves it as it was.
    const Case cases[] = {
        { "nothing beyond x86-64", {}, nullptr, CpuLevel::sse2 },
        { "AVX2 and FMA", withAvx2(), nullptr, CpuLevel::avx2 },
        { "AVX2 without FMA", without (withAvx2(), &CpuFeatures::fma), nullptr, CpuLevel::sse2 },
        { "AVX2 the OS does not save", without (withAvx2(), &CpuFeatures::osSavesYmm), nullptr, CpuLevel::sse2 },
        { "AVX-512", withAvx512(), nullptr, CpuLevel::avx512 },
        { "AVX-512 the OS does not save", without (withAvx512(), &CpuFeatures::osSavesZmm), nullptr, CpuLevel::avx2 },
        { "AVX-512 without VL", without (withAvx512(), &CpuFeatures::avx512vl), nullptr, CpuLevel::avx2 },
        { "AVX-512 without BW", without (withAvx512(), &CpuFeatures::avx512bw), nullptr, CpuLevel::avx2 },
        { "AVX-512 without DQ", without (withAvx512(), &CpuFeatures::avx512dq), nullptr, CpuLevel::avx2 },
        { "AVX-512 flags but no AVX2", without (withAvx512(), &CpuFeatures::avx2), nullptr, CpuLevel::sse2 },
        { "override sse2", withAvx512(), "sse2", CpuLevel::sse2 },
        { "override in capitals with blanks", withAvx512(), " AVX2\n", CpuLevel::avx2 },
        { "override avx512 on the machine that has it", withAvx512(), "avx512", CpuLevel::avx512 },
        { "override cannot raise", withAvx2(), "avx512", CpuLevel::avx2 },
        { "override cannot raise from baseline", {}, "avx2", CpuLevel::sse2 },
        { "empty override", withAvx512(), "", CpuLevel::avx512 },
        { "unknown override", withAvx512(), "fastest", CpuLevel::avx512 },
        { "a prefix is no name", withAvx512(), "avx", CpuLevel::avx512 },
        { "a longer word is no name", withAvx512(), "sse2x", CpuLevel::avx512 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (tarvo::chooseCpuLevel (c.features, c.overrideText), c.expected) << c.what;
        // The same arguments a second time must give the same answer, so a choice remembered from
        // an earlier call would show here.
        EXPECT_EQ (tarvo::chooseCpuLevel (c.features, c.overrideText), c.expected) << c.what << " (again)";
    }
}

TEST (CpuLevelChoice, TheTablesAreTheLevelsThisMachineRuns)
{
    const auto features = tarvo::detectCpuFeatures();
    for (auto level : { CpuLevel::sse2, CpuLevel::avx2, CpuLevel::avx512 })
    {
        const auto* table = tarvo::kernels::tableFor (level);
        // Checked in both directions: a supported level must have a table, and an unsupported one
        // must not, or kernels could run instructions the processor lacks.
        EXPECT_EQ (table != nullptr, tarvo::cpuLevelSupported (features, level)) << tarvo::cpuLevelName (level);
        if (table != nullptr)
        {
            // Catches a lookup that returns another level's table, which the null check alone
            // would let pass.
            EXPECT_EQ (table->level, level);
        }
    }
    ASSERT_NE (tarvo::kernels::tableFor (CpuLevel::sse2), nullptr);
    EXPECT_EQ (tarvo::kernels::activeTable().level, tarvo::activeCpuLevel());
    // Repeats the choice from the same environment variable, so the test also holds when the whole
    // run is started with an override.
    EXPECT_EQ (tarvo::activeCpuLevel(), tarvo::chooseCpuLevel (features, std::getenv ("TARVO_CPU_LEVEL")));
}

// The variable is read once per process, so a child process reports what it chose.
constexpr const char* childReport = "TARVO_CPU_LEVEL_CHILD_REPORT";

// Disabled: it runs only as the child of the test below.
TEST (CpuLevelChild, DISABLED_ReportsTheLevelOfNewModels)
{
    // Running disabled tests by hand leaves this variable unset, so the test skips itself instead
    // of writing a report nobody reads.
    const char* report = std::getenv (childReport);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as the child of CpuLevelChoice.TheOverrideVariableReachesTheModels";
    // Neither model gets a useKernels() call, so the levels reported are the ones they picked by
    // themselves.
    auto block = std::make_unique<FiLMWaveNetConvBlock<8, 2, 10>>();
    auto lstm = std::make_unique<LstmModel32>();
    // The stream is a temporary that closes at the end of the statement, so the report is complete
    // before the child exits. The three words are the process level, the FiLM block's level and
    // the LSTM's, in the order the parent compares.
    std::ofstream (report) << tarvo::cpuLevelName (tarvo::activeCpuLevel()) << ' ' << tarvo::cpuLevelName (block->kernelLevel())
                           << ' ' << tarvo::cpuLevelName (lstm->kernelLevel());
}

TEST (CpuLevelChoice, TheOverrideVariableReachesTheModels)
{
    const tarvo::test::ScratchFolder scratch ("tarvo-cpu-level");
    const std::string report = scratch.file ("report.txt");

    // Asks for sse2 because that level is the baseline and can be chosen on every x86-64 machine.
    // The assertion stops the test before it reads a report from a child that failed.
    ASSERT_TRUE (tarvo::test::runTestInChild ("CpuLevelChild.DISABLED_ReportsTheLevelOfNewModels", { "TARVO_CPU_LEVEL" },
                                              { std::string (childReport) + "=" + report, "TARVO_CPU_LEVEL=sse2" }));

    std::string text;
    // If the report cannot be opened, the text stays empty and the comparison below fails.
    std::getline (std::ifstream (report), text);
    EXPECT_EQ (text, "sse2 sse2 sse2");
}

//==============================================================================
// FiLM blocks

// Runs of different lengths that reach every layer's deepest tap: one frame, odd lengths,
// a run across the kernels' run capacity and the largest block the block is prepared for.
constexpr int filmMaxFrames = 1100;
// The position decides the path: lengths 7, 1100 and 256 go through forward(), and 1, 513, 33 and
// 299 through the dense head. Inserting a length shifts the later ones to the other path. No
// length may exceed filmMaxFrames, which sizes the buffers.
const std::vector<int> filmRuns { 1, 7, 513, filmMaxFrames, 33, 256, 299 };

template <typename Block>
struct FilmOutputs
{
    std::vector<float> block, head;  // forward() and the dense-head path, run after run
};

/** Both entry points over the runs, the kernels of one level against the Eigen block on the
    same stream. Odd runs use forward(), even runs the dense-head path. */
template <typename Block>
FilmOutputs<Block> runFilm (const Block& source, const Eigen::RowVectorXf& denseW, float denseB, float norm,
                            CpuLevel level, Agreement& blockAgreement, Agreement& headAgreement)
{
    constexpr int Ch = Block::channels;
    // Works on a copy, so the caller's block can serve as the same starting point for the next
    // level.
    auto block = std::make_unique<Block> (source);
    EXPECT_TRUE (block->useKernels (level));
    block->prepare (filmMaxFrames);
    // Reset once, before the first run. Nothing is reset inside the loop, so each run continues
    // from the history left by the one before, whichever path that took.
    block->reset();
    tarvo::test::EigenFilmReference<Block> reference (*block, filmMaxFrames);

    FilmOutputs<Block> outputs;
    std::vector<float> tmp ((size_t) filmMaxFrames * Ch), pairs ((size_t) filmMaxFrames * 2), out ((size_t) filmMaxFrames);
    std::vector<float> expected ((size_t) filmMaxFrames * Ch), expectedHead ((size_t) filmMaxFrames);
    for (size_t r = 0; r < filmRuns.size(); ++r)
    {
        const int n = filmRuns[r];
        // Rises from 0.15 in the first run to 0.75 in the seventh, so the modulation has to be
        // updated between runs while the history carries on.
        const float cond = 0.15f + 0.1f * (float) r;
        block->setFiLM (cond);
        // The seed depends only on the run, so every level gets the same signal and its outputs
        // can be compared with the sse2 ones element by element.
        const auto signal = tarvo::gputest::testSignal (n, 300u + (unsigned) r, 0.8f);
        if (r % 2 == 1)
        {
            std::vector<float> frames;
            // Interleaves signal and condition, the two inputs per frame that the first layer
            // takes: frame i sits at 2i and 2i + 1.
            for (float x : signal)
            {
                frames.push_back (x);
                frames.push_back (cond);
            }
            block->forward (frames.data(), tmp.data(), n);
            reference.forward (frames.data(), expected.data(), n);
            blockAgreement.add (tmp.data(), expected.data(), (size_t) n * Ch);
            outputs.block.insert (outputs.block.end(), tmp.begin(), tmp.begin() + n * Ch);
        }
        else
        {
            // The reference reads its input from pairs, which this call is given to fill, so the
            // call has to come first. That way norm and cond reach the reference through the
            // prepared input, and both sides start from identical frames.
            filmForwardChannel (*block, tmp.data(), pairs.data(), out.data(), denseW, denseB, norm, cond, signal.data(), n);
            reference.forward (pairs.data(), expected.data(), n);
            reference.denseHead (expected.data(), denseW.data(), denseB, expectedHead.data(), n);
            headAgreement.add (out.data(), expectedHead.data(), (size_t) n);
            outputs.head.insert (outputs.head.end(), out.begin(), out.begin() + n);
        }
    }
    return outputs;
}

template <typename Block>
void checkFilmLevels (const Block& source, const Eigen::RowVectorXf& denseW, float denseB, float norm, const char* what)
{
    FilmOutputs<Block> baseline;
    for (auto level : levelsThisMachineRuns())
    {
        Agreement blockAgreement, headAgreement;
        const auto outputs = runFilm (source, denseW, denseB, norm, level, blockAgreement, headAgreement);
        EXPECT_TRUE (blockAgreement.holds()) << describe (level, what, blockAgreement) << " (block output)";
        EXPECT_TRUE (headAgreement.holds()) << describe (level, what, headAgreement) << " (dense head)";
        record (level, std::string (what) + " block", blockAgreement);
        record (level, std::string (what) + " head", headAgreement);
        // Below a peak of 1 the tolerance is absolute, so outputs close to zero would agree
        // whatever the kernels did. This check keeps the comparison meaningful.
        EXPECT_GT (blockAgreement.peak, 0.5) << what << ": the fixture should drive the layers well away from zero";

        if (level == CpuLevel::sse2)
        {
            baseline = outputs;
            continue;
        }
        // Every level goes through the same run list, so the outputs have equal lengths and the
        // baseline's size is valid for both. Block and head share one Agreement, and with it the
        // larger of their peaks.
        Agreement toBaseline;
        toBaseline.add (outputs.block.data(), baseline.block.data(), baseline.block.size());
        toBaseline.add (outputs.head.data(), baseline.head.data(), baseline.head.size());
        EXPECT_TRUE (toBaseline.holds()) << describe (level, what, toBaseline) << " (against sse2)";
        record (level, std::string (what) + " against sse2", toBaseline);
    }
}

template <typename Block>
class FilmKernelLevels : public ::testing::Test
{
};

using FilmBlocks = ::testing::Types<FiLMWaveNetConvBlock<8, 2, 10>, FiLMWaveNetConvBlock<16, 2, 10>, FiLMWaveNetConvBlock<24, 2, 20>>;
TYPED_TEST_SUITE (FilmKernelLevels, FilmBlocks);

TYPED_TEST (FilmKernelLevels, RandomWeightsMatchTheEigenBlockAndTheBaseline)
{
    tarvo::gputest::RandomModel<TypeParam> model (77u);
    checkFilmLevels (*model.block, model.denseW, model.denseB, 1.0f, "random weights");
}

TYPED_TEST (FilmKernelLevels, GeneratedModelMatchesTheEigenBlockAndTheBaseline)
{
    constexpr int Ch = TypeParam::channels;
    // The channel count alone selects the file, which works while the block types in the list have
    // different counts. Another type with 8 or 16 channels would get the same file, and any other
    // count falls to the last one.
    const std::string file = Ch == 8 ? "film_trans_B_10L8ch.json" : Ch == 16 ? "film_tube_R.json" : "film_trans_A_plus.json";
    tarvo::gputest::FileModel<TypeParam> model (file);
    ASSERT_TRUE (model.loaded) << file;
    checkFilmLevels (*model.block, model.denseW, model.denseB, model.norm, file.c_str());
}

//==============================================================================
// Recurrent models

template <typename Model>
bool loadLstmFile (const std::string& name, Model& into)
{
    std::ifstream f (std::string (TARVO_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    const auto doc = tarvo::models::parseDocument (text.data(), text.size());
    // The loader fills a pair of models, but only the first is handed back. Norm, residual flag
    // and parsed weights are dropped, so the comparison covers the bare recurrent model and its
    // output layer.
    std::unique_ptr<Model> pair[2] = { std::make_unique<Model>(), std::make_unique<Model>() };
    float norm = 1.0f;
    bool residual = false;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    if (! tarvo::models::loadLstmDocument (doc, pair, norm, residual, lstm, dense))
        return false;
    // Reached only after a successful load; on failure the caller's model is left untouched.
    into = *pair[0];
    return true;
}

/** Left and right channels over 400 steps, the kernels of one level against two Eigen
    models: the first half one channel at a time, the second half as a pair. */
template <int H>
std::vector<float> runLstmPair (const LstmModelT<H>& leftSource, const LstmModelT<H>& rightSource, CpuLevel level,
                                Agreement& agreement)
{
    using Model = LstmModelT<H>;
    // Copies again, so choosing a level here does not change the source models that the next level
    // starts from.
    std::unique_ptr<Model> m[2] = { std::make_unique<Model> (leftSource), std::make_unique<Model> (rightSource) };
    tarvo::test::EigenLstmReference<H> ref[2] = { tarvo::test::EigenLstmReference<H> (leftSource),
                                                  tarvo::test::EigenLstmReference<H> (rightSource) };
    for (auto& model : m)
        EXPECT_TRUE (model->useKernels (level));

    // The fixed seed gives every level the same noise. Braced lists are evaluated from left to
    // right, so the left channel always takes the first draw of a step.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    std::vector<float> outputs;
    constexpr int steps = 400;
    for (int n = 0; n < steps; ++n)
    {
        // Holds each value for 90 steps: 0, 1/3, 2/3, 1, then 0 again from step 360. The change to
        // paired processing at step 200 falls inside the 2/3 stretch, so it does not coincide with
        // a jump of the knob.
        const float knob = (float) ((n / 90) % 4) / 3.0f;
        const float in[2][2] = { { 0.8f * std::sin (0.05f * (float) n) + noise (rng), knob },
                                 { 0.6f * std::sin (0.031f * (float) n + 1.0f) + noise (rng), knob } };
        float y[2];
        if (n < steps / 2)
        {
            y[0] = m[0]->forward (in[0]);
            y[1] = m[1]->forward (in[1]);
        }
        else
        {
            // Continues from the state the single-channel calls left behind, so a pair path that
            // kept its state elsewhere would drift from the reference here.
            Model::forwardPair (*m[0], *m[1], in[0], in[1], y[0], y[1]);
        }
        for (int c = 0; c < 2; ++c)
        {
            // The reference handles one channel at a time throughout, which makes it independent
            // of how the kernels pair the channels.
            const float expected = ref[c].forward (in[c]);
            agreement.add (&y[c], &expected, 1);
            // Compared exactly, since both are meant to be the same stored value and no arithmetic
            // lies between them.
            EXPECT_EQ (y[c], m[c]->getOutput());
            // Left and right alternate, giving 800 values per level in the same order each time.
            outputs.push_back (y[c]);
        }
    }
    return outputs;
}

template <int H>
void checkLstmLevels (const LstmModelT<H>& left, const LstmModelT<H>& right, const std::string& what)
{
    std::vector<float> baseline;
    for (auto level : levelsThisMachineRuns())
    {
        Agreement agreement;
        const auto outputs = runLstmPair (left, right, level, agreement);
        EXPECT_TRUE (agreement.holds()) << describe (level, what.c_str(), agreement);
        record (level, what, agreement);
        // As with the FiLM blocks, a model that barely responds would pass the absolute tolerance
        // without proving anything.
        EXPECT_GT (agreement.peak, 0.05) << what << ": the fixture should reach a meaningful output range";
        if (level == CpuLevel::sse2)
        {
            baseline = outputs;
            continue;
        }
        Agreement toBaseline;
        toBaseline.add (outputs.data(), baseline.data(), baseline.size());
        EXPECT_TRUE (toBaseline.holds()) << describe (level, what.c_str(), toBaseline) << " (against sse2)";
        record (level, what + " against sse2", toBaseline);
    }
}

template <typename Model>
class LstmKernelLevels : public ::testing::Test
{
};

using LstmModels = ::testing::Types<LstmModel32, LstmModel64, LstmModel96>;
TYPED_TEST_SUITE (LstmKernelLevels, LstmModels);

TYPED_TEST (LstmKernelLevels, RandomWeightsMatchTheEigenModelAndTheBaseline)
{
    constexpr int H = TypeParam::hiddenSize;
    ParsedLSTMWeights lstm, otherLstm;
    ParsedDenseWeights dense, otherDense;
    // Adding H to the seed gives each size its own weights, and the different bases keep the two
    // channels' models apart.
    tarvo::test::randomLstmWeights (H, 1234u + H, lstm, dense);
    tarvo::test::randomLstmWeights (H, 99u + H, otherLstm, otherDense);

    TypeParam model, other;
    ASSERT_TRUE (model.setWeights (lstm, dense));
    ASSERT_TRUE (other.setWeights (otherLstm, otherDense));
    TypeParam twin = model;
    ASSERT_TRUE (model.sharesWeightsWith (twin));
    ASSERT_FALSE (model.sharesWeightsWith (other));

    // one weight changed after the copy: equal sources no longer
    TypeParam touched = model;
    // Changes the entry at the highest row and column, (31, 127) for 32 units, so a comparison
    // that stops early would still take the two models for equal.
    touched.setRecurrentWeight (H - 1, 4 * H - 1, touched.getRecurrentWeight (H - 1, 4 * H - 1) + 0.5f);
    ASSERT_FALSE (model.sharesWeightsWith (touched));

    // The three pairs cover shared weights, weights that differ throughout and weights that differ
    // in one entry. The last is the hardest to notice: running both channels on the left model's
    // weights would push the right output away from its reference.
    checkLstmLevels<H> (model, twin, "random weights, shared");
    checkLstmLevels<H> (model, other, "random weights, different per channel");
    checkLstmLevels<H> (model, touched, "random weights, one changed");
}

TYPED_TEST (LstmKernelLevels, GeneratedModelsMatchTheEigenModelAndTheBaseline)
{
    constexpr int H = TypeParam::hiddenSize;
    // The 32-unit files carry no size in their names: model_tube_R_lstm_sd.json against
    // model_tube_R_lstm_sd_64.json for 64 units.
    const std::string suffix = H == 32 ? "" : "_" + std::to_string (H);
    for (const char* stage : { "tube_R", "trans_A" })
    {
        const std::string file = std::string ("model_") + stage + "_lstm_sd" + suffix + ".json";
        TypeParam model;
        ASSERT_TRUE (loadLstmFile (file, model)) << file;
        // Both channels use the same model, but their input signals differ, so mixed-up channel
        // states would still show.
        checkLstmLevels<H> (model, model, file);
    }
}
} // namespace
