#pragma once

#include "dsp/FilterShelfDesign.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Loudness matching: while switched on, measures the K-weighted energy of the raw input
    and of the final output over 3 seconds and hands back the difference, by which the
    output trim moves on the message thread (apply()).

    A measurement where the input or the output stayed below -80 dB (K-weighted mean
    square) has no meaningful difference: it reports no result, leaves the trim alone and
    switches the matching off. Switching the matching off while it measures cancels it. */
class LoudnessMatch
{
public:
    enum State : int
    {
        idle = 0,
        measuring = 1,
        done = 2,     // a result is available (getResultDb)
        noResult = 3  // finished on silence; waits for the switch to go off
    };

    static constexpr double measureSeconds = 3.0;
    static constexpr double silenceFloorMeanSquare = 1.0e-8; // -80 dB
    static constexpr float limitDb = 24.0f;

    struct Outcome
    {
        enum class Kind { none, difference, silence };
        Kind kind = Kind::none;
        float differenceDb = 0.0f; // valid for Kind::difference, already limited to +-24 dB
    };

    /** Designs the K-weighting at the host rate; back to idle with cleared sums. */
    void prepare (double sampleRate) noexcept;

    /** Once per chunk with the switch's state: starts a fresh measurement (filters and
        sums cleared) when switched on while idle, returns to idle when switched off. */
    void update (bool switchedOn) noexcept;

    /** The raw input of one chunk (while measuring). */
    template <typename T>
    void measureInput (const T* const* channels, int numChannels, int numSamples) noexcept;

    /** The final output of the same chunk (while measuring); returns the outcome to post
        when the measurement completed with this chunk. */
    template <typename T>
    Outcome measureOutput (const T* const* channels, int numChannels, int numSamples) noexcept;

    int getState() const noexcept { return state.load (std::memory_order_acquire); }

    /** The last difference in dB; 0 while measuring or without a result. */
    float getResultDb() const noexcept { return resultDb.load (std::memory_order_acquire); }

    /** Message thread: a difference moves "outputTrim" by that much (limited to +-24 dB);
        every outcome with a kind switches "loudnessMatch" off. */
    static void apply (juce::AudioProcessorValueTreeState& state, const Outcome& outcome);

private:
    struct KWeighting
    {
        tarvo::DoubleBiquad shelf, highPass;
    };

    template <typename T>
    static double weightedEnergy (KWeighting* filters, const T* const* channels, int numChannels, int numSamples) noexcept;

    std::atomic<int> state { idle };
    std::atomic<float> resultDb { 0.0f };
    double sampleRate = 44100.0;
    int samplesLeft = 0;
    double inputEnergy = 0.0, outputEnergy = 0.0;
    long long sampleCount = 0;
    KWeighting inFilters[2], outFilters[2];
};
