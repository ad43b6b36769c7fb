#include "ClickProbe.h"

#include "dsp/FluctuationProcessor.h"

using namespace tarvo::test;

TEST (Fluctuation, PrepareSetsTheRateDependentConstants)
{
    struct Case { double rate; int hold; };
    for (const auto& c : { Case { 48000.0, 59999 }, Case { 44100.0, 55124 }, Case { 1.0, 1 } })
    {
        FluctuationProcessor f;
        f.prepare (c.rate);
        EXPECT_EQ (f.holdSamples, c.hold) << c.rate;
        EXPECT_FLOAT_EQ (f.maxDelaySamples, (float) c.rate * 0.0001225919f);
        EXPECT_FLOAT_EQ (f.smoothingCoeff, 1.0f - std::exp (-9.424778f / (float) c.rate));
    }
}

TEST (Fluctuation, GeneratorsFollowTheSeedsOfEachChannel)
{
    FluctuationProcessor f;
    f.prepare (48000.0);
    std::uint64_t s0 = 42, s1 = 137;
    const float want0 = FluctuationProcessor::nextUniform (s0);
    const float want1 = FluctuationProcessor::nextUniform (s1);
    // The drand48 recurrence by hand for the first draw of channel 0.
    const std::uint64_t next = (42ull * 0x5DEECE66Dull + 11ull) & ((1ull << 48) - 1);
    EXPECT_FLOAT_EQ (want0, (float) ((double) (next >> 16) / 4294967296.0));

    float l[1] { 0.0f }, r[1] { 0.0f };
    float* ch[2] { l, r };
    f.processBlock (ch, 1, 2, 1.0f);
    EXPECT_FLOAT_EQ (f.targetPosition[0], want0);
    EXPECT_FLOAT_EQ (f.targetPosition[1], want1);
    EXPECT_EQ (f.holdCounter[0], f.holdSamples);
}

TEST (Fluctuation, DepthZeroIsAOneSampleDelayAndTinyValuesBecomeZero)
{
    FluctuationProcessor f;
    f.prepare (44100.0);
    std::vector<double> x (64), y;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin ((double) i) * (i == 40 ? 1e-17 : 0.5);
    y = x;
    double* ch[1] { y.data() };
    f.processBlock (ch, (int) y.size(), 1, 0.0f);
    EXPECT_EQ (y[0], 0.0);
    for (size_t i = 1; i < y.size(); ++i)
        if (i == 41)
            EXPECT_EQ (y[i], 0.0);
        else
            EXPECT_NEAR (y[i], x[i - 1], 1e-7) << i;
    EXPECT_EQ (f.holdCounter[1], 0); // mono: channel 1 untouched
    EXPECT_EQ (f.rngState[1], 137u);
}

TEST (Fluctuation, NothingMovesForEmptyCalls)
{
    FluctuationProcessor f;
    f.prepare (48000.0);
    float x[4] {};
    float* ch[2] { x, x };
    f.processBlock (ch, 0, 2, 1.0f);
    f.processBlock (ch, 4, 0, 1.0f);
    EXPECT_EQ (f.rngState[0], 42u);
    EXPECT_EQ (f.holdCounter[0], 0);
}

TEST (Fluctuation, ResumesFromRecentAudioAfterBeingSwitchedOff)
{
    // Fluctuation on, off for a while, on again: its first samples after the pause must come
    // from just before, not from what the lines held when it stopped.
    FluctuationProcessor f;
    f.prepare (48000.0);
    std::vector<float> x (256);
    float* ch[2] { x.data(), nullptr };
    for (int k = 0; k < 4; ++k)
    {
        std::fill (x.begin(), x.end(), 0.9f);
        f.processBlock (ch, 256, 1, 1.0f);
    }
    for (int k = 0; k < 4; ++k)
    {
        std::fill (x.begin(), x.end(), -0.3f);
        const float* in[1] { x.data() };
        f.follow (in, 256, 1);
        for (float v : x)
            ASSERT_EQ (v, -0.3f); // following leaves the audio alone
    }
    std::fill (x.begin(), x.end(), -0.3f);
    f.processBlock (ch, 256, 1, 1.0f);
    for (float v : x)
        EXPECT_NEAR (v, -0.3f, 1e-5f);
}

TEST (Fluctuation, InTheChainSwitchingItBackOnPlaysNoStaleAudio)
{
    Chain ch;
    ch.neutral();
    ch.set (P::tubeBypass, 0.0f);   // the fluctuation needs the tube section switched in
    ch.set (P::amplitudeLfo, 10.0f);
    ch.prepare (48000.0, 512, 0); // long enough for the tube model to settle on a constant
    for (int k = 0; k < 8; ++k)
        ch.runConstant (0.9);
    ch.set (P::amplitudeLfo, 0.0f);
    std::vector<std::vector<float>> out;
    for (int k = 0; k < 8; ++k)
        out = ch.runConstant (-0.3);
    const float settled = out[0].back();
    ch.set (P::amplitudeLfo, 10.0f);
    out = ch.runConstant (-0.3);
    for (float v : out[0])
        EXPECT_NEAR (v, settled, 2e-3f);
}

TEST (Fluctuation, InTheChainSwitchingInAndOutNeverJumpsInTime)
{
    // Running, the fluctuation delays the signal by 1 to 6.9 samples; off, not at all. Each
    // way it switches (dry/wet leaving and reaching 100 %, the amount crossing 0.01, the knob
    // mute) has to glide the delay, or the signal jumps in time. A 50 Hz sine in blocks of
    // 480 samples is switched at its zero crossings, where a jump of d samples would show
    // as a step of (1 + d) times the signal's own.
    Chain chain;
    ClickRun run { chain };
    chain.neutral();
    chain.set (P::tubeBypass, 0.0f); // the fluctuation runs with the tube section
    chain.set (P::modelMode, 0.0f);
    chain.set (P::tubeDrive, 0.0f);  // 1 % of the curve: the tube stage is all but linear
    chain.set (P::amplitudeLfo, 10.0f);
    run.left = run.right = [] (long i) { return 0.8 * std::sin (6.283185307179586 * 50.0 * (double) i / 48000.0); };
    run.prepare (480, 0);
    run.run (96000); // past the first drift target, so the delay has moved away from 1 sample

    struct Switch { const char* name; std::function<void (bool off)> apply; };
    const Switch switches[] = {
        { "dry/wet", [&] (bool off) { chain.set (P::dryWet, off ? 99.0f : 100.0f); } },
        { "amount", [&] (bool off) { chain.set (P::amplitudeLfo, off ? 0.005f : 10.0f); } },
        { "mute", [&] (bool off) { chain.proc.muteLfo.store (off); } },
    };
    for (const auto& s : switches)
        for (bool off : { true, false })
        {
            SCOPED_TRACE (testing::Message() << s.name << (off ? " off" : " on"));
            const float own = run.largestStep (0, run.size() - 4800, run.size());
            const size_t from = run.size();
            s.apply (off);
            run.run (4800);
            EXPECT_LE (run.largestStepFrom (from), own * 1.1f);
        }
}
