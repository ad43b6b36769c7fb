// FiLM block prepasses: the right channel runs on the worker, the left on the calling
// thread, with exactly the result of running each channel through its block alone; mono
// input leaves the worker alone; oversized blocks are refused; no allocation anywhere.
#include "processor/PluginProcessor.h"

#include "../support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
// Both constants are fixed because the fixture passes them to prepareToPlay, and the capacity test
// compares the scratch size with four times hostBlock.
constexpr double sampleRate = 48000.0;
constexpr int hostBlock = 64; // FiLM capacity 4 x 64 frames

// Sums a slow sine and a faster quiet one. freq is a factor, not hertz: 3.0 advances the phase by
// 0.003 radians a sample. Passing the count of samples already produced as offset continues the
// same waveform across calls.
template <typename T>
std::vector<T> tone (int n, double freq, int offset)
{
    std::vector<T> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (T) (0.4 * std::sin (0.001 * freq * (double) (i + offset)) + 0.05 * std::sin (0.37 * (double) (i + offset)));
    return v;
}

// Compares the first n samples only, because the stage's output scratch keeps its full capacity
// and holds old values past the current block.
float maxDiff (const std::vector<float>& a, const std::vector<float>& b, int n)
{
    float d = 0.0f;
    for (int i = 0; i < n; ++i)
        d = std::max (d, std::abs (a[(size_t) i] - b[(size_t) i]));
    return d;
}

// GoogleTest builds a new fixture for each test, so one test may stop the worker or advance the
// block histories without affecting another.
struct PrepassFixture : ::testing::Test
{
    std::unique_ptr<VantrelProcessor> proc = std::make_unique<VantrelProcessor>();

    void SetUp() override
    {
        proc->setRateAndBufferSizeDetails (sampleRate, hostBlock);
        proc->prepareToPlay (sampleRate, hostBlock);
        // A fatal failure in SetUp skips the test body, so no test reaches the blocks unless all
        // three models are loaded and the worker is running.
        ASSERT_TRUE (proc->filmTubeLoaded && proc->filmPlusTransLoaded && proc->filmMinusTransLoaded);
        ASSERT_TRUE (proc->filmWorker.isRunning());
    }

    /** One family's tube stage, by reference to the processor's members. */
    template <typename Block>
    struct Stage
    {
        // Index 0 is the left channel and 1 the right, in this and the following arrays. They are
        // references, so a Stage must not outlive proc.
        std::unique_ptr<Block> (&blocks)[2];
        std::vector<float> (&tmp)[2];
        std::vector<float> (&pairs)[2];
        std::vector<float> (&out)[2];
        const Eigen::RowVectorXf& denseW;
        float denseB;
        float norm;
    };

    Stage<VantrelProcessor::FiLMBlock> hybrid()
    {
        auto& p = *proc;
        return { p.filmTubeBlocks, p.filmTubeTmp, p.filmTubePairs, p.filmTubeOut, p.filmTubeDenseW, p.filmTubeDenseB, p.filmTubeNorm };
    }
    // Only the blocks, dense weights and norm carry the B in their names. The scratch and output
    // vectors are named for the family alone.
    Stage<VantrelProcessor::FiLMPlusBlock> hybridPlus()
    {
        auto& p = *proc;
        return { p.filmPlusTransBBlocks, p.filmPlusTransTmp, p.filmPlusTransPairs, p.filmPlusTransOut,
                 p.filmPlusTransBDenseW, p.filmPlusTransBDenseB, p.filmPlusTransBNorm };
    }
    Stage<VantrelProcessor::FiLMMinusBlock> hybridMinus()
    {
        auto& p = *proc;
        return { p.filmMinusTransABlocks, p.filmMinusTransTmp, p.filmMinusTransPairs, p.filmMinusTransOut,
                 p.filmMinusTransADenseW, p.filmMinusTransADenseB, p.filmMinusTransANorm };
    }

    // Both channel pointers are filled in even for a mono call; the channels argument alone says
    // how many are to be processed.
    template <typename Block, typename T>
    void prepass (Stage<Block>& s, std::vector<T>& l, std::vector<T>& r, int channels, int n, float cond)
    {
        T* ch[2] { l.data(), r.data() };
        proc->filmStagePrepass (s.blocks, s.tmp, s.pairs, s.out, s.denseW, s.denseB, s.norm, cond, ch, channels, n);
    }

    /** Two consecutive stereo prepasses against each channel run alone through a copy of
        its block (the second call checks that the histories carry over). */
    template <typename Block, typename T>
    void checkStereoMatchesChannelsAlone (Stage<Block> s, bool workerExpected)
    {
        // The copies are taken before the first prepass, so they start from the same history as
        // the blocks under test and then advance in step with them.
        Block refBlock[2] { *s.blocks[0], *s.blocks[1] };
        const auto jobsBefore = proc->filmWorker.completedJobs();
        const int sizes[] { 200, 37 };
        int offset = 0;
        for (int n : sizes)
        {
            // The conditioning changes between the two blocks, so a value kept from the first call
            // would show as a difference in the second.
            const float cond = n == 200 ? 0.3f : 0.8f;
            // The channels get different signals, so swapped inputs or outputs cannot pass
            // unnoticed.
            auto l = tone<T> (n, 3.0, offset), r = tone<T> (n, 7.0, offset + 11);
            prepass (s, l, r, 2, n, cond);
            offset += n;

            const std::vector<T>* in[2] { &l, &r };
            for (int c = 0; c < 2; ++c)
            {
                std::vector<float> tmp ((size_t) n * Block::channels), pairs ((size_t) n * 2), out ((size_t) n);
                // The reference block needs its conditioning set before the forward pass, and cond
                // goes to filmForwardChannel as well.
                refBlock[c].setFiLM (cond);
                filmForwardChannel (refBlock[c], tmp.data(), pairs.data(), out.data(), s.denseW, s.denseB, s.norm, cond,
                                    in[c]->data(), n);
                // The tolerance is zero because both paths do the same arithmetic on the same
                // state; the choice of thread must not change a single sample.
                EXPECT_EQ (maxDiff (out, s.out[c], n), 0.0f) << "channel " << c << ", n " << n;
            }
        }
        // Each stereo prepass hands over one job, for the right channel, so two block sizes make
        // two jobs.
        EXPECT_EQ (proc->filmWorker.completedJobs() - jobsBefore, workerExpected ? 2u : 0u);
    }
};

TEST_F (PrepassFixture, StereoRightChannelRunsOnTheWorkerWithTheSameResult)
{
    checkStereoMatchesChannelsAlone<VantrelProcessor::FiLMBlock, float> (hybrid(), true);
    checkStereoMatchesChannelsAlone<VantrelProcessor::FiLMPlusBlock, double> (hybridPlus(), true);
    // The same blocks are used again on the next line with double input. No reset is needed, since
    // the reference copies are taken afresh with whatever history this call leaves.
    checkStereoMatchesChannelsAlone<VantrelProcessor::FiLMMinusBlock, float> (hybridMinus(), true);
    checkStereoMatchesChannelsAlone<VantrelProcessor::FiLMMinusBlock, double> (hybridMinus(), true);
}

TEST_F (PrepassFixture, WithoutAWorkerBothChannelsRunInline)
{
    proc->stopFilmWorker();
    checkStereoMatchesChannelsAlone<VantrelProcessor::FiLMBlock, double> (hybrid(), false);
}

TEST_F (PrepassFixture, MonoRunsOnlyTheLeftBlockAndLeavesTheWorkerAlone)
{
    auto s = hybrid();
    // 123 is a marker: if it is still there after the mono call, the right output was not written.
    std::fill (s.out[1].begin(), s.out[1].end(), 123.0f);
    const auto rightHistory = s.blocks[1]->historyOf (0);
    const auto jobs = proc->filmWorker.completedJobs();

    const int n = 100;
    auto l = tone<float> (n, 5.0, 0), r = tone<float> (n, 9.0, 0);
    prepass (s, l, r, 1, n, 0.5f);

    EXPECT_EQ (proc->filmWorker.completedJobs(), jobs);
    // Nothing may be left handed over, since no right channel job was due.
    EXPECT_FALSE (proc->filmWorker.isHandedOver());
    EXPECT_EQ (s.out[1][0], 123.0f);
    EXPECT_EQ (s.blocks[1]->historyOf (0), rightHistory);
    EXPECT_NE (s.out[0][0], 0.0f);
}

TEST_F (PrepassFixture, BlocksBeyondTheScratchOrEmptyAreRefused)
{
    auto s = hybridMinus();
    const int capacity = static_cast<int> (s.out[0].size());
    ASSERT_EQ (capacity, 4 * hostBlock);
    // With capacity 256 this tries 0 and 257, the nearest sizes outside the accepted range.
    for (int n : { 0, capacity + 1 })
    {
        SCOPED_TRACE (n);
        for (auto& o : s.out)
            std::fill (o.begin(), o.end(), 7.0f);
        // At least one sample is generated, so the channel pointers refer to real storage even
        // when n is 0.
        auto l = tone<float> (std::max (n, 1), 3.0, 0), r = l;
        const auto jobs = proc->filmWorker.completedJobs();
        prepass (s, l, r, 2, n, 0.5f);
        EXPECT_EQ (s.out[0][0], 7.0f);
        EXPECT_EQ (s.out[1][0], 7.0f);
        EXPECT_EQ (proc->filmWorker.completedJobs(), jobs);
    }
}

TEST_F (PrepassFixture, PrepassesAndLstmSteppingDoNotAllocate)
{
    std::optional<tarvo::test::AllocationTrap> workerTrap;
    // A job is a plain function with a context pointer, so the state travels through a small
    // struct. This one constructs the trap on the worker thread itself; the struct must live until
    // the wait returns.
    struct Arm { std::optional<tarvo::test::AllocationTrap>* t; static void run (void* s) { static_cast<Arm*> (s)->t->emplace(); } } arm { &workerTrap };
    struct Disarm { std::optional<tarvo::test::AllocationTrap>* t; static void run (void* s) { (*static_cast<Disarm*> (s)->t)->disarm(); } } disarm { &workerTrap };
    proc->filmParallelRun ({ &Arm::run, &arm });
    proc->filmParallelWait();

    const int n = 4 * hostBlock;
    auto lf = tone<float> (n, 3.0, 0), rf = tone<float> (n, 4.0, 0);
    auto ld = tone<double> (n, 3.0, 0), rd = tone<double> (n, 4.0, 0);
    auto a = hybrid();
    auto b = hybridPlus();
    auto c = hybridMinus();
    // Read after the arming job has finished, so that job is not part of the count below.
    const auto jobs = proc->filmWorker.completedJobs();

    float sink = 0.0f;
    {
        // Signals and stages are built before this point, as their vectors allocate. The trap then
        // covers float and double input at full capacity.
        tarvo::test::AllocationTrap audioTrap;
        for (int rep = 0; rep < 2; ++rep)
        {
            prepass (a, lf, rf, 2, n, 0.4f);
            prepass (a, ld, rd, 2, n, 0.4f);
            prepass (b, lf, rf, 2, n, 0.6f);
            prepass (b, ld, rd, 2, n, 0.6f);
            prepass (c, lf, rf, 2, n, 0.2f);
            prepass (c, ld, rd, 2, n, 0.2f);
            prepass (c, lf, rf, 1, n, 0.2f);
        }
        // The render's model switch warms every family on this thread, then steps them.
        proc->lstmWarmup32 (0.5f, 0.5f);
        proc->lstmWarmup64_96 (0.5f, 0.5f);
        for (int i = 0; i < n; ++i)
        {
            const float in[2] { (float) lf[(size_t) i], 0.5f };
            for (int ch = 0; ch < 2; ++ch)
                sink += proc->tubeLstm32[ch]->forward (in) + proc->transBLstm64[ch]->forward (in)
                        + proc->transALstm96[ch]->forward (in);
        }
        // Disarmed before the check, because reporting a failure may itself allocate.
        audioTrap.disarm();
        EXPECT_EQ (audioTrap.allocations(), 0u) << audioTrap.bytes() << " bytes";
    }
    EXPECT_TRUE (std::isfinite (sink));
    // Two repetitions of six stereo calls make 12 jobs; the mono call adds none.
    EXPECT_EQ (proc->filmWorker.completedJobs() - jobs, 12u);

    // The worker's trap is disarmed on the worker, and its counters are read only after the wait,
    // when that job is done.
    proc->filmParallelRun ({ &Disarm::run, &disarm });
    proc->filmParallelWait();
    ASSERT_TRUE (workerTrap.has_value());
    EXPECT_EQ (workerTrap->allocations(), 0u) << workerTrap->bytes() << " bytes";
}
} // namespace
