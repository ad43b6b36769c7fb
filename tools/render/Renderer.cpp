/*
 * Runs an audio file through a plug-in block by block and collects float output of the input's
 * length. renderThrough sets mode and precision, prepares, and feeds silence through preRoll until
 * the reported latency holds. runBlocks then takes that figure from result.latencySamples, so it
 * must be stored first. Both helpers are templates on the sample type, which has to match the
 * precision set before the prepare.
 */
#include "Renderer.h"

#include "PluginHost.h"
#include "PluginInfo.h"

#include <cmath>

namespace tarvo::render
{
namespace
{
template <typename Sample>
bool runBlocks (juce::AudioPluginInstance& instance, const AudioFile& input, const RenderSettings& settings,
                RenderResult& result, juce::String& error)
{
    const int numIn = instance.getTotalNumInputChannels();
    const int numOut = instance.getTotalNumOutputChannels();
    const int fileChannels = input.samples.getNumChannels();
    const int inputLength = input.samples.getNumSamples();

    if (numOut < 1)
    {
        error = "the plug-in has no output channels";
        return false;
    }
    if (fileChannels != numIn && fileChannels != 1)
    {
        error = "the input file has " + juce::String (fileChannels) + " channels, the plug-in takes "
                + juce::String (numIn);
        return false;
    }

    // With 1000 input samples, a latency of 64 and blocks of 512, total is 1064 and the blocks are
    // 512, 512 and 40 long. Sample 64 of the stream becomes output sample 0, and sample 1063
    // becomes 999.
    const int skip = settings.compensateLatency ? result.latencySamples : 0;
    const juce::int64 total = (juce::int64) inputLength + skip;

    juce::AudioBuffer<Sample> block (std::max (numIn, numOut), settings.blockSize);
    juce::MidiBuffer midi;
    result.output.setSize (numOut, inputLength);
    result.output.clear();

    size_t nextChange = 0;
    for (juce::int64 pos = 0; pos < total; pos += settings.blockSize)
    {
        const int len = (int) std::min<juce::int64> (settings.blockSize, total - pos);

        // Expects the changes sorted by sample. Each is applied once, as a plain value, before the
        // first block starting at or after its position: with blocks of 512, a change at 600 takes
        // effect at 1024. One later than the last block's start is not applied.
        for (; nextChange < settings.changes.size() && settings.changes[nextChange].sample <= pos; ++nextChange)
        {
            const auto& change = settings.changes[nextChange];
            if (! setParameter (instance, change.parameterId, change.value, true, error))
                return false;
        }
        // Shares the memory of block without copying and lets the last, shorter block have its
        // true length.
        juce::AudioBuffer<Sample> view (block.getArrayOfWritePointers(), block.getNumChannels(), len);
        view.clear();

        // Input, with zeros once the file has ended (that pushes the latency out).
        const int available = (int) std::clamp<juce::int64> (inputLength - pos, 0, len);
        // Once pos passes the file's end, available is 0 and the loop is skipped, so no read
        // pointer is taken beyond the data.
        for (int ch = 0; ch < numIn && available > 0; ++ch)
        {
            const auto* src = input.samples.getReadPointer (fileChannels == 1 ? 0 : ch, (int) pos);
            auto* dst = view.getWritePointer (ch);
            for (int i = 0; i < available; ++i)
                dst[i] = (Sample) src[i];
        }

        midi.clear();
        instance.processBlock (view, midi);

        for (int ch = 0; ch < numOut; ++ch)
        {
            const auto* src = view.getReadPointer (ch);
            for (int i = 0; i < len; ++i)
            {
                // Checks all samples, including those dropped below as latency.
                if (! std::isfinite ((double) src[i]))
                {
                    error = "the plug-in produced a non-finite sample (channel " + juce::String (ch) + ", sample "
                            + juce::String (pos + i) + ")";
                    return false;
                }
                const auto outIndex = pos + i - skip;
                if (outIndex >= 0 && outIndex < inputLength)
                    result.output.setSample (ch, (int) outIndex, (float) src[i]);
            }
        }
    }
    return true;
}
template <typename Sample>
void preRoll (juce::AudioPluginInstance& instance, int blockSize)
{
    juce::AudioBuffer<Sample> silence (std::max (1, std::max (instance.getTotalNumInputChannels(),
                                                             instance.getTotalNumOutputChannels())),
                                       blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
}
} // namespace

// Once prepared, the instance is released whether or not the render succeeds.
bool renderThrough (juce::AudioPluginInstance& instance, const AudioFile& input, const RenderSettings& settings,
                    RenderResult& result, juce::String& error)
{
    if (settings.doublePrecision && ! instance.supportsDoublePrecisionProcessing())
    {
        error = "the plug-in does not support double-precision processing";
        return false;
    }

    // Mode and precision are set before the prepare because a plug-in may size its buffers and
    // choose its processing by them there.
    instance.setNonRealtime (! settings.realtime);
    instance.setProcessingPrecision (settings.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                              : juce::AudioProcessor::singlePrecision);
    prepareKeepingValues (instance, input.sampleRate, settings.blockSize);
    // Some formats learn the latency only from a processed block (LV2 reports it through an
    // output port), and a plug-in may hand a latency change to its own message thread first,
    // so blocks of silence run (their output dropped) until the latency has held for three.
    result.latencySamples = 0;
    // No reading equals -1, so the first one counts as 1. Readings of 0, 64, 64, 64 stop after
    // four blocks. If the latency never holds, the last of 32 readings is used.
    int steady = 0, last = -1;
    for (int block = 0; block < 32 && steady < 3; ++block)
    {
        if (settings.doublePrecision)
            preRoll<double> (instance, settings.blockSize);
        else
            preRoll<float> (instance, settings.blockSize);
        // The clamp keeps skip in runBlocks from going negative.
        const int now = std::max (0, instance.getLatencySamples());
        steady = now == last ? steady + 1 : 1;
        last = now;
        juce::Thread::sleep (5);
    }
    result.latencySamples = last;

    const bool ok = settings.doublePrecision ? runBlocks<double> (instance, input, settings, result, error)
                                             : runBlocks<float> (instance, input, settings, result, error);

    // Read before the release, while the plug-in is still prepared, and also after a failed
    // render.
    result.latencyAfterSamples = std::max (0, instance.getLatencySamples());
    instance.releaseResources();
    return ok;
}
} // namespace tarvo::render
