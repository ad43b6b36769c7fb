#include "processor/PluginProcessor.h"

#include <cmath>

using tarvo::CachedParam;

std::uint32_t VantrelProcessor::computeBlockSignature() const noexcept
{
    auto on = [this] (CachedParam p) { return param (p) > 0.5f; };
    const int model = static_cast<int> (param (CachedParam::modelMode) + 0.5f);

    std::uint32_t s = 0;
    s |= on (CachedParam::tubeBypass) ? 1u << 0 : 0u;
    s |= on (CachedParam::transBypass) ? 1u << 1 : 0u;
    s |= on (CachedParam::clipBypass) ? 1u << 2 : 0u;
    s |= on (CachedParam::hysteresisBypass) ? 1u << 3 : 0u;
    s |= on (CachedParam::lowShelfBypass) ? 1u << 4 : 0u;
    s |= on (CachedParam::highShelfBypass) ? 1u << 5 : 0u;
    s |= param (CachedParam::lpfBypass) < 0.5f ? 1u << 6 : 0u;
    s |= param (CachedParam::hpfBypass) < 0.5f ? 1u << 7 : 0u;
    s |= on (CachedParam::hpfTight) ? 1u << 8 : 0u;
    s |= on (CachedParam::clipperPos) ? 1u << 9 : 0u;
    s |= on (CachedParam::transPattern) ? 1u << 10 : 0u;
    s |= model == 0 ? 1u << 11 : 0u;
    s |= on (CachedParam::analogExpansionMS) ? 1u << 12 : 0u;
    s |= on (CachedParam::clipPostOutput) ? 1u << 14 : 0u;
    s |= on (CachedParam::invertPolarity) ? 1u << 15 : 0u;
    s |= on (CachedParam::deltaMonitor) ? 1u << 16 : 0u;
    s |= (static_cast<std::uint32_t> (model) & 7u) << 17;
    s |= on (CachedParam::lowShelfPreTrans) ? 1u << 20 : 0u;
    s |= on (CachedParam::highShelfPreTrans) ? 1u << 21 : 0u;
    return s;
}

template <typename T>
void VantrelProcessor::applyTransition (juce::AudioBuffer<T>& buffer, int numChannels, bool deltaOn)
{
    const int n = buffer.getNumSamples();
    const double s = 1.0 / static_cast<double> (juce::jmax (n - 1, 1));
    const auto& dry = precisionState<T>().dryBuffer;

    if (dryDuringMute && ! deltaOn)
    {
        if (fadeOutPending)
        {
            fadeOutPending = false;
            for (int c = 0; c < numChannels; ++c)
            {
                T* out = buffer.getWritePointer (c);
                const T* d = dry.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                    out[i] = static_cast<T> (out[i] + (d[i] - out[i]) * (static_cast<double> (i) * s));
            }
        }
        else if (muteBlocksRemaining > 0)
        {
            --muteBlocksRemaining;
            for (int c = 0; c < numChannels; ++c)
            {
                T* out = buffer.getWritePointer (c);
                const T* d = dry.getReadPointer (c);
                if (muteBlocksRemaining > 0)
                    std::copy (d, d + n, out);
                else
                    for (int i = 0; i < n; ++i)
                        out[i] = static_cast<T> (d[i] + (out[i] - d[i]) * (static_cast<double> (i) * s));
            }
            if (muteBlocksRemaining == 0)
                dryDuringMute = false;
        }
    }
    else if (fadeOutPending)
    {
        fadeOutPending = false;
        for (int c = 0; c < numChannels; ++c)
        {
            T* out = buffer.getWritePointer (c);
            const double last = lastOutputSample[c];
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<T> (last * (1.0 - static_cast<double> (i) * s));
        }
    }
    else if (muteBlocksRemaining > 0)
    {
        --muteBlocksRemaining;
        for (int c = 0; c < numChannels; ++c)
        {
            T* out = buffer.getWritePointer (c);
            if (muteBlocksRemaining > 0)
                std::fill (out, out + n, T (0));
            else
                for (int i = 0; i < n; ++i)
                    out[i] = static_cast<T> (out[i] * (static_cast<double> (i) * s));
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto tail = static_cast<float> (buffer.getSample (c, n - 1));
        if (std::isfinite (tail))
            lastOutputSample[c] = tail;
    }
}

template void VantrelProcessor::applyTransition<float> (juce::AudioBuffer<float>&, int, bool);
template void VantrelProcessor::applyTransition<double> (juce::AudioBuffer<double>&, int, bool);
