#pragma once

#include <algorithm>

namespace tarvo
{
/** The ramps of a click-free transition, timed in samples rather than in host blocks: a
    ramp never runs shorter than the processor's minimum fade, so with small host blocks it
    goes on over several of them. Pure state plus the per-sample arithmetic; the processor
    decides when a ramp starts. */
struct TransitionFade
{
    enum class Kind
    {
        none,
        toSilence,   // from the last output sample down to 0; the processed samples are discarded
        toDry,       // crossfade from the processed signal to the dry one
        fromSilence, // fade-in of the processed signal
        fromDry      // crossfade from the dry signal back to the processed one
    };

    Kind kind = Kind::none;
    int length = 0; // samples of the whole ramp (at least 1)
    int done = 0;   // samples of it already produced
    float from[2] {}; // start level of a ramp to silence, per channel

    bool fadingOut() const noexcept { return kind == Kind::toSilence || kind == Kind::toDry; }
    bool fadingIn() const noexcept { return kind == Kind::fromSilence || kind == Kind::fromDry; }
    bool running() const noexcept { return kind != Kind::none; }

    /** A ramp of `samples` samples starts; `last` is the last output of each channel. */
    void start (Kind k, int samples, const float (&last)[2]) noexcept
    {
        kind = k;
        length = std::max (1, samples);
        done = 0;
        from[0] = last[0];
        from[1] = last[1];
    }

    /** Position of the ramp at its sample j, 0 at the first sample and 1 at the last. */
    double position (int j) const noexcept
    {
        return length > 1 ? static_cast<double> (j) / static_cast<double> (length - 1) : 1.0;
    }

    /** Applies the ramp to samples [0, m) of one channel (m = what is left of the ramp, at
        most n) and returns m. `dry` is used by the crossfades only; without it they fade
        from or to silence. Call it for every channel, then finish (m). */
    template <typename T>
    int apply (T* out, const T* dry, int channel, int n) const noexcept
    {
        const int m = std::min (n, length - done);
        for (int i = 0; i < m; ++i)
        {
            const double p = position (done + i);
            switch (kind)
            {
                case Kind::toSilence: out[i] = static_cast<T> (from[channel] * (1.0 - p)); break;
                case Kind::toDry:
                {
                    const double d = dry != nullptr ? static_cast<double> (dry[i]) : 0.0;
                    out[i] = static_cast<T> (out[i] + (d - out[i]) * p);
                    break;
                }
                case Kind::fromSilence: out[i] = static_cast<T> (out[i] * p); break;
                case Kind::fromDry:
                {
                    const double d = dry != nullptr ? static_cast<double> (dry[i]) : 0.0;
                    out[i] = static_cast<T> (d + (out[i] - d) * p);
                    break;
                }
                case Kind::none: break;
            }
        }
        return m;
    }

    /** Counts m samples as produced; the ramp ends after its last one. */
    void finish (int m) noexcept
    {
        done += m;
        if (done >= length)
            kind = Kind::none;
    }
};
} // namespace tarvo
