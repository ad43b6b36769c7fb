#pragma once

#include "dsp/FilterShelfDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The hysteresis stage: the low band of the signal (fourth-order high-pass at 31.5 Hz,
    fourth-order low-pass from 63.2 to 126.4 Hz) with its polarity flipped at every downward
    zero crossing gives a component one octave down, which is smoothed, gated by the band's
    envelope and added to the signal. An optional first-order all-pass ("bloom") follows,
    its corner riding on the envelope. A per-channel gate, owned by the caller, crossfades
    from the input to the result while the block carries signal.

    Runs at the oversampled rate. The band filters are designed and run in double
    precision: at several hundred kHz the 31.5 Hz poles sit so close to z = 1 that single
    precision coefficients land on (or outside) the unit circle. Everything after the band
    is single precision as in the rest of the stage. */
class HysteresisProcessor
{
public:
    static constexpr int maxChannels = 2;

    HysteresisProcessor();

    /** Designs the fixed filters for the rate, sets the coefficients and resets. */
    void prepare (double sampleRate, int numChannels);

    /** Clears the per-channel state; the bloom smoothers keep their corner. */
    void reset() noexcept;

    /** Per-block settings, computed once by the caller before the pass. */
    struct BlockSettings
    {
        bool enabled = false;      // hysteresis not bypassed and the transformer stage active
        float amountTarget = 0.0f; // 0..1, target of the amount smoother
        float bloomAmount = 0.0f;  // 0..1
        int subMode = 2;           // 0 off, 1 two one-pole stages, 2 four
        bool signalPresent = false;
    };

    /** Block setup: low-pass redesign when the corner moved by 0.1 Hz or more, bloom state
        cleared when bloom is off, gate coefficients. Never allocates. */
    void beginBlock (const BlockSettings& settings) noexcept;

    /** One sample of channel c with the smoothed amount a; gate is the caller's gate value
        of this channel. Channel 0 must run before channel 1 for each sample (channel 1
        follows channel 0's polarity). The band runs in double; the double instantiation
        also crossfades in double. */
    template <typename T>
    T processSample (int c, T x, float amount, float& gate) noexcept;

    /** The bloom is still heard, fading in or out: the stage has to run even at amount 0. */
    bool bloomSounding() const noexcept { return bloomMix[0] > 0.0f || bloomMix[1] > 0.0f; }

    // Read-outs for tests and diagnostics.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    float getLowPassHz() const noexcept { return lowPassHz; }
    float getEnvelope (int c) const noexcept { return envelope[c]; }
    float getPolarityGain (int c) const noexcept { return polarityGain[c]; }
    double getBloomCorner (int c) const noexcept { return bloomHz[c].getCurrentValue(); }
    const tarvo::DoubleBiquad& getHighPass (int stage, int c) const noexcept { return stage == 0 ? highPass1[c] : highPass2[c]; }
    const tarvo::DoubleBiquad& getLowPass (int stage, int c) const noexcept { return stage == 0 ? lowPass1[c] : lowPass2[c]; }

    /** The band filter designs (Butterworth, Q = 1/sqrt2), normalised, in double. */
    static std::array<double, 6> highPassDesign (double sampleRate) noexcept;
    static std::array<double, 6> lowPassDesign (double sampleRate, double cornerHz) noexcept;

    static constexpr double highPassHz = 31.5;
    static constexpr float lowPassBaseHz = 63.2f;

private:
    float processBand (int c, float x) noexcept;
    /** The bloom is up and the stage is heading for a non-zero amount; otherwise it fades
        out, also while the amount ramps down, so the stage never stops with the all-pass
        in the result. */
    bool bloomWanted() const noexcept { return block.bloomAmount > 0.0f && block.amountTarget > 0.0f; }

    double sampleRate = 44100.0;
    double invSampleRate = 1.0 / 44100.0;
    int numChannels = 2;

    float polarityGain[maxChannels] { 1.0f, 1.0f };
    float polarity[maxChannels] { 1.0f, 1.0f };
    float lastBand[maxChannels] {};
    float envelope[maxChannels] {};

    float attackCoeff = 0.1f;
    float releaseCoeff = 0.01f;
    float polarityDecay = 0.995f;

    tarvo::DoubleBiquad highPass1[maxChannels], highPass2[maxChannels];
    tarvo::DoubleBiquad lowPass1[maxChannels], lowPass2[maxChannels];
    float lowPassHz = -1.0f;

    float subState[4][maxChannels] {};
    float subCoeff = 0.0f;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> bloomHz[maxChannels];
    double bloomLastHz[maxChannels] { -1.0, -1.0 };
    double bloomCoeff[maxChannels] {};
    double bloomX1[maxChannels] {};
    double bloomY1[maxChannels] {};
    // Share of the all-pass in the result: it turns the low band over, so switching it
    // crossfades over the corner's glide time (floor(0.02 x fs) samples).
    float bloomMix[maxChannels] {};
    float bloomMixStep = 1.0f;

    // Per-block values.
    BlockSettings block;
    float gateOpenCoeff = 0.0f;  // 1 - exp(-200 / fs)
    float gateCloseCoeff = 0.0f; // 1 - exp(-50 / fs)
};
