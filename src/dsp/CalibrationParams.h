#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Parameter access for the measurement results, which change parameters on the message
    thread as a user edit would (host notified). */
namespace tarvo::calibration
{
inline void setPlainValue (juce::AudioProcessorValueTreeState& apvts, const char* id, float plain)
{
    if (auto* p = apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

inline float plainValue (juce::AudioProcessorValueTreeState& apvts, const char* id, float fallback)
{
    if (auto* v = apvts.getRawParameterValue (id))
        return v->load (std::memory_order_acquire);
    return fallback;
}
} // namespace tarvo::calibration
