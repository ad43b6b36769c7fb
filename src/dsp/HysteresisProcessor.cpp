#include "dsp/HysteresisProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double sqrt2 = 1.4142135623730951;

// The band counts as crossing zero only from above this level to below its negative. 1e-5
// (-100 dBFS) is ten times and more the rounding differences that reach the band (the
// models' instruction sets move the output by less than 1e-6), so a tail
// hovering around zero never flips the polarity on rounding; and a band swinging less than
// this adds at most 0.5 x (1000 x 1e-5) x 1e-5 = 5e-8 (-146 dBFS), so whether such a swing
// flips the polarity is inaudible either way.
constexpr float crossingThreshold = 1.0e-5f;
} // namespace

HysteresisProcessor::HysteresisProcessor()
{
    for (auto& s : bloomHz)
        s.setCurrentAndTargetValue (5.0);
}

std::array<double, 6> HysteresisProcessor::highPassDesign (double fs) noexcept
{
    const double k = std::tan (pi * highPassHz / fs);
    const double c = 1.0 / (1.0 + sqrt2 * k + k * k);
    return { c, -2.0 * c, c, 1.0, c * (2.0 * k * k - 2.0), c * (1.0 - sqrt2 * k + k * k) };
}

std::array<double, 6> HysteresisProcessor::lowPassDesign (double fs, double cornerHz) noexcept
{
    const double v = 1.0 / std::tan (pi * cornerHz / fs);
    const double c = 1.0 / (1.0 + sqrt2 * v + v * v);
    return { c, 2.0 * c, c, 1.0, 2.0 * c * (1.0 - v * v), c * (1.0 - sqrt2 * v + v * v) };
}

void HysteresisProcessor::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    invSampleRate = 1.0 / sampleRate;
    numChannels = juce::jlimit (1, maxChannels, newNumChannels);

    const float r = static_cast<float> (invSampleRate);
    attackCoeff = 1.0f - std::exp (-5000.0f * r);
    releaseCoeff = 1.0f - std::exp (-499.99997f * r);
    polarityDecay = std::exp (-1999.9999f * r);

    const auto hp = highPassDesign (sampleRate);
    const auto lp = lowPassDesign (sampleRate, lowPassBaseHz);
    for (int c = 0; c < maxChannels; ++c)
    {
        highPass1[c].setCoefficients (hp);
        highPass2[c].setCoefficients (hp);
        lowPass1[c].setCoefficients (lp);
        lowPass2[c].setCoefficients (lp);
    }
    subCoeff = 1.0f - std::exp (-6.2831855f * lowPassBaseHz / static_cast<float> (sampleRate));

    lowPassHz = -1.0f;
    for (int c = 0; c < maxChannels; ++c)
    {
        bloomHz[c].reset (sampleRate, 0.02);
        bloomHz[c].setCurrentAndTargetValue (5.0);
        bloomLastHz[c] = -1.0;
    }

    bloomMixStep = 1.0f / static_cast<float> (juce::jmax (1.0, std::floor (0.02 * sampleRate)));
    gateOpenCoeff = 1.0f - static_cast<float> (std::exp (-200.0 / sampleRate));
    gateCloseCoeff = 1.0f - static_cast<float> (std::exp (-50.0 / sampleRate));

    reset();
}

void HysteresisProcessor::reset() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        polarityGain[c] = 1.0f;
        polarity[c] = 1.0f;
        lastBand[c] = 0.0f;
        envelope[c] = 0.0f;
        for (auto& stage : subState)
            stage[c] = 0.0f;
        highPass1[c].reset();
        highPass2[c].reset();
        lowPass1[c].reset();
        lowPass2[c].reset();
        bloomX1[c] = 0.0;
        bloomY1[c] = 0.0;
        bloomLastHz[c] = -1.0;
        bloomMix[c] = 0.0f;
    }
}

void HysteresisProcessor::beginBlock (const BlockSettings& settings) noexcept
{
    block = settings;
    block.subMode = juce::jlimit (0, 2, settings.subMode);

    if (block.enabled)
    {
        const float fc = lowPassBaseHz * settings.amountTarget + lowPassBaseHz;
        if (std::abs (fc - lowPassHz) >= 0.1f)
        {
            lowPassHz = fc;
            const auto lp = lowPassDesign (sampleRate, fc);
            for (int c = 0; c < maxChannels; ++c)
            {
                lowPass1[c].setCoefficients (lp);
                lowPass2[c].setCoefficients (lp);
            }
            subCoeff = 1.0f - std::exp (-6.2831855f * fc / static_cast<float> (sampleRate));
        }
    }

    // The all-pass starts from rest when it comes back, once its fade-out has ended.
    if (! bloomWanted() && ! bloomSounding())
    {
        for (int c = 0; c < maxChannels; ++c)
        {
            bloomLastHz[c] = -1.0;
            bloomX1[c] = 0.0;
            bloomY1[c] = 0.0;
        }
    }
}

float HysteresisProcessor::processBand (int c, float x) noexcept
{
    double b = highPass1[c].process (static_cast<double> (x));
    b = highPass2[c].process (b);
    b = lowPass1[c].process (b);
    b = lowPass2[c].process (b);
    return static_cast<float> (b);
}

template <typename T>
T HysteresisProcessor::processSample (int c, T x, float amount, float& gate) noexcept
{
    if (! block.enabled || c < 0 || c >= maxChannels || ! (amount > 0.0f || bloomMix[c] > 0.0f))
        return x;

    const float xf = static_cast<float> (x);
    const float b = processBand (c, xf);

    // Channel 0's downward crossings drive both channels, so a stereo pair stays coherent.
    // Only band values outside +-crossingThreshold count (lastBand keeps the last of them):
    // a tail hovering around zero would otherwise flip on rounding, and the octave-down
    // component would stay inverted from there on, differently on each machine and in each
    // host block size.
    const bool decisive = std::abs (b) > crossingThreshold;
    if (numChannels == 1 || c == 0)
    {
        if (decisive && b < 0.0f && lastBand[c] >= 0.0f)
            polarity[c] = -polarity[c];
    }
    else
    {
        polarity[c] = polarity[0];
    }
    if (decisive)
        lastBand[c] = b;

    polarityGain[c] += (1.0f - polarityDecay) * (polarity[c] - polarityGain[c]);

    const float magnitude = std::abs (b);
    float v = polarityGain[c] * magnitude;
    if (block.subMode >= 1)
    {
        const int stages = block.subMode == 2 ? 4 : 2;
        float in = v;
        for (int s = 0; s < stages; ++s)
        {
            subState[s][c] += subCoeff * (in - subState[s][c]);
            in = subState[s][c];
        }
        v = in;
    }

    float e = envelope[c];
    e += (magnitude > e ? attackCoeff : releaseCoeff) * (magnitude - e);
    envelope[c] = e;

    float h = xf + std::min (1.0f, 999.99994f * e) * (0.5f * amount) * v;

    const bool bloomOn = bloomWanted();
    if (bloomOn || bloomMix[c] > 0.0f)
    {
        bloomMix[c] = bloomOn ? juce::jmin (1.0f, bloomMix[c] + bloomMixStep) : juce::jmax (0.0f, bloomMix[c] - bloomMixStep);
        const double target = static_cast<double> (block.bloomAmount) * 115.0 * static_cast<double> (e) + 5.0;
        bloomHz[c].setTargetValue (target);
        const double corner = bloomHz[c].getNextValue();
        if (std::abs (corner - bloomLastHz[c]) > 0.01)
        {
            bloomLastHz[c] = corner;
            const double t = std::tan (corner * invSampleRate * pi);
            bloomCoeff[c] = (t - 1.0) / (t + 1.0);
        }
        const double in = static_cast<double> (h);
        const double y = bloomX1[c] + bloomCoeff[c] * (in - bloomY1[c]);
        bloomX1[c] = in;
        bloomY1[c] = y;
        h = static_cast<float> (in + static_cast<double> (bloomMix[c]) * (-y - in));
    }

    const float g = block.signalPresent ? 1.0f : 0.0f;
    gate += (g - gate) * (g > gate ? gateOpenCoeff : gateCloseCoeff);

    return x + static_cast<T> (gate) * (static_cast<T> (h) - x);
}

template float HysteresisProcessor::processSample<float> (int, float, float, float&) noexcept;
template double HysteresisProcessor::processSample<double> (int, double, float, float&) noexcept;
