#pragma once

#include "AudioFiles.h"
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarvo::render
{
struct RenderSettings
{
    bool doublePrecision = false;
    int blockSize = 512;
    bool realtime = false;          // tells the plug-in whether this is a live or an offline render
    bool compensateLatency = true;  // drop the reported latency so output lines up with input
    std::vector<TimedChange> changes; // parameter changes during the render
};

struct RenderResult
{
    juce::AudioBuffer<float> output;
    int latencySamples = 0;         // reported after prepareToPlay and blocks of silence
    int latencyAfterSamples = 0;    // reported after the last block
};

/** Prepares the instance at the input's rate, runs blocks of silence until the reported
    latency holds (their output is dropped) and then the whole input through it in blocks.
    A mono input feeds every input channel. The output has the input's length; with latency
    compensation the first reported-latency samples are dropped and the input is followed by
    as many zeros, so nothing of the signal is lost. Fails on non-finite output. */
bool renderThrough (juce::AudioPluginInstance& instance, const AudioFile& input, const RenderSettings& settings,
                    RenderResult& result, juce::String& error);
} // namespace tarvo::render
