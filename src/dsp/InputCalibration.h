#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Input calibration: while switched on, measures the raw input over 3 seconds and
    hands back the input trim that puts it at the reference level (-18 dBFS, or -20 dBFS
    with the lower reference). The measurement runs on the audio thread; its outcome is
    applied to the parameters on the message thread by apply().

    Every chunk weighs the same in the mean, whatever its length. A measurement of
    silence (below -80 dBFS) changes no trim: it only switches the calibration off.
    Switching the calibration off while it measures cancels the measurement. */
class InputCalibration
{
public:
    enum State : int { idle = 0, measuring = 1, done = 2 };

    static constexpr double measureSeconds = 3.0;
    static constexpr float silenceFloorDb = -80.0f;
    static constexpr float trimLimitDb = 24.0f;

    struct Outcome
    {
        enum class Kind { none, trim, silence };
        Kind kind = Kind::none;
        float trimDb = 0.0f; // valid for Kind::trim: the unclamped result
    };

    /** Back to idle with cleared sums (the processor's prepare). */
    void prepare (double sampleRate) noexcept;

    /** Once per chunk with the switch's state: starts a measurement when switched on while
        idle, returns to idle when switched off (cancelling a running measurement). */
    void update (bool switchedOn) noexcept;

    /** Measures one chunk of the raw input while measuring; returns the outcome to post when
        the measurement completed with this chunk. refLevel 0 aims at -20 dBFS, else -18. */
    template <typename T>
    Outcome measure (const T* const* channels, int numChannels, int numSamples, int refLevel) noexcept;

    int getState() const noexcept { return state.load (std::memory_order_acquire); }

    static float targetDb (int refLevel) noexcept { return refLevel == 0 ? -20.0f : -18.0f; }

    /** Message thread: applies an outcome to the parameters with the host-notifying setter.
        A trim result sets "inputTrim" (clamped to +-24 dB), switches "compensateGain" off and,
        unless "clipPostOutput" is on, switches "loudnessMatch" on. A silent measurement only
        switches "compensateGain" off. Missing parameters are skipped. */
    static void apply (juce::AudioProcessorValueTreeState& state, const Outcome& outcome);

private:
    std::atomic<int> state { idle };
    double sampleRate = 44100.0;
    int samplesLeft = 0;
    double sum = 0.0;
    int chunkCount = 0;
};
