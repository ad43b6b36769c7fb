/*
 * Delays up to two channels by a slowly wandering few samples. For each sample, nextDriftPosition
 * moves the channel's position and readDelayed pushes the input and reads that far back. process()
 * wraps this in glides for switching and depth, and hands over to follow() once the delay has
 * shrunk to nothing; processBlock() applies the full delay at once. prepare() has to run first,
 * since it sets the rate constants.
 */
#include "dsp/FluctuationProcessor.h"

#include <cmath>

namespace
{
/** One sample of a channel's drift: a new random target when the hold runs out, then the
    1.5 Hz smoothing towards it. Returns the smoothed position. */
float nextDriftPosition (FluctuationProcessor& f, int c) noexcept
{
    // A counter at rest (0) draws a target on the very first sample. After that a draw comes every
    // holdSamples calls, when the counter is back at 1.
    const int k = f.holdCounter[c];
    f.holdCounter[c] = k - 1;
    if (k < 2)
    {
        // The draw can round up to exactly 1.0f, so the cap keeps the target below 1.
        f.targetPosition[c] = juce::jmin (FluctuationProcessor::nextUniform (f.rngState[c]), 0.9999999f);
        f.holdCounter[c] = f.holdSamples;
    }
    f.smoothedPosition[c] += (f.targetPosition[c] - f.smoothedPosition[c]) * f.smoothingCoeff;
    return f.smoothedPosition[c];
}

/** Pushes x and reads the line `delay` samples back; the tail of silence comes out as 0. */
template <typename T>
T readDelayed (FluctuationProcessor::Line& line, T x, float delay) noexcept
{
    // Pushing before reading makes a delay of 0 return the sample just written, which lets the
    // glide start from the undelayed signal.
    line.pushSample (0, static_cast<float> (x));
    const float y = line.popSample (0, delay);
    return std::abs (y) < 1.0e-15f ? T (0) : static_cast<T> (y);
}

/** Empty lines, the drift at rest and the fluctuation gliding in again; the generators and
    the rate constants stay. */
void clearLinesAndDrift (FluctuationProcessor& f) noexcept
{
    for (auto& line : f.delayLines)
        line.reset();
    for (int c = 0; c < 2; ++c)
    {
        f.smoothedPosition[c] = 0.0f;
        f.targetPosition[c] = 0.0f;
        f.holdCounter[c] = 0;
    }
    f.engaged = 0.0f;
    f.glidingDepth = 0.0f;
}

float glide (float value, float target, float step) noexcept
{
    // Clamping at the target makes the glide land on it exactly, so engaged really reaches 0 and
    // process() can switch to follow().
    return value < target ? juce::jmin (target, value + step) : juce::jmax (target, value - step);
}
} // namespace

FluctuationProcessor::FluctuationProcessor()
{
    // Lines that can be read before the first prepare: the constants stay 0 until then.
    for (auto& line : delayLines)
        line.prepare ({ sampleRate, 512, 1 });
}
FluctuationProcessor::~FluctuationProcessor() = default;

void FluctuationProcessor::prepare (double fs)
{
    sampleRate = fs;
    // About 5.4 samples at 44.1 kHz, far below the 128 the lines are set up for.
    maxDelaySamples = static_cast<float> (fs) * 0.0001225919f;
    holdSamples = juce::jmax (1, static_cast<int> (fs * 1.2499999813735487));
    smoothingCoeff = 1.0f - std::exp (-9.424778f / static_cast<float> (fs));

    for (auto& line : delayLines)
    {
        line.prepare ({ fs, 512, 1 });
        line.setMaximumDelayInSamples (128);
    }
    clearLinesAndDrift (*this);
    // At 44.1 kHz a full glide takes 882 samples.
    glideStep = 1.0f / juce::jmax (1.0f, static_cast<float> (fs) * 0.02f);
}

void FluctuationProcessor::restart() noexcept
{
    clearLinesAndDrift (*this);
    for (int c = 0; c < 2; ++c)
        rngState[c] = initialSeeds[c];
}

float FluctuationProcessor::nextUniform (std::uint64_t& state) noexcept
{
    constexpr std::uint64_t mask48 = (std::uint64_t { 1 } << 48) - 1;
    // The product may wrap at 64 bits without harm, because only its low 48 bits are kept.
    state = (state * 0x5DEECE66Dull + 11u) & mask48;
    const auto upper = static_cast<std::uint32_t> (state >> 16);
    return static_cast<float> (static_cast<double> (upper) / 4294967296.0);
}

template <typename T>
void FluctuationProcessor::processBlock (T* const* channels, int n, int numChannels, float depth) noexcept
{
    if (numChannels < 1 || n < 1)
        return;
    numChannels = juce::jmin (numChannels, 2);
    // The delay runs from 1 to 1 + swing samples, so a depth of 0 still delays by one sample.
    const float swing = maxDelaySamples * depth;

    for (int c = 0; c < numChannels; ++c)
    {
        T* x = channels[c];
        if (x == nullptr)
            continue;
        for (int i = 0; i < n; ++i)
        {
            const float position = nextDriftPosition (*this, c);
            x[i] = readDelayed (delayLines[c], x[i], 1.0f + swing * position);
        }
    }
}

template <typename T>
void FluctuationProcessor::follow (const T* const* channels, int n, int numChannels) noexcept
{
    numChannels = juce::jmin (numChannels, 2);
    for (int c = 0; c < numChannels; ++c)
    {
        const T* x = channels[c];
        if (x == nullptr)
            continue;
        auto& line = delayLines[c];
        for (int i = 0; i < n; ++i)
        {
            line.pushSample (0, static_cast<float> (x[i]));
            // The value is discarded; the read only moves the line's read position along with its
            // write position, which would otherwise drift apart.
            line.popSample (0, 1.0f);
        }
    }
}

template <typename T>
void FluctuationProcessor::process (T* const* channels, int n, int numChannels, float depth, bool on) noexcept
{
    if (numChannels < 1 || n < 1)
        return;
    if (! on && engaged <= 0.0f)
    {
        follow<T> (channels, n, numChannels);
        // Nothing is delayed here, so the new depth can be taken over at once, and switching on
        // later glides only the engagement.
        glidingDepth = depth;
        return;
    }
    numChannels = juce::jmin (numChannels, 2);
    const float engageTarget = on ? 1.0f : 0.0f;
    float engagedAfter = engaged, depthAfter = glidingDepth;

    for (int c = 0; c < numChannels; ++c)
    {
        T* x = channels[c];
        if (x == nullptr)
            continue;
        // Both channels start from the same stored glide values and work on copies. Updating the
        // members inside the loop would let the second channel start where the first one ended.
        float u = engaged, d = glidingDepth;
        for (int i = 0; i < n; ++i)
        {
            u = glide (u, engageTarget, glideStep);
            d = glide (d, depth, glideStep);
            const float position = nextDriftPosition (*this, c);
            // The engagement scales the whole delay, including the fixed sample. With u = 0.5, d =
            // 1 and position = 0.5 at 44.1 kHz, it is 0.5 x (1 + 5.4 x 0.5), or 1.85 samples.
            x[i] = readDelayed (delayLines[c], x[i], u * (1.0f + maxDelaySamples * d * position));
        }
        engagedAfter = u;
        depthAfter = d;
    }
    engaged = engagedAfter;
    glidingDepth = depthAfter;
}

// The template bodies are visible only here, so callers elsewhere link against these float and
// double instances.
template void FluctuationProcessor::processBlock<float> (float* const*, int, int, float) noexcept;
template void FluctuationProcessor::processBlock<double> (double* const*, int, int, float) noexcept;
template void FluctuationProcessor::follow<float> (const float* const*, int, int) noexcept;
template void FluctuationProcessor::follow<double> (const double* const*, int, int) noexcept;
template void FluctuationProcessor::process<float> (float* const*, int, int, float, bool) noexcept;
template void FluctuationProcessor::process<double> (double* const*, int, int, float, bool) noexcept;
