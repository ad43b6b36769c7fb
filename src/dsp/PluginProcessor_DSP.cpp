#include "processor/PluginProcessor.h"

#include "dsp/GainTargets.h"
#include "processor/FloatingPointMode.h"

#include <cmath>

using tarvo::CachedParam;

float VantrelProcessor::param (CachedParam p) const noexcept
{
    auto* v = paramPointerCache[static_cast<size_t> (p)];
    return v != nullptr ? v->load (std::memory_order_acquire) : 0.0f;
}


void VantrelProcessor::resetRenderStateGroups (bool includingPad) noexcept
{
    std::fill (std::begin (adaaPrevInput), std::end (adaaPrevInput), 0.0f);
    for (auto& row : stageFirHistory)
        std::fill (std::begin (row), std::end (row), 0.0);
    for (auto& row : stageAlignDelay)
        std::fill (std::begin (row), std::end (row), 0.0);
    resetClipperState();
    if (includingPad)
        for (auto& row : padDelayLine)
            std::fill (std::begin (row), std::end (row), 0.0);
}

void VantrelProcessor::resetClipperState() noexcept
{
    std::fill (std::begin (clipPrevX), std::end (clipPrevX), 0.0);
    std::fill (std::begin (clipOutPrevX), std::end (clipOutPrevX), 0.0);
    for (auto& row : clipFirHistory)
        std::fill (std::begin (row), std::end (row), 0.0);
    for (auto& row : clipOutFirHistory)
        std::fill (std::begin (row), std::end (row), 0.0);
    for (auto& row : clipBypassLine)
        std::fill (std::begin (row), std::end (row), 0.0);
}

// What a release of the main bypass and an order switch both throw away: model state,
// filter memories, the render's state and every latency line, so nothing that was in
// flight before the change can play after it.
void VantrelProcessor::resetAfterStructuralChange (bool orderSwitch)
{
    resetModelStates();
    hysteresis.reset();
    hysteresisGate[0] = hysteresisGate[1] = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        renderHpf[c].reset();
        baseRateHpf[c].reset();
        shelfFilters[0][c].reset();
        shelfFilters[1][c].reset();
    }
    resetRenderStateGroups (false);
    chainFloat.clearLatencyLines();
    chainDouble.clearLatencyLines();
    // The chain restarts from cleared lines: the fade-in waits until their output is real.
    muteBlocksRemaining = 4;
    fadeOutPending = true;
    dryDuringMute = false;
    transitionHoldSamples = transitionSettleSamples (! orderSwitch);
    blockSignature = 0xFFFFFFFFu;
}

template <typename T>
void VantrelProcessor::rampToSilence (juce::AudioBuffer<T>& buffer, int numChannels)
{
    // A chunk that has to go silent starts from the sample that was actually output last;
    // the ramp goes on over the next chunks when this one is shorter than the minimum fade.
    const int n = buffer.getNumSamples();
    auto& fade = transitionFade;
    if (fade.kind != tarvo::TransitionFade::Kind::toSilence)
        fade.start (tarvo::TransitionFade::Kind::toSilence, juce::jmax (n, transitionFadeSamples), lastOutputSample);
    int rampEnd = juce::jmin (n, fade.length - fade.done);
    for (int c = 0; c < numChannels; ++c)
    {
        T* out = buffer.getWritePointer (c);
        rampEnd = fade.apply (out, out, c, n);
        std::fill (out + rampEnd, out + n, T (0));
        const auto tail = static_cast<float> (out[n - 1]);
        if (std::isfinite (tail))
            lastOutputSample[c] = tail;
    }
    fade.finish (rampEnd);
    for (int c = numChannels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);
}

void VantrelProcessor::designHighPass (double sampleRate, juce::dsp::IIR::Filter<double>* filters, bool tight, float resonance)
{
    const float fc = tight ? tubeHpfFc : xfmrHpfFc;
    const float qMax = tight ? tubeHpfBaseQ : xfmrHpfBaseQ;
    const float r = juce::jlimit (0.0f, 1.0f, resonance * 0.01f);
    const float q = 0.707f + r * (qMax - 0.707f);
    (tight ? tubeHpfQ : xfmrHpfQ) = q;

    const auto coeffs = juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass (sampleRate, static_cast<double> (fc),
                                                                                static_cast<double> (q));
    for (int c = 0; c < 2; ++c)
    {
        if (filters[c].coefficients == nullptr)
            filters[c].coefficients = new juce::dsp::IIR::Coefficients<double> (coeffs);
        else
            *filters[c].coefficients = coeffs;
    }
}

void VantrelProcessor::switchOversampling (int newOrder)
{
    osOrder = newOrder;
    chainFloat.activeOversampler = chainFloat.oversamplers[static_cast<size_t> (osOrder)].get();
    chainDouble.activeOversampler = chainDouble.oversamplers[static_cast<size_t> (osOrder)].get();
    if (chainFloat.activeOversampler != nullptr)
        chainFloat.activeOversampler->reset();
    if (chainDouble.activeOversampler != nullptr)
        chainDouble.activeOversampler->reset();

    oversamplerLatency = chainFloat.activeOversampler != nullptr
                             ? static_cast<double> (chainFloat.activeOversampler->getLatencyInSamples())
                             : 0.0;
    osSampleRate = hostSampleRate * static_cast<double> (1 << osOrder);

    selectActiveFir (osOrder);
    for (auto& row : padDelayLine)
        std::fill (std::begin (row), std::end (row), 0.0);
    chainFloat.osPadDelayLine.setDelay (static_cast<float> (juce::jlimit (0, chainFloat.osPadDelayLine.getMaximumDelayInSamples(), osLatencyPad)));
    chainDouble.osPadDelayLine.setDelay (static_cast<double> (juce::jlimit (0, chainDouble.osPadDelayLine.getMaximumDelayInSamples(), osLatencyPad)));

    const int total = gpuLatency + (osOrder >= 1 ? maxOsLatency : 0);
    reportedLatency.store (total, std::memory_order_release);
    if (total != postedLatency)
    {
        postedLatency = total;
        postLatencyUpdate();
    }
    applyLatencyDelays (total);

    designHighPass (osSampleRate, renderHpf, lastHpfTight.load (std::memory_order_acquire),
                    lastHpfResonance >= 0.0f ? lastHpfResonance : param (CachedParam::hpfResonance));
    stagesRateChanged();

    const int steps = static_cast<int> (std::floor (osSampleRate * 0.005));
    auto snap = [steps] (auto& s)
    {
        const auto target = s.getTargetValue();
        s.reset (steps);
        s.setCurrentAndTargetValue (target);
    };
    snap (stageSmoothers.tubeAmountSmoother);
    snap (stageSmoothers.transAmountSmoother);
    snap (stageSmoothers.expansionSmoother);
    snap (stageSmoothers.hysteresisSmoother);
    snap (stageSmoothers.outputGainSmoother);
    for (auto& s : clipSmoothers)
        snap (s);

    // The smoothers were snapped: only the cleared filters have to settle.
    resetAfterStructuralChange (true);
}

void VantrelProcessor::fillOutputGainRamps (int n) noexcept
{
    // The wet signal leaves the render up to the reported latency after its gain was
    // applied, so the ceiling follows the larger of the gain now and the gain that long ago:
    // a clean signal is never clamped while a trim change travels through the latency.
    const int size = static_cast<int> (outputGainHistory.size());
    const int lag = juce::jlimit (0, juce::jmax (0, size - 1), reportedLatency.load (std::memory_order_relaxed));
    for (int i = 0; i < n; ++i)
    {
        const float g = outputGainHostSmoother.getNextValue();
        outputGainRamp[(size_t) i] = g;
        float ceilingGain = g;
        if (size > 0)
        {
            outputGainHistory[(size_t) outputGainHistoryPos] = g;
            int past = outputGainHistoryPos - lag;
            if (past < 0)
                past += size;
            ceilingGain = juce::jmax (g, outputGainHistory[(size_t) past]);
            if (++outputGainHistoryPos >= size)
                outputGainHistoryPos = 0;
        }
        ceilingGainRamp[(size_t) i] = ceilingGain;
    }
}

template <typename T>
void VantrelProcessor::processInternal (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    // Never more than the buffers were prepared for, whoever calls.
    if (maxBlockSize >= 1 && n > maxBlockSize)
    {
        for (int start = 0; start < n; start += maxBlockSize)
        {
            juce::AudioBuffer<T> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       juce::jmin (maxBlockSize, n - start));
            processInternal (view, midi);
        }
        return;
    }

    tarvo::ScopedFlushToZero fpMode (true);
    auto& pr = precisionState<T>();

    // 2. Channels.
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();
    processChannels = juce::jmax (totalIn, totalOut) > 1 ? 2 : 1;
    const int bufferChannels = buffer.getNumChannels();
    if (totalIn == 1 && totalOut == 2 && bufferChannels >= 2 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    for (int c = juce::jmax (totalIn, juce::jmin (totalOut, 2)); c < bufferChannels; ++c)
        buffer.clear (c, 0, n);
    const int numCh = juce::jmin (bufferChannels, juce::jmin (totalOut, 2));

    if (! chainPrepared)
        return;

    // A host reset (the host stopped processing): every memory of the chain back to rest, so
    // nothing from before sounds or shapes what comes next and a bounce after it repeats bit
    // for bit. Unlike a transport jump, the running model does not start over with the dry
    // signal while the FiLM stacks fill their history: the effect is heard from the first
    // sample the host plays.
    if (hostResetPending.exchange (false, std::memory_order_acq_rel))
    {
        const bool offline = isNonRealtime();
        if (const int m = effectiveModel[offline ? 1 : 0]; m >= 0)
            warmUpModelsFor (m, param (CachedParam::tubeDrive) * 0.01f, param (CachedParam::transTolerance) * 0.01f,
                             offline);
        resetStageHistory();
        tubeSignalPresent = transSignalPresent = true;
        hystSignalPresent = false;
        tubeModelPeak = transModelPeak = 0.0f;
        if (chainFloat.activeOversampler != nullptr)
            chainFloat.activeOversampler->reset();
        if (chainDouble.activeOversampler != nullptr)
            chainDouble.activeOversampler->reset();
        chainFloat.clearLatencyLines();
        chainDouble.clearLatencyLines();
    }

    // Whatever the host sends, nothing non-finite enters the filters and delay lines.
    for (int c = 0; c < numCh; ++c)
    {
        T* x = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = T (0);
    }

    // 3. Main bypass.
    const bool bypassNow = param (CachedParam::bypass) > 0.5f || hostBypassed;
    const bool wasBypassed = bypassState;
    bypassState = bypassNow;
    const bool bypassDelayed = osOrder > 0 || gpuLatency != 0;
    if (bypassNow && ! wasBypassed)
    {
        chainFloat.bypassDelayLine.reset();
        chainDouble.bypassDelayLine.reset();
        blockSignature = 0xFFFFFFFFu;
        // The line starts filling with this chunk; the pass-through fades in once it
        // delivers the input and not the zeros it was cleared to.
        if (bypassDelayed)
            for (int c = 0; c < numCh; ++c)
            {
                const T* x = buffer.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    pr.bypassDelayLine.pushSample (c, x[i]);
                    pr.bypassDelayLine.popSample (c);
                }
            }
        muteBlocksRemaining = 1;
        fadeOutPending = false;
        dryDuringMute = false;
        transitionHoldSamples = bypassDelayed ? juce::jmax (0, reportedLatency.load (std::memory_order_relaxed) - n) : 0;
        rampToSilence (buffer, numCh);
        return;
    }
    if (! bypassNow && wasBypassed)
    {
        resetAfterStructuralChange (false);
        rampToSilence (buffer, numCh);
        return;
    }
    if (bypassNow)
    {
        if (bypassDelayed)
            for (int c = 0; c < numCh; ++c)
            {
                T* x = buffer.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                {
                    pr.bypassDelayLine.pushSample (c, x[i]);
                    x[i] = pr.bypassDelayLine.popSample (c);
                }
            }
        // The ramp of the switching chunk, the rest and the fade-in of the pass-through.
        applyTransition (buffer, numCh, true);
        for (int c = 0; c < 2; ++c)
        {
            inputMeterRms[c].store (0.0f, std::memory_order_relaxed);
            outputMeterRms[c].store (0.0f, std::memory_order_relaxed);
        }
        return;
    }

    // 4. Oversampling choice.
    int wanted = juce::jlimit (0, maxOsOrder.get(), juce::roundToInt (param (CachedParam::oversample)));
    if (bounceAutoOS.load() && isNonRealtime())
        wanted = maxOsOrder;
    if (wanted != osOrder)
    {
        switchOversampling (wanted);
        rampToSilence (buffer, numCh);
        return;
    }

    // 5. Snapshot and block signature.
    const std::uint32_t signature = computeBlockSignature();
    if (blockSignature != 0xFFFFFFFFu && signature != blockSignature && muteBlocksRemaining == 0)
    {
        // The change reaches the output through the latency; the fade-in waits for it.
        startTransition (transitionSettleSamples (true));
        const auto changed = signature ^ blockSignature;
        if ((changed & ((1u << 2) | (1u << 14))) != 0)
            resetClipperState();
    }
    else if (blockSignature != 0xFFFFFFFFu && signature != blockSignature)
    {
        // Absorbed by the transition that runs, which now also waits until this change has
        // come through the latency (its control ramps are continuous, except the expansion's
        // on the way to or from the mid/side coding, which switches during its ramp).
        const bool codingChanged = ((signature ^ blockSignature) & (1u << 13)) != 0;
        transitionHoldSamples = juce::jmax (transitionHoldSamples, transitionSettleSamples (codingChanged));
    }
    blockSignature = signature;

    const float inputTrim = param (CachedParam::inputTrim);
    const float outputTrim = param (CachedParam::outputTrim);
    const bool deltaOn = param (CachedParam::deltaMonitor) > 0.5f;
    const bool tubeStageOn = param (CachedParam::tubeBypass) <= 0.5f && tubeLstm32Loaded;
    const bool transStageOn = param (CachedParam::transBypass) <= 0.5f && transLstm32Loaded;

    // 6. Gains.
    const float outputDb = tarvo::outputDecibels (inputTrim, outputTrim, param (CachedParam::unityMode) > 0.5f);
    inputGainSmoother.setTargetValue (tarvo::inputGainTarget (inputTrim));

    // 7. to 9. Measurements on the raw input.
    measurementsBeginChunk();
    const float tubeDrive = param (CachedParam::tubeDrive);
    const T tubeAmount = tubeStageOn ? static_cast<T> (tubeDrive * tubeDrive * 9.9e-5f + 0.01f) : T (0);
    measureInput<T> (buffer.getArrayOfReadPointers(), numCh, n);

    // 10. Input gain and polarity.
    const bool invert = param (CachedParam::invertPolarity) > 0.5f;
    {
        T* l = numCh > 0 ? buffer.getWritePointer (0) : nullptr;
        T* r = numCh > 1 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < n; ++i)
        {
            double g = inputGainSmoother.getNextValue();
            if (invert)
                g = -g;
            const auto gt = static_cast<T> (g);
            if (l != nullptr)
                l[i] *= gt;
            if (r != nullptr)
                r[i] *= gt;
        }
    }

    // 11. Input meters.
    updateMeters (buffer, numCh, false);

    // 12. and 13. Dry copy, latency-aligned with every other path.
    const float mix = muteDryWet.load() ? 1.0f : param (CachedParam::dryWet) * 0.01f;
    // A mix on its way back to 100 % still mixes until it has arrived.
    mixSmoother.setTargetValue (mix);
    const bool needDry = deltaOn || mix < 1.0f || mixSmoother.isSmoothing();
    auto& dry = pr.dryBuffer;
    if (dry.getNumSamples() != n || dry.getNumChannels() != numCh)
        dry.setSize (numCh, n, false, false, true);
    const bool delayedPaths = osOrder > 0 || gpuLatency != 0;
    for (int c = 0; c < numCh; ++c)
    {
        const T* x = buffer.getReadPointer (c);
        T* d = dry.getWritePointer (c);
        if (delayedPaths)
            for (int i = 0; i < n; ++i)
            {
                pr.dryDelayLine.pushSample (c, x[i]);
                d[i] = pr.dryDelayLine.popSample (c);
            }
        else
            std::copy (x, x + n, d);
    }

    // 14. Transformer amount.
    const float transTolerance = param (CachedParam::transTolerance);
    const T transAmount = transStageOn ? static_cast<T> (transTolerance * transTolerance * 9.9e-5f + 0.01f) : T (0);

    // 15. Filter designs.
    designLowPass (param (CachedParam::lpfResonance), param (CachedParam::lpfScale));
    {
        const float resonance = param (CachedParam::hpfResonance);
        const bool tight = param (CachedParam::hpfTight) > 0.5f;
        if (std::abs (resonance - lastHpfResonance) > 0.01f || tight != lastHpfTight.load (std::memory_order_relaxed))
        {
            lastHpfResonance = resonance;
            lastHpfTight.store (tight, std::memory_order_release);
            designHighPass (osSampleRate, renderHpf, tight, resonance);
            designHighPass (hostSampleRate, baseRateHpf, tight, resonance);
        }
    }

    // 16. Stage decision.
    const bool anyStageActive = tubeStageOn || transStageOn || param (CachedParam::clipBypass) <= 0.5f
                                || param (CachedParam::lowShelfBypass) <= 0.5f
                                || param (CachedParam::highShelfBypass) <= 0.5f;
    const float outputGain = tarvo::decibelsToGain (outputDb);
    outputGainHostSmoother.setTargetValue (outputGain);
    // The output gain at the host rate, sample by sample: the plain path applies it, and the
    // output section scales the dry signal and the ceiling with it. On the stage path the
    // render ramps the wet signal's gain alike at its own rate.
    fillOutputGainRamps (n);

    if (anyStageActive)
    {
        // 17. Stage path at the oversampled rate.
        if (pr.activeOversampler != nullptr && numCh > 0)
        {
            juce::dsp::AudioBlock<T> hostBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (numCh),
                                                static_cast<size_t> (n));
            auto up = pr.activeOversampler->processSamplesUp (hostBlock);
            renderOversampledBlock<T> (up, static_cast<T> (outputGain), tubeAmount, transAmount);
            pr.activeOversampler->processSamplesDown (hostBlock);
        }
        if (osLatencyPad >= 1)
            for (int c = 0; c < numCh; ++c)
            {
                T* x = buffer.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                {
                    pr.osPadDelayLine.pushSample (c, x[i]);
                    x[i] = pr.osPadDelayLine.popSample (c);
                }
            }
    }
    else
    {
        // 18. Plain path: the render's smoothers wait where the render would have taken them.
        stageSmoothers.tubeAmountSmoother.setCurrentAndTargetValue (static_cast<float> (tubeAmount));
        stageSmoothers.transAmountSmoother.setCurrentAndTargetValue (static_cast<float> (transAmount));
        stageSmoothers.expansionSmoother.setCurrentAndTargetValue (0.0f);
        stageSmoothers.hysteresisSmoother.setCurrentAndTargetValue (0.0f);
        stageSmoothers.outputGainSmoother.setCurrentAndTargetValue (outputGain);
        for (size_t k = 0; k < clipSmoothers.size(); ++k)
            clipSmoothers[k].setCurrentAndTargetValue (k < 4 ? 1.0 : 0.501);

        T* l = numCh > 0 ? buffer.getWritePointer (0) : nullptr;
        T* r = numCh > 1 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < n; ++i)
        {
            const float g = outputGainRamp[(size_t) i];
            T* chans[2] { l, r };
            for (int c = 0; c < numCh; ++c)
            {
                T x = chans[c][i];
                if (delayedPaths)
                {
                    pr.renderSkipDelayLine.pushSample (c, x);
                    x = pr.renderSkipDelayLine.popSample (c);
                }
                chans[c][i] = x * static_cast<T> (g);
            }
        }

        // 19. Base-rate high-pass (inside the render when a stage runs).
        if (param (CachedParam::hpfBypass) < 0.5f)
            for (int c = 0; c < numCh; ++c)
            {
                T* x = buffer.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    x[i] = static_cast<T> (baseRateHpf[c].processSample (static_cast<double> (x[i])));
            }
    }

    // 20. to 23.
    applyOutputSection (buffer, numCh, mix, needDry);
    applyTransition (buffer, numCh, deltaOn);
    measureOutput<T> (buffer.getArrayOfReadPointers(), numCh, n);
    updateMeters (buffer, numCh, true);
}

template void VantrelProcessor::processInternal<float> (juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void VantrelProcessor::processInternal<double> (juce::AudioBuffer<double>&, juce::MidiBuffer&);
