#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"
#include "processor/FloatingPointMode.h"

#include <chrono>

namespace
{
std::int64_t steadyNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void VantrelProcessor::reset()
{
    hostResetPending.store (true, std::memory_order_release);
}

void VantrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = false;
    processBlockFrame (buffer, midi);
}

void VantrelProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = false;
    processBlockFrame (buffer, midi);
}

// Only a wrapper without a host bypass parameter calls these (LV2, whose enabled port
// would otherwise overwrite "Main Bypass" every block): the host's bypass and the plug-in's
// own then both bypass, through the same latency-aligned path and fades.
void VantrelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlockFrame (buffer, midi);
}

void VantrelProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlockFrame (buffer, midi);
}

template <typename SampleType>
void VantrelProcessor::processBlockFrame (juce::AudioBuffer<SampleType>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();

    {
        // The frame runs with denormals kept; the signal chain sets its own mode inside.
        tarvo::ScopedFlushToZero fpMode (false);

        // A jump back by more than half a second restarts the models, so their
        // recurrent state never carries material from another place in the song. (A host's
        // reset is taken by the block processing.)
        auto* playHead = getPlayHead();
        if (playHead != nullptr)
        {
            if (const auto pos = playHead->getPosition())
            {
                if (const auto samples = pos->getTimeInSamples())
                {
                    const auto p = static_cast<int64_t> (*samples);
                    const auto threshold = static_cast<int64_t> (getSampleRate() * 0.5);
                    if (lastPlayPosition >= 0 && lastPlayPosition - p > threshold)
                    {
                        effectiveModel[0] = effectiveModel[1] = -1;
                        resetRequest = true;
                    }
                    lastPlayPosition = p;
                }
            }
        }

        const auto t0 = steadyNanos();

        auto& logger = tarvo::DiagLogger::get();
        if (logger.enabled.load (std::memory_order_acquire))
        {
            const double tNow = logger.now();
            if (lastCallbackTime > 0.0)
                logger.push (tarvo::DiagLogger::Kind::audioGap, static_cast<float> ((tNow - lastCallbackTime) * 1000.0),
                             static_cast<float> (n));
            lastCallbackTime = tNow;

            int bits = 0;
            if (auto* bypassValue = cachedParam (tarvo::CachedParam::bypass); hostBypassed || (bypassValue != nullptr && bypassValue->load() > 0.5f))
                bits |= 1;
            if (playHead != nullptr)
                if (const auto pos = playHead->getPosition(); pos.hasValue() && pos->getIsPlaying())
                    bits |= 2;
            if (editorOpen)
                bits |= 4;
            if (gpuActive)
                bits |= 8;
            logger.stateBits.store (bits, std::memory_order_relaxed);
        }

        // Blocks larger than prepared go through in prepared-size chunks; the views only
        // refer to the host's channel pointers, so nothing is copied or allocated.
        // A block size below 1 can only come from a misbehaving host: such blocks go whole.
        const int chunk = maxBlockSize;
        if (n <= chunk || chunk < 1)
        {
            if (chunkObserver)
                chunkObserver (n, c);
            processInternal (buffer, midi);
        }
        else
        {
            for (int start = 0; start < n; start += chunk)
            {
                const int len = juce::jmin (chunk, n - start);
                juce::AudioBuffer<SampleType> view (buffer.getArrayOfWritePointers(), c, start, len);
                if (chunkObserver)
                    chunkObserver (len, c);
                processInternal (view, midi);
            }
        }

        if (! isNonRealtime())
        {
            const auto elapsedNs = steadyNanos() - t0;
            if (logger.enabled.load (std::memory_order_acquire))
                logger.push (tarvo::DiagLogger::Kind::audioBlock, static_cast<float> (static_cast<double> (elapsedNs) * 1e-9 * 1000.0),
                             static_cast<float> (n));

            const double sr = getSampleRate();
            const double blockSeconds = sr > 0.0 ? static_cast<double> (n) / sr : 0.0;
            const float ratio = blockSeconds > 0.0 ? static_cast<float> ((static_cast<double> (elapsedNs) * 1e-9) / blockSeconds) : 0.0f;
            cpuLoad = cpuLoad * 0.9f + ratio * 0.1f;
        }
    }

    // GPU bookkeeping of the whole host block, after the register was restored.
    gpuTick (n, c);
}

template void VantrelProcessor::processBlockFrame<float> (juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void VantrelProcessor::processBlockFrame<double> (juce::AudioBuffer<double>&, juce::MidiBuffer&);
