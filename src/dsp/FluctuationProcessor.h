#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

/** Slow, irregular speed wander of analog equipment: each channel is read from a short
    fractional delay whose length drifts towards a random target that changes every 1.25 s,
    smoothed by a 1.5 Hz one-pole. Two channels, audio thread only. */
struct FluctuationProcessor
{
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    FluctuationProcessor();
    ~FluctuationProcessor();

    /** Host-rate set-up: constants, cleared lines, positions and counters back to rest.
        The generators keep their state, so an instance continues its own sequence. */
    void prepare (double sampleRate);

    /** Back to the state a fresh instance starts from (generators reseeded, lines cleared,
        drift at rest, gliding in again), without allocating: played from elsewhere, the same
        region then fluctuates the same way every time. */
    void restart() noexcept;

    /** Replaces each sample by the drifting-delay read-out. numChannels is at most 2. */
    template <typename T>
    void processBlock (T* const* channels, int numSamples, int numChannels, float depth) noexcept;

    /** Keeps the delay lines fed while the fluctuation is switched off, without moving the
        drift, so a later processBlock reads recent audio rather than what the lines held
        when it last ran. The samples are left unchanged. */
    template <typename T>
    void follow (const T* const* channels, int numSamples, int numChannels) noexcept;

    /** The fluctuation as the output section runs it, switched on or off by `on`. Off, the
        signal passes undelayed; switching glides the delay between none and the drifting
        one, and a new depth glides as well, each over 20 ms, so the signal never jumps in
        time. Once fully off it only follows. */
    template <typename T>
    void process (T* const* channels, int numSamples, int numChannels, float depth, bool on) noexcept;

    /** One draw of the drand48-style generator: the upper 32 of 48 bits as 0..1. */
    static float nextUniform (std::uint64_t& state) noexcept;

    double sampleRate = 44100.0;
    Line delayLines[2] { Line (128), Line (128) };
    static constexpr std::uint64_t initialSeeds[2] { 42, 137 };
    std::uint64_t rngState[2] { initialSeeds[0], initialSeeds[1] };
    float smoothedPosition[2] {};
    float targetPosition[2] {};
    int holdCounter[2] {};
    float smoothingCoeff = 0.0f;
    int holdSamples = 0;
    float maxDelaySamples = 0.0f;
    float engaged = 0.0f;      // 0 off (no delay) .. 1 fully on
    float glidingDepth = 0.0f; // the depth in use while it glides to a new one
    float glideStep = 1.0f;    // per sample, a whole glide in 20 ms

    JUCE_DECLARE_NON_COPYABLE (FluctuationProcessor)
};
