#pragma once

#include "ChainTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::test
{
/** The click measurement's two signals, one per channel at 48 kHz: on the left a 1 kHz sine
    at -12 dBFS, whose own sample-to-sample movement is large; on the right a DC of 0.5 with
    a slow 2 Hz sine, where a step stands out against almost no movement. */
inline double clickSine (long i)
{
    return 0.2512 * std::sin (6.283185307179586 * 1000.0 * (double) i / 48000.0);
}

inline double clickDc (long i)
{
    return 0.5 + 0.1 * std::sin (6.283185307179586 * 2.0 * (double) i / 48000.0);
}

/** A chain fed a signal in host blocks through the processor's callback, its output
    recorded; by default the two signals above, one per channel. */
struct ClickRun
{
    Chain& ch;
    std::function<double (long)> left = clickSine, right = clickDc;
    long position = 0;
    std::vector<float> out[2];

    explicit ClickRun (Chain& c) : ch (c) {}

    void set (P p, float v) { ch.set (p, v); }
    void prepare (int block, int order) { ch.prepare (48000.0, block, order); }

    /** Runs whole host blocks until at least `samples` more are recorded. */
    void run (long samples)
    {
        juce::AudioBuffer<float> b (2, ch.block);
        for (long done = 0; done < samples; done += ch.block)
        {
            for (int i = 0; i < ch.block; ++i)
            {
                b.setSample (0, i, (float) left (position + i));
                b.setSample (1, i, (float) right (position + i));
            }
            position += ch.block;
            ch.proc.processBlock (b, ch.midi);
            for (int c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), b.getReadPointer (c), b.getReadPointer (c) + ch.block);
        }
    }

    /** Largest step of both channels from sample `from` on. */
    float largestStepFrom (size_t from) const { return std::max (largestStep (0, from, size()), largestStep (1, from, size())); }

    size_t size() const { return out[0].size(); }

    /** Largest step between neighbouring samples of a channel with the later one in [from, to). */
    float largestStep (int c, size_t from, size_t to, size_t* where = nullptr) const
    {
        float worst = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < std::min (to, size()); ++i)
        {
            const float d = std::abs (out[c][i] - out[c][i - 1]);
            if (d > worst)
            {
                worst = d;
                if (where != nullptr)
                    *where = i;
            }
        }
        return worst;
    }

    float peak (int c, size_t from, size_t to) const
    {
        float p = 0.0f;
        for (size_t i = from; i < std::min (to, size()); ++i)
            p = std::max (p, std::abs (out[c][i]));
        return p;
    }
};

/** What one change did to one channel. */
struct ClickMeasure
{
    float ownStep = 0.0f; // largest step of the steady signal, before the change or once it settled
    float peak = 0.0f;    // largest level from before the change to the end of its window
    float step = 0.0f;    // largest step from the change to the end of its window
    long at = 0;          // where that step was, in samples after the change
    float bound = 0.0f;

    bool ok() const { return step <= bound; }
};

/** The bound of a click measurement. A transition fades over at least `fade` samples, so on
    top of the signal's own movement the output may move by peak / (fade - 1) per sample; the
    factor 2 leaves room for a crossfade between two different signals and for the filters'
    transients. A click, a jump to or from a wrong level, is a large part of the peak: at the
    64-sample fade of 48 kHz ten or more times this bound. */
inline float clickBound (float ownStep, float peak, int fade)
{
    return 2.0f * (ownStep + peak / (float) std::max (1, fade - 1));
}

/** Applies a change at the next block boundary, runs `window` samples and measures both
    channels; `steady` samples before the change and at the end of the window give the
    signal's own step. */
inline void measureChange (ClickRun& r, const std::function<void (ClickRun&)>& change, long window, long steady,
                           ClickMeasure (&m)[2])
{
    const size_t pre = r.size();
    const size_t steadyFrom = pre > (size_t) steady ? pre - (size_t) steady : 0;
    change (r);
    r.run (window);
    const size_t end = r.size();
    const int fade = r.ch.proc.transitionFadeSamples;
    for (int c = 0; c < 2; ++c)
    {
        size_t where = 0;
        m[c].ownStep = std::max (r.largestStep (c, steadyFrom, pre), r.largestStep (c, end - (size_t) steady, end));
        m[c].peak = r.peak (c, steadyFrom, end);
        m[c].step = r.largestStep (c, pre, end, &where);
        m[c].at = (long) where - (long) pre;
        m[c].bound = clickBound (m[c].ownStep, m[c].peak, fade);
    }
}
} // namespace tarvo::test
