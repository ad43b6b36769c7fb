// Input calibration and loudness matching as the block processing runs them: the state
// updates once per chunk, the measurements on the raw input and the final output, and the
// results posted to the message thread, where they change the trims as a user edit would.
#include "processor/PluginProcessor.h"

using tarvo::CachedParam;

void VantrelProcessor::measurementsBeginChunk()
{
    loudnessMatcher.update (param (CachedParam::loudnessMatch) > 0.5f);
    inputCalibration.update (param (CachedParam::compensateGain) > 0.5f);
}

template <typename T>
void VantrelProcessor::measureInput (const T* const* ch, int numChannels, int n)
{
    const int measured = juce::jmin (numChannels, 2);
    const auto calibration = inputCalibration.measure<T> (ch, measured, n, effectiveRefLevel());
    if (calibration.kind != InputCalibration::Outcome::Kind::none)
        postCalibrationOutcome (calibration);
    loudnessMatcher.measureInput<T> (ch, measured, n);
}

template <typename T>
void VantrelProcessor::measureOutput (const T* const* ch, int numChannels, int n)
{
    const auto outcome = loudnessMatcher.measureOutput<T> (ch, juce::jmin (numChannels, 2), n);
    if (outcome.kind != LoudnessMatch::Outcome::Kind::none)
        postLoudnessOutcome (outcome);
}

void VantrelProcessor::postCalibrationOutcome (InputCalibration::Outcome outcome)
{
    juce::MessageManager::callAsync ([this, alive = aliveFlag, outcome]
    {
        if (alive->load (std::memory_order_acquire))
            InputCalibration::apply (apvts, outcome);
    });
}

void VantrelProcessor::postLoudnessOutcome (LoudnessMatch::Outcome outcome)
{
    juce::MessageManager::callAsync ([this, alive = aliveFlag, outcome]
    {
        if (alive->load (std::memory_order_acquire))
            LoudnessMatch::apply (apvts, outcome);
    });
}

template void VantrelProcessor::measureInput<float> (const float* const*, int, int);
template void VantrelProcessor::measureInput<double> (const double* const*, int, int);
template void VantrelProcessor::measureOutput<float> (const float* const*, int, int);
template void VantrelProcessor::measureOutput<double> (const double* const*, int, int);
