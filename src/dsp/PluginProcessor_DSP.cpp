#include "processor/PluginProcessor.h"

#include "processor/FloatingPointMode.h"

// TEMPORARY STAND-IN: the signal chain is not built yet. Until it is, every chunk passes
// through unchanged (no latency), under the floating-point mode the chain will use.
template <typename SampleType>
void VantrelProcessor::processInternal (juce::AudioBuffer<SampleType>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumSamples() == 0)
        return;
    tarvo::ScopedFlushToZero fpMode (true);
}

template void VantrelProcessor::processInternal<float> (juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void VantrelProcessor::processInternal<double> (juce::AudioBuffer<double>&, juce::MidiBuffer&);
