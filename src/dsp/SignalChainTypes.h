#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>

namespace tarvo
{
/** Latency and FIR record of one oversampling order (index = order 0, 1, 2). */
struct OsSession
{
    int latency = 0;        // host samples of the oversampled path (oversampler, FIR stages, pad)
    int padSamples = 0;     // oversampled-rate samples that round the path up to whole host samples
    int firLength = 0;      // 64 at 2x, 32 at 4x, 0 at 1x
    double firCoeffs[32] {}; // first half of the symmetric FIR
};

/** The FIR and delay lengths the render uses for the order in effect (all 0 at 1x). */
struct ActiveFir
{
    int osPadSamples = 0;
    int modelFirLength = 0;
    double modelFirCoeffs[32] {};
    int modelFirDelay = 0;
    int clipFirLength = 0;
    double clipFirCoeffs[32] {};
    int clipBypassDelay = 0;
};

using LatencyLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

/** Everything of the chain that exists once per sample type: the double callback runs on
    these twins, the float callback on the float set; all other state is shared. */
template <typename T>
struct PrecisionState
{
    using Line = juce::dsp::DelayLine<T, juce::dsp::DelayLineInterpolationTypes::Linear>;

    Line bypassDelayLine { 8192 }, renderSkipDelayLine { 8192 }, dryDelayLine { 8192 };
    Line osPadDelayLine { 64 };
    std::array<std::unique_ptr<juce::dsp::Oversampling<T>>, 3> oversamplers;
    juce::dsp::Oversampling<T>* activeOversampler = nullptr;
    juce::AudioBuffer<T> dryBuffer;

    void clearLatencyLines()
    {
        bypassDelayLine.reset();
        renderSkipDelayLine.reset();
        dryDelayLine.reset();
        osPadDelayLine.reset();
    }
};

/** Controls of one render call, worked out once by the render's frame and handed to the
    stage units (tube, transformer, shelves, hysteresis, clipper). */
struct StageBlockContext
{
    int numSamples = 0;
    int numChannels = 0;     // channels the render touches (at most 2)
    int model = 0;           // processing model in use (modelMode index)
    bool offline = false;
    int osOrder = 0;
    float gRef = 1.0f;       // reference-level gain the models see the signal through
    float kt = 0.0f;         // tube knob 0..1
    float kx = 0.0f;         // transformer knob 0..1
    bool patternB = false;
    bool tubeActive = false;
    bool transActive = false;
    bool filmTube = false;   // the tube stage runs the model's FiLM network
    bool filmTrans = false;
    bool msFlag = false;     // expansion in mid/side
    bool blockEncoded = false; // the whole block was mid/side encoded before the tube prepass
    bool partialMix = false;
    bool delta = false;
    float inputPeak = 0.0f;  // largest |x| of the block at the render's input
    float expansionAmount = 0.0f;
    float hysteresisAmount = 0.0f;
    bool hysteresisEnabled = false; // hysteresis switched on and the transformer stage active
    bool lowShelfPre = false, highShelfPre = false, lowShelfPost = false, highShelfPost = false;
    bool clipOn = false;
    bool clipAfterHpf = false;      // clipper position "Post"
    bool clipAfterOutput = false;   // clipper slot "OUT > CLIP"
    bool hpfOn = false;
    double clipReduction[2] {};     // gain reduction the clipper slots collected in this block
};

/** The render's plain delay: D values, each step returns the one stored D steps ago. */
inline double plainDelayStep (double* line, int length, double x) noexcept
{
    if (length <= 0)
        return x;
    const double out = line[length - 1];
    for (int k = length - 1; k > 0; --k)
        line[k] = line[k - 1];
    line[0] = x;
    return out;
}
} // namespace tarvo
