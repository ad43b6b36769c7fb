/*
 * Compares the K-weighted energy of the input with that of the output and turns the ratio of their
 * means into a dB step for the output trim. update() arms a measurement, then each chunk goes
 * through measureInput() before measureOutput(). The first adds to the sample count that both
 * means share; the second counts the time down and closes the measurement, so the last chunk's
 * input has to be in by then. apply() moves the trim and switches the parameter off, which lets
 * update() return to idle.
 */
#include "dsp/LoudnessMatch.h"

#include "dsp/CalibrationParams.h"

#include <cmath>

void LoudnessMatch::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const auto shelf = tarvo::filters::kWeightingShelf (sampleRate);
    const auto hp = tarvo::filters::kWeightingHighPass (sampleRate);
    // Both banks get the same coefficients but keep their own memories, since input and output are
    // two separate signals.
    for (auto* bank : { inFilters, outFilters })
        for (int c = 0; c < 2; ++c)
        {
            bank[c].shelf.setCoefficients (shelf);
            bank[c].highPass.setCoefficients (hp);
            bank[c].shelf.reset();
            bank[c].highPass.reset();
        }
    state.store (idle, std::memory_order_release);
    resultDb.store (0.0f, std::memory_order_release);
    samplesLeft = 0;
    inputEnergy = outputEnergy = 0.0;
    sampleCount = 0;
}

void LoudnessMatch::update (bool switchedOn) noexcept
{
    const int s = state.load (std::memory_order_relaxed);
    // Both done and noResult wait here for the switch to go off, so one press gives one
    // measurement.
    if (switchedOn && s == idle)
    {
        samplesLeft = static_cast<int> (sampleRate * measureSeconds);
        inputEnergy = outputEnergy = 0.0;
        sampleCount = 0;
        resultDb.store (0.0f, std::memory_order_release);
        for (auto* bank : { inFilters, outFilters })
            for (int c = 0; c < 2; ++c)
            {
                bank[c].shelf.reset();
                bank[c].highPass.reset();
            }
        // Stored last with release order: a reader that sees measuring through getState() also
        // sees the result back at 0.
        state.store (measuring, std::memory_order_release);
    }
    else if (! switchedOn && s != idle)
    {
        state.store (idle, std::memory_order_release);
    }
}

// The filter memories carry on from chunk to chunk, so a bank must see each chunk once and in
// order. The energy is a plain sum over samples and channels; the caller divides it at the end.
template <typename T>
double LoudnessMatch::weightedEnergy (KWeighting* filters, const T* const* channels, int numChannels, int numSamples) noexcept
{
    double energy = 0.0;
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const T* x = channels[c];
        auto& f = filters[c];
        for (int i = 0; i < numSamples; ++i)
        {
            // Each stage's output takes the sample type before it goes on.
            const T y1 = static_cast<T> (f.shelf.process (static_cast<double> (x[i])));
            const T y2 = static_cast<T> (f.highPass.process (static_cast<double> (y1)));
            energy += static_cast<double> (y2) * static_cast<double> (y2);
        }
    }
    return energy;
}

template <typename T>
void LoudnessMatch::measureInput (const T* const* channels, int numChannels, int numSamples) noexcept
{
    if (state.load (std::memory_order_relaxed) != measuring || numSamples <= 0)
        return;
    inputEnergy += weightedEnergy (inFilters, channels, numChannels, numSamples);
    // A stereo chunk of 512 adds 1024. The output is divided by this count too, so it must come
    // with the same length and channels.
    sampleCount += static_cast<long long> (numSamples) * std::min (numChannels, 2);
}

template <typename T>
LoudnessMatch::Outcome LoudnessMatch::measureOutput (const T* const* channels, int numChannels, int numSamples) noexcept
{
    if (state.load (std::memory_order_relaxed) != measuring || numSamples <= 0)
        return {};

    outputEnergy += weightedEnergy (outFilters, channels, numChannels, numSamples);
    samplesLeft -= numSamples;
    if (samplesLeft >= 1)
        return {};

    Outcome out;
    const double count = static_cast<double> (sampleCount);
    const double inMean = sampleCount >= 1 ? inputEnergy / count : 0.0;
    const double outMean = sampleCount >= 1 ? outputEnergy / count : 0.0;
    // Both means have to lie above the floor, which also keeps zero out of the division and the
    // logarithm.
    if (inMean > silenceFloorMeanSquare && outMean > silenceFloorMeanSquare)
    {
        // The factor is 10 because these are energies: means of 0.04 in and 0.01 out give a ratio
        // of 4, so the output has to rise by about 6 dB.
        const float d = juce::jlimit (-limitDb, limitDb, static_cast<float> (10.0 * std::log10 (inMean / outMean)));
        resultDb.store (d, std::memory_order_release);
        out.kind = Outcome::Kind::difference;
        out.differenceDb = d;
        state.store (done, std::memory_order_release);
    }
    else
    {
        out.kind = Outcome::Kind::silence;
        state.store (noResult, std::memory_order_release);
    }
    return out;
}

template void LoudnessMatch::measureInput<float> (const float* const*, int, int) noexcept;
template void LoudnessMatch::measureInput<double> (const double* const*, int, int) noexcept;
template LoudnessMatch::Outcome LoudnessMatch::measureOutput<float> (const float* const*, int, int) noexcept;
template LoudnessMatch::Outcome LoudnessMatch::measureOutput<double> (const double* const*, int, int) noexcept;

void LoudnessMatch::apply (juce::AudioProcessorValueTreeState& apvts, const Outcome& outcome)
{
    using namespace tarvo::calibration;
    if (outcome.kind == Outcome::Kind::none)
        return;
    if (outcome.kind == Outcome::Kind::difference)
    {
        const float current = plainValue (apvts, "outputTrim", 0.0f);
        // The step adds to the trim as it stands now: 3 dB plus 6 gives 9, while 20 plus 6 stops
        // at 24.
        setPlainValue (apvts, "outputTrim", juce::jlimit (-limitDb, limitDb, current + outcome.differenceDb));
    }
    setPlainValue (apvts, "loudnessMatch", 0.0f);
}
