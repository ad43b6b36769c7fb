// A bounce is repeatable: the same region rendered offline twice, each time after the
// transport jumped back to it (or the host reset the plug-in) with different material
// played before, comes out bit for bit the same.
#include "dsp/ChainTestSupport.h"

#include <cmath>
#include <tuple>

using namespace tarvo::test;

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

struct Bounce
{
    Chain ch;
    SongPosition head;
    bool doublePrecision = false;

    template <typename T>
    std::vector<float> playAs (const std::function<double (long)>& f, juce::int64 at, int blocks)
    {
        std::vector<float> out;
        long pos = 0;
        for (int k = 0; k < blocks; ++k)
        {
            head.samples = at + pos;
            const auto o = ch.runSignal<T> (f, pos);
            for (const auto& channel : o)
                for (auto v : channel)
                    out.push_back (static_cast<float> (v));
        }
        return out;
    }

    /** Plays f for `blocks` host blocks from song position `at`; both channels, appended. */
    std::vector<float> play (const std::function<double (long)>& f, juce::int64 at, int blocks)
    {
        return doublePrecision ? playAs<double> (f, at, blocks) : playAs<float> (f, at, blocks);
    }
};

struct BounceCase
{
    const char* name;
    int model;
    bool hostReset; // the host resets instead of the transport jumping back
    bool doublePrecision;
    bool fluctuating; // the tube on with the amplitude fluctuation running
};
} // namespace

TEST (RepeatableBounce, TheSameRegionBouncesBitIdenticallyWhateverPlayedBefore)
{
    const BounceCase cases[] = {
        { "Professional, transport jump", tarvo::modelProfessional, false, false, false },
        { "Hybrid-, transport jump", tarvo::modelHybridMinus, false, false, false },
        { "Professional, host reset, double", tarvo::modelProfessional, true, true, false },
        { "Hybrid-, host reset", tarvo::modelHybridMinus, true, false, false },
        { "Standard, fluctuating, transport jump", tarvo::modelStandard, false, false, true },
        { "Professional, fluctuating, host reset", tarvo::modelProfessional, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bounce b;
        auto& p = b.ch;
        p.set (P::modelMode, (float) c.model);
        p.set (P::transBypass, 0.0f);
        p.set (P::hysteresisBypass, 0.0f);
        p.set (P::hysteresis, 8.0f);
        p.set (P::hysteresisBloom, 4.0f);
        p.set (P::amplitudeLfo, c.fluctuating ? 6.0f : 0.0f);
        if (c.fluctuating)
            p.set (P::tubeBypass, 0.0f);
        p.proc.setNonRealtime (true);
        b.doublePrecision = c.doublePrecision;
        p.prepare (48000.0, 512, 1);
        p.proc.setPlayHead (&b.head);

        // The region at song position 0; the other material plays a minute later. Both
        // histories end in the same short passage, longer than every delay line, so what
        // is left to differ is the memory of the chain itself.
        auto low = [] (double hz) { return [hz] (long i) { return 0.5 * std::sin (twoPi * hz * (double) i / 48000.0); }; };
        auto region = [] (long i) { return 0.3 * std::sin (twoPi * 50.0 * (double) i / 48000.0) + 0.1 * std::sin (twoPi * 700.0 * (double) i / 48000.0); };
        const juce::int64 later = 48000 * 60;

        auto historyThenBounce = [&] (double hz, int blocks)
        {
            b.play (low (hz), later, blocks);
            b.play (low (33.0), later + blocks * 512, 4);
            if (c.hostReset)
            {
                p.proc.reset();
                b.head.samples = later + (blocks + 4) * 512; // the position itself moves on
            }
            const float polarity = p.proc.hysteresis.getPolarityGain (0);
            const float drift = p.proc.fluctuation.smoothedPosition[0];
            auto out = c.hostReset ? b.play (region, later + (blocks + 4) * 512, 8) : b.play (region, 0, 8);
            EXPECT_EQ (p.proc.fluctuationRan, c.fluctuating);
            return std::make_tuple (std::move (out), polarity, drift);
        };

        const auto [first, polarityBefore1, driftBefore1] = historyThenBounce (40.0, 20);
        // Which history flips the hysteresis depends on the last bits of the models' output,
        // which differ between the kernels' instruction sets: take the first of a few that does.
        auto [second, polarityBefore2, driftBefore2] = historyThenBounce (47.0, 23);
        for (int extra = 1; extra <= 4 && ! c.fluctuating && polarityBefore1 * polarityBefore2 >= 0.0f; ++extra)
            std::tie (second, polarityBefore2, driftBefore2) = historyThenBounce (47.0 + 3.0 * extra, 23 + extra);
        // What the histories left behind differs, which is the fault this guards: opposite
        // hysteresis polarities, or the fluctuation's drift at another point of its sequence.
        if (c.fluctuating)
            ASSERT_NE (driftBefore1, driftBefore2);
        else
            ASSERT_LT (polarityBefore1 * polarityBefore2, 0.0f) << polarityBefore1 << " " << polarityBefore2;

        ASSERT_EQ (first.size(), second.size());
        size_t firstDiff = first.size();
        for (size_t i = 0; i < first.size() && firstDiff == first.size(); ++i)
            if (first[i] != second[i])
                firstDiff = i;
        EXPECT_EQ (firstDiff, first.size()) << "first difference at " << firstDiff;
        p.proc.setPlayHead (nullptr);
    }
}
