/*
 * Averages the mean square of the louder channel over the chunks and turns it into a trim in dB.
 * update() arms the measurement, measure() counts it down and returns an outcome of kind none
 * until the last chunk, and apply() writes the outcome to the parameters. Within a chunk update()
 * has to run before measure(), or the chunk in which the switch goes on is missed. The sums are
 * plain members used by the measuring thread; the state is atomic, so another thread can read it.
 */
#include "dsp/InputCalibration.h"

#include "dsp/CalibrationParams.h"

#include <cmath>

void InputCalibration::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    state.store (idle, std::memory_order_release);
    samplesLeft = 0;
    sum = 0.0;
    chunkCount = 0;
}

void InputCalibration::update (bool switchedOn) noexcept
{
    const int s = state.load (std::memory_order_relaxed);
    // A finished measurement stays in done while the switch is on, so the time until apply()
    // switches it off starts no second one.
    if (switchedOn && s == idle)
    {
        // Counted down by whole chunks: 144000 samples at 48 kHz end with the 282nd chunk of 512.
        samplesLeft = static_cast<int> (sampleRate * measureSeconds);
        sum = 0.0;
        chunkCount = 0;
        state.store (measuring, std::memory_order_release);
    }
    else if (! switchedOn && s != idle)
    {
        state.store (idle, std::memory_order_release);
    }
}

template <typename T>
InputCalibration::Outcome InputCalibration::measure (const T* const* channels, int numChannels,
                                                     int numSamples, int refLevel) noexcept
{
    if (state.load (std::memory_order_relaxed) != measuring || numSamples <= 0)
        return {};

    double chunkValue = 0.0;
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const T* x = channels[c];
        double squares = 0.0;
        for (int i = 0; i < numSamples; ++i)
            squares += static_cast<double> (x[i] * x[i]);
        // The louder channel counts, so a silent side does not pull the level down.
        chunkValue = std::max (chunkValue, squares / numSamples);
    }

    sum += chunkValue;
    ++chunkCount;
    samplesLeft -= numSamples;
    if (samplesLeft >= 1)
        return {};

    state.store (done, std::memory_order_release);

    const double mean = sum / std::max (chunkCount, 1);
    const double level = std::sqrt (mean) * std::sqrt (2.0); // a full-scale sine reads 0 dB
    const double levelDb = level > 0.0 ? std::max (20.0 * std::log10 (level), -100.0) : -100.0;

    Outcome out;
    if (! (levelDb >= silenceFloorDb))
    {
        out.kind = Outcome::Kind::silence;
        return out;
    }
    out.kind = Outcome::Kind::trim;
    // A mean of 0.005 gives a level of 0.1, which is -20 dB; a target of -18 dB then asks for a
    // trim of +2 dB.
    out.trimDb = static_cast<float> (targetDb (refLevel) - levelDb);
    return out;
}

template InputCalibration::Outcome InputCalibration::measure<float> (const float* const*, int, int, int) noexcept;
template InputCalibration::Outcome InputCalibration::measure<double> (const double* const*, int, int, int) noexcept;

void InputCalibration::apply (juce::AudioProcessorValueTreeState& apvts, const Outcome& outcome)
{
    using namespace tarvo::calibration;
    switch (outcome.kind)
    {
        case Outcome::Kind::none:
            return;
        case Outcome::Kind::trim:
            setPlainValue (apvts, "inputTrim", juce::jlimit (-trimLimitDb, trimLimitDb, outcome.trimDb));
            setPlainValue (apvts, "compensateGain", 0.0f);
            if (! (plainValue (apvts, "clipPostOutput", 0.0f) > 0.5f))
                setPlainValue (apvts, "loudnessMatch", 1.0f);
            return;
        case Outcome::Kind::silence:
            setPlainValue (apvts, "compensateGain", 0.0f);
            return;
    }
}
