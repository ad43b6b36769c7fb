#include "ClickProbe.h"

using namespace tarvo::test;

TEST (OutputSection, LowPassCornerFollowsTheScaleAndTheRateClass)
{
    struct Case { double rate; int rateClass; float scale; double fc; };
    const Case cases[] = {
        { 48000.0, 0, 2.0f, 18975.78 }, { 96000.0, 1, 2.0f, 37951.57 }, { 192000.0, 2, 2.0f, 75903.14 },
        { 44100.0, 0, 0.0f, 18975.78 }, { 32000.0, 0, 0.0f, 14400.0 },   { 176400.0, 2, 1.0f, 37951.57 },
        { 48000.0, 0, -1.0f, 18975.78 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (VantrelProcessor::computeEffectiveLpfFc (c.scale, c.rateClass, c.rate), c.fc) << c.rate;
}

TEST (OutputSection, LowPassQFollowsTheResonance)
{
    for (float resonance : { 0.0f, 50.0f, 100.0f })
    {
        Chain ch;
        ch.neutral();
        ch.set (P::lpfBypass, 0.0f);
        ch.set (P::lpfResonance, resonance);
        ch.prepare (48000.0, 32, 0);
        ch.runConstant (0.1);
        const float t = resonance * 0.01f;
        EXPECT_FLOAT_EQ (ch.proc.lpfQ, 0.707f + t * (ch.proc.lpfBaseQ - 0.707f));
    }
}

TEST (OutputSection, CeilingClampLimitsBothSidesWithSymmetryAndGain)
{
    // Whatever the clipper lets through, the output never passes the ceiling (scaled by the
    // output gain unless the clipper sits after it; the negative side divided by the symmetry).
    struct Case { float ceil, symmetry, outputTrim; bool postOutput; };
    const Case cases[] = {
        { 100.0f, 0.0f, 0.0f, false }, { 0.0f, 0.0f, 0.0f, false }, { 0.0f, 100.0f, 0.0f, false },
        { 0.0f, 0.0f, -6.0f, false },  { 0.0f, 100.0f, -6.0f, true }, { 40.0f, 30.0f, 6.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ceil) + " " + std::to_string (c.symmetry) + " " + std::to_string (c.outputTrim));
        Chain ch;
        ch.neutral();
        ch.set (P::clipBypass, 0.0f);
        ch.set (P::analogClipCeil, c.ceil);
        ch.set (P::clipSymmetry, c.symmetry);
        ch.set (P::outputTrim, c.outputTrim);
        ch.set (P::clipPostOutput, c.postOutput ? 1.0f : 0.0f);
        ch.prepare (48000.0, 32, 0);
        const double ceiling = std::pow (10.0, (c.ceil * 0.24 - 24.0) / 20.0);
        const double g = c.postOutput ? 1.0 : std::pow (10.0, c.outputTrim / 20.0);
        const double hi = ceiling * g;
        const double lo = -ceiling * g / (c.symmetry * 0.0010000002f + 1.0f);
        long pos = 0;
        for (int k = 0; k < 12; ++k)
        {
            auto out = ch.runSignal<float> ([] (long i) { return 3.0 * std::sin (i * 0.05); }, pos);
            if (k < 3)
                continue; // the start of a prepared run plays the dry signal, then crossfades for 64 samples
            for (auto& channel : out)
                for (float v : channel)
                {
                    ASSERT_LE (v, hi * (1.0 + 1e-6));
                    ASSERT_GE (v, lo * (1.0 + 1e-6));
                }
        }
    }
}

TEST (OutputSection, DryWetMixesTheGainScaledDrySignal)
{
    for (float wet : { 0.0f, 25.0f, 100.0f })
    {
        Chain ch;
        ch.neutral();
        ch.set (P::lowShelfBypass, 0.0f); // a stage path that is linear
        ch.set (P::dryWet, wet);
        ch.set (P::outputTrim, -6.0f);
        ch.prepare (48000.0, 64, 0);
        std::vector<std::vector<float>> out;
        for (int k = 0; k < 6; ++k)
            out = ch.runConstant (0.4);
        // The shelf stand-in passes the signal, so wet and dry agree: out = g x in whatever the mix.
        EXPECT_NEAR (out[0].back(), 0.4 * std::pow (10.0, -6.0 / 20.0), 1e-5) << wet;
    }
}

TEST (OutputSection, DeltaIsTheProcessedSignalMinusTheDrySignal)
{
    Chain plain, delta;
    for (auto* ch : { &plain, &delta })
    {
        ch->neutral();
        ch->set (P::lpfBypass, 0.0f);
        ch->set (P::lpfScale, 0.0f);
        ch->prepare (44100.0, 64, 0);
    }
    delta.set (P::deltaMonitor, 1.0f);
    long p1 = 0, p2 = 0;
    auto sig = [] (long i) { return 0.5 * std::sin (i * 2.3); }; // near Nyquist: the low-pass acts
    for (int k = 0; k < 8; ++k)
    {
        auto a = plain.runSignal<float> (sig, p1);
        auto b = delta.runSignal<float> (sig, p2);
        if (k < 3)
            continue; // start transition and the delta's own fade-in
        for (size_t i = 0; i < a[0].size(); ++i)
            ASSERT_NEAR (b[0][i], a[0][i] - sig ((long) (k * 64 + (int) i)), 1e-5) << k << " " << i;
    }
}

TEST (OutputSection, MetersReadTheSineAmplitudeAndRestWhileBypassed)
{
    Chain ch;
    ch.neutral();
    ch.prepare (22050.0, 512, 0);
    long pos = 0;
    for (int k = 0; k < 60; ++k)
        ch.runSignal<float> ([] (long i) { return std::sin (i * 0.1); }, pos);
    EXPECT_NEAR (ch.proc.inputMeterRms[0].load(), 1.0f, 0.03f);
    EXPECT_NEAR (ch.proc.outputMeterRms[0].load(), 1.0f, 0.03f);
    EXPECT_NEAR (ch.proc.inputMeterPeak[0].load(), 1.0f, 1e-3f);

    ch.set (P::bypass, 1.0f);
    ch.runSignal<float> ([] (long i) { return std::sin (i * 0.1); }, pos);
    ch.runSignal<float> ([] (long i) { return std::sin (i * 0.1); }, pos);
    EXPECT_EQ (ch.proc.inputMeterRms[0].load(), 0.0f);
    EXPECT_EQ (ch.proc.outputMeterRms[1].load(), 0.0f);
}

namespace
{
/** The linear stage path (low shelf) at 1x, fed the click sine on both channels. */
struct SineThroughShelf
{
    Chain& chain;
    ClickRun run { chain };

    explicit SineThroughShelf (Chain& c, float shelfGainDb = 0.0f) : chain (c)
    {
        chain.neutral();
        chain.set (P::lowShelfBypass, 0.0f);
        chain.set (P::lowShelfGain, shelfGainDb);
        run.right = clickSine;
    }
};
} // namespace

TEST (OutputSection, AnOutputTrimChangeAtPartDryWetRampsTheDrySignalToo)
{
    // The wet signal's gain ramps over 5 ms; the dry signal has to follow the same ramp, or
    // the dry half jumps to the new gain at once.
    Chain chain;
    for (int order : { 0, 1 })
    {
        SCOPED_TRACE ((1 << order));
        SineThroughShelf s (chain);
        s.chain.set (P::dryWet, 50.0f);
        s.run.prepare (64, order);
        s.run.run (4096);
        const float own = s.run.largestStep (0, s.run.size() - 2048, s.run.size());
        const size_t from = s.run.size();
        s.chain.set (P::outputTrim, -12.0f);
        s.run.run (2048);
        EXPECT_LE (s.run.largestStepFrom (from), own * 1.05f);
    }
}

TEST (OutputSection, ATrimCutNeverClampsACleanSignal)
{
    // The ceiling scales with the output gain. The wet signal reaches the clamp up to the
    // latency after its own gain ramp, so the clamp must not lower the ceiling before the
    // signal has come down: a clamped sine shows runs of equal samples.
    Chain chain;
    for (int order : { 0, 1, 2 })
    {
        SCOPED_TRACE ((1 << order));
        ClickRun run { chain };
        chain.neutral();
        chain.set (P::clipBypass, 0.0f); // ceiling 0 dBFS; the sine stays below its knee
        run.left = run.right = [] (long i) { return 0.4 * std::sin (6.283185307179586 * 1000.0 * (double) i / 48000.0); };
        run.prepare (64, order);
        run.run (4096);
        const size_t from = run.size();
        chain.set (P::outputTrim, -12.0f);
        run.run (2048);
        int flat = 0;
        for (int c = 0; c < 2; ++c)
            for (size_t i = from; i < run.size(); ++i)
                if (std::abs (run.out[c][i]) > 0.05f && run.out[c][i] == run.out[c][i - 1])
                    ++flat;
        EXPECT_EQ (flat, 0);
    }
}

TEST (OutputSection, DryWetGlidesBackToFullWet)
{
    // Wet and dry differ by the shelf's 6 dB at DC: 50 % -> 100 % -> 50 % must glide, also on
    // the way back to 100 %, where the mix used to stop at once.
    Chain chain;
    SineThroughShelf s (chain, 6.0f);
    s.run.left = s.run.right = [] (long) { return 0.3; };
    s.chain.set (P::dryWet, 50.0f);
    s.run.prepare (64, 0);
    s.run.run (8192);
    for (float wet : { 100.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (wet);
        const size_t from = s.run.size();
        s.chain.set (P::dryWet, wet);
        s.run.run (1024);
        // The two levels are 0.3 x (1 + g) / 2 and 0.3 x g with g = 2 at DC; their distance
        // spread over the 5 ms ramp (240 samples).
        EXPECT_LE (s.run.largestStepFrom (from), 0.3f * 0.5f / 200.0f);
    }
}
