#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"
#include "dsp/GainTargets.h"

#include <cmath>

namespace
{
template <typename Smoother, typename V>
void resetSmoother (Smoother& s, double rate, V start)
{
    s.reset (static_cast<int> (std::floor (0.005 * rate)));
    s.setCurrentAndTargetValue (start);
}

template <typename T>
void buildOversamplers (tarvo::PrecisionState<T>& p, int blockSize)
{
    for (size_t order = 0; order < 3; ++order)
    {
        p.oversamplers[order] = std::make_unique<juce::dsp::Oversampling<T>> (
            2, order, juce::dsp::Oversampling<T>::filterHalfBandFIREquiripple, true, false);
        p.oversamplers[order]->initProcessing (static_cast<size_t> (blockSize));
    }
}

template <typename T>
void prepareLines (tarvo::PrecisionState<T>& p, const juce::dsp::ProcessSpec& spec, int padDelay)
{
    p.bypassDelayLine.prepare (spec);
    p.renderSkipDelayLine.prepare (spec);
    p.dryDelayLine.prepare (spec);
    p.osPadDelayLine.prepare (spec);
    p.osPadDelayLine.setDelay (static_cast<T> (juce::jlimit (0, p.osPadDelayLine.getMaximumDelayInSamples(), padDelay)));
}
} // namespace

double VantrelProcessor::computeEffectiveLpfFc (float lpfScale, int rateClassIn, double sampleRate) noexcept
{
    const int index = static_cast<int> (lpfScale);
    const int k = index < 0 ? 0 : juce::jmin (juce::jlimit (0, 2, rateClassIn), index);
    return juce::jmin (0.45 * sampleRate, lpfCornerTable[k]);
}

void VantrelProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host that announces no usable rate still gets a working chain (designed for
    // 44.1 kHz) rather than filters with non-finite coefficients.
    const bool rateUsable = std::isfinite (sampleRate) && sampleRate > 0.0;
    const double fs = rateUsable ? sampleRate : 44100.0;

    // ---- FiLM worker: started once, kept running across prepares ----
    startFilmWorker();

    // ---- diagnostics: registration, deadline and "prepare" event (before osOrder changes) ----
    prepareDiagnostics (sampleRate, samplesPerBlock);

    // The chunk loop needs at least one sample per chunk, and every buffer below is sized
    // from this value.
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    maxOsOrder = 2;
    hostSampleRate = fs;

    // The order the audio path itself will pick on its first block, so the latency
    // reported here is the one the host will actually get.
    const bool autoOs = bounceAutoOS.load() && isNonRealtime();
    osOrder = autoOs ? maxOsOrder.get() : juce::jlimit (0, maxOsOrder.get(), juce::roundToInt (param (tarvo::CachedParam::oversample)));
    osSampleRate = fs * static_cast<double> (1 << osOrder);

    fluctuation.prepare (fs);
    fluctuationRan = false;
    rateClass = fs >= 176400.0 ? 2 : (fs >= 88200.0 ? 1 : 0);

    buildOversamplers (chainFloat, maxBlockSize);
    buildOversamplers (chainDouble, maxBlockSize);
    chainFloat.activeOversampler = chainFloat.oversamplers[static_cast<size_t> (osOrder)].get();
    chainDouble.activeOversampler = chainDouble.oversamplers[static_cast<size_t> (osOrder)].get();
    oversamplerLatency = static_cast<double> (chainFloat.activeOversampler->getLatencyInSamples());

    // Both oversampled orders report the larger latency; the other one is padded.
    osSessions[0] = {};
    for (int order = 1; order <= 2; ++order)
    {
        auto& s = osSessions[static_cast<size_t> (order)];
        s.latency = computeOsSessionLatency (order, maxBlockSize, &s.padSamples, &s.firLength, s.firCoeffs,
                                             order == 1 ? 64 : 32);
    }
    maxOsLatency = juce::jmax (osSessions[1].latency, osSessions[2].latency);
    selectActiveFir (osOrder);
    resetRenderStateGroups (true);

    // GPU engines: built when requested, warmed up and activated before the prepare ends,
    // so the latency reported from here on already holds the GPU part: hosts read it once
    // around the prepare (JUCE's VST3 host even before), and an offline render must not see
    // it change. The host runs no audio during a prepare, so waiting here costs nothing
    // audible. The lifecycle lock keeps out a rebuild or an activation that a message from
    // another thread asks for; the engines are made and dropped outside the callback lock.
    // A prepare clears an earlier underrun fallback.
    {
        const std::lock_guard<std::mutex> lifecycle (gpuLifecycleLock);
        auto* requested = cachedParam (tarvo::CachedParam::gpuProcessing);
        gpuRequested = requested != nullptr && requested->load() > 0.5f;
        gpuFallbackLatched.store (false);
        if (gpuRequested)
        {
            buildGpuEngines (fs, maxBlockSize);
            finishGpuWarmupLocked();
        }
        else
        {
            releaseGpuEngines();
        }
    }
    const int total = gpuLatency + (osOrder >= 1 ? maxOsLatency : 0);
    setLatencySamples (total);
    reportedLatency.store (total, std::memory_order_release);
    postedLatency = total;
    bypassState = param (tarvo::CachedParam::bypass) > 0.5f;

    // Room for the largest GPU latency at this block size (4 x max(block, 256) host samples
    // at every order), whether or not the GPU is on now: it may be switched on later,
    // and an activation must only move the read positions.
    const int largestGpuLatency = 4 * juce::jmax (maxBlockSize, 256);
    if (largestGpuLatency + maxOsLatency >= 8129)
    {
        const int capacity = largestGpuLatency + maxOsLatency + 64;
        for (auto* line : { &chainFloat.bypassDelayLine, &chainFloat.renderSkipDelayLine, &chainFloat.dryDelayLine })
            line->setMaximumDelayInSamples (capacity);
        for (auto* line : { &chainDouble.bypassDelayLine, &chainDouble.renderSkipDelayLine, &chainDouble.dryDelayLine })
            line->setMaximumDelayInSamples (capacity);
    }
    const juce::dsp::ProcessSpec spec { fs, static_cast<juce::uint32> (maxBlockSize),
                                        static_cast<juce::uint32> (juce::jmax (2, getTotalNumOutputChannels())) };
    prepareLines (chainFloat, spec, osLatencyPad);
    prepareLines (chainDouble, spec, osLatencyPad);
    applyLatencyDelays (total);

    // A prepared run starts at the gains and the mix in force rather than ramping to them.
    const float inputTrim = param (tarvo::CachedParam::inputTrim);
    const double startInputGain = tarvo::inputGainTarget (inputTrim);
    const float startOutputGain = tarvo::decibelsToGain (tarvo::outputDecibels (
        inputTrim, param (tarvo::CachedParam::outputTrim), param (tarvo::CachedParam::unityMode) > 0.5f));
    const float startMix = muteDryWet.load() ? 1.0f : param (tarvo::CachedParam::dryWet) * 0.01f;
    outputGainRamp.assign ((size_t) maxBlockSize, startOutputGain);
    ceilingGainRamp.assign ((size_t) maxBlockSize, startOutputGain);
    outputGainHistory.assign ((size_t) (chainFloat.dryDelayLine.getMaximumDelayInSamples() + 1), startOutputGain);
    outputGainHistoryPos = 0;

    chainFloat.dryBuffer.setSize (2, maxBlockSize);
    chainDouble.dryBuffer.setSize (2, maxBlockSize);

    // Every prepared run starts with the latency-aligned dry signal while the chain settles.
    muteBlocksRemaining = 2;
    fadeOutPending = false;
    dryDuringMute = true;
    transitionFade = {};
    transitionHoldSamples = 0;
    transitionFadeSamples = juce::jmax (2, juce::roundToInt (fs / 750.0));
    modelFault = false;
    blockSignature = 0xFFFFFFFFu;

    resetSmoother (inputGainSmoother, fs, startInputGain);
    resetSmoother (stageSmoothers.tubeAmountSmoother, osSampleRate, 0.0f);
    resetSmoother (stageSmoothers.transAmountSmoother, osSampleRate, 0.0f);
    resetSmoother (stageSmoothers.expansionSmoother, osSampleRate, 0.0f);
    resetSmoother (stageSmoothers.hysteresisSmoother, osSampleRate, 0.0f);
    resetSmoother (stageSmoothers.outputGainSmoother, osSampleRate, startOutputGain);
    for (size_t k = 0; k < clipSmoothers.size(); ++k)
        resetSmoother (clipSmoothers[k], osSampleRate, k < 4 ? 1.0 : 0.501);
    resetSmoother (mixSmoother, fs, startMix);
    resetSmoother (outputGainHostSmoother, fs, startOutputGain);

    // Filters. Each filter gets its own coefficient object here, so the audio thread only
    // ever rewrites values in place.
    for (auto& f : baseRateLpf)
        f.coefficients = new juce::dsp::IIR::Coefficients<double> (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (
            fs, computeEffectiveLpfFc (param (tarvo::CachedParam::lpfScale), rateClass, fs), static_cast<double> (lpfQ)));
    lastLpfScaleIndex = -1;
    lastLpfResonance = -1.0f;

    for (auto& f : renderHpf)
        f.coefficients = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 1.0, 0.0);
    for (auto& f : baseRateHpf)
        f.coefficients = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 1.0, 0.0);
    // Designed for the current tight and resonance settings; the first chunk redesigns
    // anyway, because the stored controls are forgotten here.
    const bool tight = param (tarvo::CachedParam::hpfTight) > 0.5f;
    const float resonance = param (tarvo::CachedParam::hpfResonance);
    designHighPass (osSampleRate, renderHpf, tight, resonance);
    designHighPass (fs, baseRateHpf, tight, resonance);
    lastHpfResonance = -1.0f;
    lastHpfTight.store (tight, std::memory_order_release);

    for (int c = 0; c < 2; ++c)
    {
        shelfFilters[0][c].coefficients = new juce::dsp::IIR::Coefficients<double> (
            juce::dsp::IIR::ArrayCoefficients<double>::makeLowShelf (osSampleRate, 125.8, 0.603, 1.0));
        shelfFilters[1][c].coefficients = new juce::dsp::IIR::Coefficients<double> (
            juce::dsp::IIR::ArrayCoefficients<double>::makeHighShelf (osSampleRate, 2212.5, 0.352, 1.0));
    }

    for (int c = 0; c < 2; ++c)
    {
        baseRateLpf[c].reset();
        renderHpf[c].reset();
        baseRateHpf[c].reset();
        shelfFilters[0][c].reset();
        shelfFilters[1][c].reset();
    }

    meterCoeff = 1.0 - std::exp (-3.3333333333333335 / fs);
    for (auto& m : meterMeanSquare)
        m = 0.0;
    deltaStageMask = 0;
    deltaFadeGain = 1.0f;

    // Stage units: hysteresis, measurements, model warm-up and FiLM buffers.
    prepareStages (fs, maxBlockSize);

    for (size_t order = 0; order < 3; ++order)
    {
        chainFloat.oversamplers[order]->reset();
        chainDouble.oversamplers[order]->reset();
    }
    chainFloat.clearLatencyLines();
    chainDouble.clearLatencyLines();

    chainPrepared = true;
}

void VantrelProcessor::releaseResources()
{
    chainFloat.activeOversampler = nullptr;
    chainDouble.activeOversampler = nullptr;
    oversamplerLatency = 0.0;
    for (auto& o : chainFloat.oversamplers)
        o.reset();
    for (auto& o : chainDouble.oversamplers)
        o.reset();
    chainFloat.clearLatencyLines();
    chainDouble.clearLatencyLines();
}
