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
    // The tube stage codes mid and side only while the expansion is up (above 0.1 %): a
    // crossing changes the coding, which the models' history and the stage's delay lines
    // would carry over as a step, so it switches like a structural change.
    const bool stereoIn = getTotalNumInputChannels() > 1;
    const float expansion = muteExpansion.load() || ! stereoIn ? 0.0f : param (CachedParam::analogExpansion) * 0.01f;
    if (on (CachedParam::analogExpansionMS) && stereoIn && expansion > 0.001f && ! on (CachedParam::tubeBypass))
        s |= 1u << 13;
    s |= on (CachedParam::clipPostOutput) ? 1u << 14 : 0u;
    s |= on (CachedParam::invertPolarity) ? 1u << 15 : 0u;
    s |= on (CachedParam::deltaMonitor) ? 1u << 16 : 0u;
    s |= (static_cast<std::uint32_t> (model) & 7u) << 17;
    s |= on (CachedParam::lowShelfPreTrans) ? 1u << 20 : 0u;
    s |= on (CachedParam::highShelfPreTrans) ? 1u << 21 : 0u;
    return s;
}

int VantrelProcessor::transitionSettleSamples (bool controlRamps) const noexcept
{
    // The oversampling filters, the render's FIR stages and the pad are linear-phase FIRs
    // whose delays make up the oversampled part of the latency; each one's response to a
    // change is over a whole filter length, twice its delay, after the change. The GPU part
    // is a plain delay, counted once. A stage switched out ramps its amount down and only
    // then stops (hysteresis, mid/side coding), which the mute has to cover as well.
    const int oversampled = osOrder >= 1 ? maxOsLatency : 0;
    const int ramps = controlRamps ? static_cast<int> (std::floor (hostSampleRate * 0.005)) + 1 : 0;
    return gpuLatency + 2 * oversampled + ramps;
}

template <typename T>
void VantrelProcessor::applyTransition (juce::AudioBuffer<T>& buffer, int numChannels, bool deltaOn)
{
    using Kind = tarvo::TransitionFade::Kind;
    const int n = buffer.getNumSamples();
    const auto& dryBuffer = precisionState<T>().dryBuffer;
    const bool dryMode = dryDuringMute && ! deltaOn;
    auto dry = [&dryBuffer, n] (int c) -> const T*
    {
        return c < dryBuffer.getNumChannels() && dryBuffer.getNumSamples() >= n ? dryBuffer.getReadPointer (c) : nullptr;
    };
    auto& fade = transitionFade;
    // Ramps last one chunk, as long as the chunk is not shorter than the minimum fade.
    const int rampLength = juce::jmax (n, transitionFadeSamples);

    if (fadeOutPending)
    {
        fadeOutPending = false;
        // A ramp to silence that the switching chunk began runs on; otherwise one starts here.
        if (! (fade.kind == Kind::toSilence && ! dryMode))
            fade.start (dryMode ? Kind::toDry : Kind::toSilence, rampLength, lastOutputSample);
        muteBlocksRemaining = juce::jmax (muteBlocksRemaining, 1);
    }
    else if (! fade.running() && muteBlocksRemaining > 0)
    {
        --muteBlocksRemaining;
        // The fade-in waits until what it fades to has come through.
        if (muteBlocksRemaining == 0 && transitionHoldSamples > 0)
            muteBlocksRemaining = 1;
        if (muteBlocksRemaining == 0)
            fade.start (dryMode ? Kind::fromDry : Kind::fromSilence, rampLength, lastOutputSample);
    }

    // The ramp in progress takes the chunk's first samples; while the transition rests, the
    // rest of the chunk carries the dry signal or silence.
    int rampEnd = 0;
    const bool fadingIn = fade.fadingIn();
    if (fade.running())
    {
        for (int c = 0; c < numChannels; ++c)
            rampEnd = fade.apply (buffer.getWritePointer (c), dry (c), c, n);
        if (numChannels == 0)
            rampEnd = juce::jmin (n, fade.length - fade.done);
        const bool wasDryFadeIn = fade.kind == Kind::fromDry;
        fade.finish (rampEnd);
        if (wasDryFadeIn && ! fade.running())
            dryDuringMute = false;
    }
    if (! fadingIn && muteBlocksRemaining > 0)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            T* out = buffer.getWritePointer (c);
            if (const T* d = dryMode ? dry (c) : nullptr)
                std::copy (d + rampEnd, d + n, out + rampEnd);
            else
                std::fill (out + rampEnd, out + n, T (0));
        }
        transitionHoldSamples = juce::jmax (0, transitionHoldSamples - n);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto tail = static_cast<float> (buffer.getSample (c, n - 1));
        if (std::isfinite (tail))
            lastOutputSample[c] = tail;
    }
}

void VantrelProcessor::startTransition (int holdSamples) noexcept
{
    muteBlocksRemaining = juce::jmax (muteBlocksRemaining, 4);
    fadeOutPending = true;
    dryDuringMute = false;
    transitionHoldSamples = juce::jmax (transitionHoldSamples, holdSamples);
}

template void VantrelProcessor::applyTransition<float> (juce::AudioBuffer<float>&, int, bool);
template void VantrelProcessor::applyTransition<double> (juce::AudioBuffer<double>&, int, bool);
