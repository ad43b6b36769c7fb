#include "ClickProbe.h"

using namespace tarvo::test;

namespace
{
// Shapes of one output chunk of a constant input level v (n samples, s = 1 / (n - 1)).
enum class Shape { steady, silent, rampDown, fadeIn };

struct Recorder
{
    Chain ch;
    std::vector<float> stream; // left channel, every chunk appended

    std::vector<float> chunk (double v = 0.5)
    {
        auto out = ch.runConstant (v);
        stream.insert (stream.end(), out[0].begin(), out[0].end());
        return out[0];
    }

    // The largest sample-to-sample step from the sample before index `from` on.
    float largestStep (size_t from) const
    {
        float worst = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < stream.size(); ++i)
            worst = std::max (worst, std::abs (stream[i] - stream[i - 1]));
        return worst;
    }
};

void expectShape (const std::vector<float>& out, Shape shape, float from, float level, const std::string& what)
{
    SCOPED_TRACE (what);
    const int n = (int) out.size();
    const double s = 1.0 / std::max (n - 1, 1);
    for (int i = 0; i < n; ++i)
    {
        double want = 0.0;
        switch (shape)
        {
            case Shape::steady: want = level; break;
            case Shape::silent: want = 0.0; break;
            case Shape::rampDown: want = from * (1.0 - i * s); break;
            case Shape::fadeIn: want = level * (i * s); break;
        }
        ASSERT_NEAR (out[(size_t) i], want, 1e-6) << "sample " << i;
    }
}

struct Step
{
    std::function<void (Chain&)> before; // applied before the chunk
    Shape shape;
};

// Runs the table on a constant input. The level is the settled output before the table
// (the stages may scale the constant); a ramp down starts at the sample output last.
void runTable (Recorder& r, const std::vector<Step>& steps, const std::string& name)
{
    ASSERT_FALSE (r.stream.empty());
    const float level = r.stream.back();
    const size_t tableStart = r.stream.size();
    ASSERT_GT (std::abs (level), 0.05f);
    for (size_t k = 0; k < steps.size(); ++k)
    {
        if (steps[k].before)
            steps[k].before (r.ch);
        const float from = r.stream.back();
        expectShape (r.chunk(), steps[k].shape, from, level, name + " chunk " + std::to_string (k));
    }
    // No step larger than the constant signal's own (none) plus the fade's per-sample step.
    EXPECT_LE (r.largestStep (tableStart), std::abs (level) / (r.ch.block - 1) + 1e-6f) << name;
}

Recorder& settled (Recorder& r, int order = 0)
{
    r.ch.neutral();
    r.ch.prepare (48000.0, 64, order);
    for (int k = 0; k < 4 + (order > 0 ? 3 : 0); ++k)
        r.chunk();
    return r;
}

auto setP (P p, float v) { return [p, v] (Chain& c) { c.set (p, v); }; }
} // namespace

TEST (ClickFreeSwitching, SignatureChangeFadesOutRestsAndFadesIn)
{
    Recorder r;
    settled (r);
    runTable (r, {
        { setP (P::clipperPos, 1.0f), Shape::rampDown },
        { setP (P::lpfResonance, 90.0f), Shape::silent },     // a knob starts nothing
        { setP (P::transPattern, 1.0f), Shape::silent },      // a second change is absorbed
        { {}, Shape::silent },
        { {}, Shape::fadeIn },
        { {}, Shape::steady },
        { setP (P::inputTrim, 0.0f), Shape::steady },
    }, "clipper position");
}

TEST (ClickFreeSwitching, BypassOnRampsFromTheLastOutputAndFadesThePassThroughIn)
{
    Recorder r;
    settled (r);
    runTable (r, {
        { setP (P::bypass, 1.0f), Shape::rampDown },
        { {}, Shape::fadeIn },
        { {}, Shape::steady },
        { {}, Shape::steady },
        // Release: the chunk ramps down from what the bypass actually played last.
        { setP (P::bypass, 0.0f), Shape::rampDown },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::fadeIn },
        { {}, Shape::steady },
    }, "bypass");
}

TEST (ClickFreeSwitching, OversamplingSwitchRampsFromTheLastOutputAndFadesTheNewRateIn)
{
    for (auto [from, to] : { std::pair { 0, 1 }, std::pair { 1, 2 }, std::pair { 2, 0 } })
    {
        Recorder r;
        settled (r, from);
        runTable (r, {
            { setP (P::oversample, (float) to), Shape::rampDown },
            { {}, Shape::silent },
            { {}, Shape::silent },
            { {}, Shape::silent },
            { {}, Shape::silent },
            { {}, Shape::fadeIn },
            { {}, Shape::steady },
        }, "order " + std::to_string (from) + " to " + std::to_string (to));
        EXPECT_EQ (r.ch.proc.osOrder, to);
    }
}

TEST (ClickFreeSwitching, ModelChangeOnTheStagePathRunsOneTransition)
{
    Recorder r;
    r.ch.neutral();
    r.ch.set (P::clipBypass, 0.0f); // stage path; the clipper adds no delay at 1x
    r.ch.prepare (48000.0, 64, 0);
    for (int k = 0; k < 4; ++k)
        r.chunk();
    EXPECT_EQ (r.ch.proc.effectiveModel[0], (int) r.ch.get (P::modelMode));
    runTable (r, {
        { setP (P::modelMode, 0.0f), Shape::rampDown },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::fadeIn },
        { {}, Shape::steady },
    }, "model change");
    EXPECT_EQ (r.ch.proc.effectiveModel[0], 0);
}

TEST (ClickFreeSwitching, PrepareStartsWithOneDryChunkAndOneCrossfade)
{
    Chain ch;
    ch.set (P::clipBypass, 0.0f);
    ch.prepare (48000.0, 64, 1);
    EXPECT_EQ (ch.proc.muteBlocksRemaining, 2);
    EXPECT_TRUE (ch.proc.dryDuringMute);
    ch.runConstant (0.3);
    EXPECT_EQ (ch.proc.muteBlocksRemaining, 1);
    ch.runConstant (0.3);
    EXPECT_EQ (ch.proc.muteBlocksRemaining, 0);
    EXPECT_FALSE (ch.proc.dryDuringMute);
}

TEST (ClickFreeSwitching, ModelStartsAfterATransportJumpMuteForTheReceptiveField)
{
    struct Case { int model; int block; int expected; };
    const Case cases[] = {
        { 5, 512, 9 }, { 1, 512, 5 }, { 6, 512, 5 }, { 2, 512, 2 }, { 0, 512, 2 }, { 5, 64, 65 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("model " + std::to_string (c.model) + " block " + std::to_string (c.block));
        Chain ch;
        ch.set (P::clipBypass, 0.0f);
        ch.set (P::modelMode, (float) c.model);
        ch.prepare (48000.0, c.block, 0);
        ch.runConstant (0.2, c.block);
        ch.runConstant (0.2, c.block);
        ch.proc.effectiveModel[0] = ch.proc.effectiveModel[1] = -1;
        ch.proc.resetRequest = true;
        ch.runConstant (0.2, c.block);
        // The chunk that started the model already played the first dry chunk.
        EXPECT_EQ (ch.proc.muteBlocksRemaining, c.expected - 1);
        EXPECT_TRUE (ch.proc.dryDuringMute);
        EXPECT_FALSE (ch.proc.resetRequest);
    }
}

TEST (ClickFreeSwitching, AHostResetPlaysTheModelFromTheFirstSample)
{
    // JUCE's VST3 wrapper resets the plug-in whenever the host stops processing. That clears
    // the chain's memories but, unlike a transport jump, starts no dry fill: at 1x (no
    // latency, so the dry signal is the input itself) no sample after the reset is the input.
    for (int model : { tarvo::modelHybridPlus, tarvo::modelHybrid })
    {
        SCOPED_TRACE ("model " + std::to_string (model));
        Chain ch;
        ch.set (P::modelMode, (float) model);
        ch.set (P::tubeBypass, 0.0f);
        ch.prepare (48000.0, 512, 0);
        auto signal = [] (long i)
        {
            const double t = (double) i / 48000.0;
            return 0.3 * std::sin (6.283185307179586 * 110.0 * t + 0.3) + 0.1 * std::sin (6.283185307179586 * 1234.0 * t + 1.0);
        };
        long pos = 0;
        for (int k = 0; k < 6; ++k)
            ch.runSignal (signal, pos);
        ch.proc.reset();
        int equal = 0;
        float peak = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            const long start = pos;
            const auto out = ch.runSignal (signal, pos);
            for (int i = 0; i < ch.block; ++i)
            {
                const auto x = (float) signal (start + i);
                equal += out[0][(size_t) i] == x ? 1 : 0;
                equal += out[1][(size_t) i] == (float) (-0.5 * signal (start + i)) ? 1 : 0;
                peak = std::max (peak, std::abs (out[0][(size_t) i]));
            }
        }
        EXPECT_EQ (equal, 0) << "output samples that are the dry input";
        EXPECT_GT (peak, 0.1f);
        EXPECT_EQ (ch.proc.muteBlocksRemaining, 0);
    }
}

TEST (ClickFreeSwitching, ModelFaultRaisesAFadeOutTransition)
{
    Recorder r;
    r.ch.neutral();
    r.ch.set (P::clipBypass, 0.0f);
    r.ch.prepare (48000.0, 64, 0);
    for (int k = 0; k < 4; ++k)
        r.chunk();
    r.ch.proc.modelFault = true;
    runTable (r, {
        { {}, Shape::rampDown },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::silent },
        { {}, Shape::fadeIn },
    }, "model fault");
    EXPECT_FALSE (r.ch.proc.modelFault);
}

TEST (ClickFreeSwitching, ReleasingBypassAndSwitchingOrderDropEverythingInFlight)
{
    // Loud material before the change, silence after it: nothing of the loud material may
    // come out again, although the latency is longer than the whole transition.
    for (int scenario = 0; scenario < 2; ++scenario)
    {
        SCOPED_TRACE (scenario == 0 ? "bypass release" : "order switch");
        Chain ch;
        ch.neutral();
        ch.prepare (48000.0, 8, 1);
        ASSERT_GT (ch.proc.getLatencySamples(), 5 * 8);
        for (int k = 0; k < 30; ++k)
            ch.runConstant (0.9, 8);
        if (scenario == 0)
        {
            ch.set (P::bypass, 1.0f);
            for (int k = 0; k < 3; ++k)
                ch.runConstant (0.0, 8);
            ch.set (P::bypass, 0.0f);
        }
        else
        {
            ch.set (P::oversample, 2.0f);
        }
        // The switching chunk ramps from the last output; with chunks this short the ramp
        // runs on for its 64 samples.
        for (int k = 0; k < 8; ++k)
            ch.runConstant (0.0, 8);
        for (int k = 0; k < 40; ++k)
            for (auto& channel : ch.runConstant (0.0, 8))
                for (float v : channel)
                    ASSERT_EQ (v, 0.0f) << "chunk " << k;
    }
}

TEST (ClickFreeSwitching, DeltaMonitorStartsWithSilenceInsteadOfTheDrySignal)
{
    Chain ch;
    ch.neutral();
    ch.set (P::deltaMonitor, 1.0f);
    ch.prepare (48000.0, 64, 0);
    auto first = ch.runConstant (0.5);
    for (float v : first[0])
        EXPECT_EQ (v, 0.0f);
}

namespace
{
/** A chain whose stage path is linear (the low shelf at 0 dB), fed a constant of 0.5 on the
    left and -0.25 on the right: every transition is a ramp between two steady levels, whose
    slope is all the movement there is. */
struct ConstantStream
{
    Chain& chain;
    ClickRun run { chain };

    ConstantStream (Chain& c, int order, int block) : chain (c)
    {
        chain.neutral();
        chain.set (P::bypass, 0.0f);
        chain.set (P::lowShelfBypass, 0.0f);
        run.left = [] (long) { return 0.5; };
        run.right = [] (long) { return -0.25; };
        run.prepare (block, order);
        run.run (2048 + 4L * block); // the start and the oversampling filters have settled
    }

    /** Largest step from the change to the end of `samples` samples, in units of the slope
        of a fade over the minimum fade length to the larger steady level. */
    float stepsAfter (const std::function<void (Chain&)>& change, long samples)
    {
        const size_t from = run.size();
        const float before = std::max (run.peak (0, from - 1, from), run.peak (1, from - 1, from));
        change (chain);
        run.run (samples);
        const float after = std::max (run.peak (0, run.size() - 1, run.size()), run.peak (1, run.size() - 1, run.size()));
        const float slope = std::max (before, after) / (float) (chain.proc.transitionFadeSamples - 1);
        return run.largestStepFrom (from) / slope;
    }
};
} // namespace

TEST (ClickFreeSwitching, EngagingTheBypassWhenOversampledFadesInTheInputNotTheClearedLine)
{
    // The bypass line is cleared when the bypass is engaged; the pass-through may only fade in
    // once the line delivers the input, or the zeros fade in and the input follows as a step.
    Chain chain;
    for (int block : { 16, 64, 128, 512 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        ConstantStream s (chain, 1, block);
        const float worst = s.stepsAfter ([] (Chain& c) { c.set (P::bypass, 1.0f); }, 4096 + 6L * block);
        EXPECT_LE (worst, 1.001f);
        EXPECT_NEAR (s.run.out[0].back(), 0.5f, 1e-6f); // the input, delayed
    }
}

TEST (ClickFreeSwitching, WithShortBlocksTheFadeInWaitsUntilTheChangeHasComeThrough)
{
    // With host blocks of a few samples, four chunks of a transition are shorter than the
    // latency at 2x and 4x: the fade-in has to wait until the signal it fades to is real
    // (cleared lines refilled, the change passed through the delay), or the real signal
    // arrives after it as a full-level step.
    struct Change { const char* name; std::function<void (Chain&)> apply; };
    const Change changes[] = {
        { "bypass release", [] (Chain& c) { c.set (P::bypass, 0.0f); } },
        { "order switch", [] (Chain& c) { c.set (P::oversample, c.get (P::oversample) > 1.5f ? 1.0f : 2.0f); } },
        { "polarity", [] (Chain& c) { c.set (P::invertPolarity, c.get (P::invertPolarity) > 0.5f ? 0.0f : 1.0f); } },
        { "model", [] (Chain& c) { c.set (P::modelMode, c.get (P::modelMode) > 0.5f ? 0.0f : 2.0f); } },
        { "tube bypass", [] (Chain& c) { c.set (P::tubeBypass, c.get (P::tubeBypass) > 0.5f ? 0.0f : 1.0f); } },
    };
    Chain chain;
    for (int order : { 1, 2 })
        for (int block : { 8, 16 })
        {
            ConstantStream s (chain, order, block);
            s.chain.set (P::modelMode, 0.0f);
            s.chain.set (P::tubeBypass, 0.0f); // a tube stage in mid/side coding, with expansion
            s.run.run (2048);
            for (const auto& c : changes)
            {
                SCOPED_TRACE (testing::Message() << c.name << ", " << (1 << order) << "x, block " << block);
                if (std::string (c.name) == "bypass release")
                {
                    s.chain.set (P::bypass, 1.0f);
                    s.run.run (2048);
                }
                EXPECT_LE (s.stepsAfter (c.apply, 2048), 1.5f);
            }
        }
}
