/*
 * Feeds the processing chain difficult input and checks that it copes: NaN and infinity, sustained
 * full scale, block sizes other than the prepared one, and buffers with too few channels. A test
 * makes any parameter changes first, prepares a Chain and then runs several blocks through it, so
 * that state left by one block can show up in the next. The last test looks at the floating-point
 * mode during the render instead of the output.
 */
#include "ChainTestSupport.h"

#include "processor/FloatingPointMode.h"

using namespace tarvo::test;

TEST (BadInput, NonFiniteHostSamplesAreTreatedAsSilence)
{
    for (int order = 0; order <= 2; ++order)
    {
        Chain bad, clean;
        for (auto* ch : { &bad, &clean })
            ch->prepare (48000.0, 64, order); // default settings: every section that is on by default
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (int k = 0; k < 10; ++k)
        {
            std::vector<std::vector<float>> in (2, std::vector<float> (64, 0.25f));
            auto sane = in;
            // Only block 4 is damaged. The blocks after it must still match the clean chain
            // exactly, which shows that no bad value stayed in a filter or delay.
            if (k == 4)
            {
                in[0][3] = nan;
                in[1][7] = inf;
                in[0][50] = -inf;
                sane[0][3] = sane[1][7] = sane[0][50] = 0.0f;
            }
            auto a = bad.run<float> (in);
            auto b = clean.run<float> (sane);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                {
                    ASSERT_TRUE (std::isfinite (a[(size_t) c][(size_t) i]));
                    ASSERT_EQ (a[(size_t) c][(size_t) i], b[(size_t) c][(size_t) i]) << order << " " << k;
                }
        }
    }
}

TEST (BadInput, FullScaleDcAndHostBlocksOfEverySizeStayFinite)
{
    Chain ch;
    ch.set (P::tubeBypass, 0.0f);
    ch.set (P::lowShelfBypass, 0.0f);
    ch.set (P::amplitudeLfo, 10.0f);
    ch.prepare (44100.0, 100, 2);
    // The chain is prepared for 100 samples, so 101, 250 and 4096 exceed that size and 0 is an
    // empty block.
    for (int n : { 1, 100, 101, 4096, 7, 0, 250 })
        for (double v : { 1.0, -1.0 })
        {
            auto out = ch.runConstant (v, n);
            for (auto& channel : out)
                for (float s : channel)
                    ASSERT_TRUE (std::isfinite (s)) << n;
        }
}

TEST (BadInput, BuffersWithFewerChannelsThanTheBusesArePassedSafely)
{
    Chain ch;
    ch.prepare (48000.0, 64, 1);
    for (int k = 0; k < 4; ++k)
    {
        auto mono = ch.run<float> ({ std::vector<float> (64, 0.5f) });
        for (float v : mono[0])
            ASSERT_TRUE (std::isfinite (v));
        auto none = ch.run<float> ({});
        EXPECT_TRUE (none.empty());
    }
}

TEST (BadInput, TheRenderRunsWithFlushToZero)
{
    // Denormal tails of the filters and models after loud material would otherwise slow
    // long silences down; the benchmark shows the cost, this shows the mode.
    Chain ch;
    ch.set (P::lowShelfBypass, 0.0f);
    ch.prepare (48000.0, 64, 1);
    int renders = 0;
    bool allFlushed = true;
    ch.proc.setRenderObserverForTests ([&]
    {
        ++renders;
        // One render without the mode leaves this false for good.
        allFlushed = allFlushed && tarvo::FloatingPointMode::flushesToZero();
    });
    for (int k = 0; k < 3; ++k)
    {
        ch.runConstant (0.5);
        ch.run<double> ({ std::vector<double> (64, 0.5), std::vector<double> (64, 0.5) });
    }
    // Three passes with one float and one double run each give 6. Without this count, an observer
    // that never ran would leave allFlushed true.
    EXPECT_EQ (renders, 6);
    EXPECT_TRUE (allFlushed);
}
