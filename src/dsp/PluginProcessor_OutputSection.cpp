/*
 * Finishes a block in place: low-pass, fluctuation, ceiling clamp, then either a dry/wet blend or
 * the difference between wet and dry. The dry signal joins after the clamp, so it is not held to
 * the ceiling. The gain ramps need an entry for each sample and the dry buffer must hold the
 * matching dry block before the output section runs. Filter design and metering are separate steps
 * that share only member state with it, such as the filters and the running mean squares.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using tarvo::CachedParam;

void VantrelProcessor::designLowPass (float lpfResonance, float lpfScale)
{
    // The scale counts only as a whole number, and the resonance is compared with the last
    // designed value, so slow drift still triggers a redesign once it adds up to more than 0.01.
    const int index = static_cast<int> (lpfScale);
    if (! (std::abs (lpfResonance - lastLpfResonance) > 0.01f || index != lastLpfScaleIndex))
        return;
    lastLpfResonance = lpfResonance;
    lastLpfScaleIndex = index;

    // Resonance 0 to 100 moves Q linearly from 0.707 to lpfBaseQ. With a base of 1.707, resonance
    // 50 gives t = 0.5 and Q = 1.207.
    const float t = juce::jlimit (0.0f, 1.0f, lpfResonance * 0.01f);
    lpfQ = 0.707f + t * (lpfBaseQ - 0.707f);
    const double fc = computeEffectiveLpfFc (lpfScale, rateClass, hostSampleRate);
    const auto coeffs = juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (hostSampleRate, fc, static_cast<double> (lpfQ));
    for (auto& f : baseRateLpf)
    {
        // A filter without coefficients gets its own object; later designs overwrite that object
        // in place.
        if (f.coefficients == nullptr)
            f.coefficients = new juce::dsp::IIR::Coefficients<double> (coeffs);
        else
            *f.coefficients = coeffs;
    }
}

template <typename T>
void VantrelProcessor::applyOutputSection (juce::AudioBuffer<T>& buffer, int numChannels, float mix, bool needDry)
{
    const int n = buffer.getNumSamples();
    const bool deltaOn = param (CachedParam::deltaMonitor) > 0.5f;
    const bool clipOn = param (CachedParam::clipBypass) <= 0.5f;

    // 1. Low-pass.
    if (param (CachedParam::lpfBypass) < 0.5f)
        for (int c = 0; c < numChannels; ++c)
        {
            T* x = buffer.getWritePointer (c);
            // Filtering runs in double for both sample types, so the float path keeps the same
            // filter precision.
            for (int i = 0; i < n; ++i)
                x[i] = static_cast<T> (baseRateLpf[c].processSample (static_cast<double> (x[i])));
        }

    // 2. Fluctuation. While it is off its lines keep following the signal, so switching it
    // back on never plays what they held when it last ran; switching glides in and out.
    const bool fluctuationOn = ! muteLfo.load() && ! deltaOn && mix >= 1.0f
                               && param (CachedParam::amplitudeLfo) > 0.01f
                               && param (CachedParam::tubeBypass) <= 0.5f;
    // An absent channel is passed as null, with numChannels beside it.
    T* chans[2] { numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                  numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    fluctuation.process<T> (chans, n, numChannels, param (CachedParam::amplitudeLfo) * 0.1f, fluctuationOn);
    fluctuationRan = fluctuationOn;

    // 3. Ceiling clamp, scaled by the output gain unless the clipper sits after it.
    if (clipOn)
    {
        // A setting of 100 gives 0 dB, a ceiling of 1.0; 50 gives -12 dB, about 0.251.
        const float ceilDb = param (CachedParam::analogClipCeil) * 0.24f - 24.0f;
        const double ceiling = ceilDb > -100.0f ? std::pow (10.0, static_cast<double> (ceilDb) / 20.0) : 0.0;
        // Symmetry divides only the lower limit. At 100 it is about 1.1, so a ceiling of 0.5
        // clamps between about -0.455 and 0.5.
        const double sym = muteClipSym.load() ? 1.0 : static_cast<double> (param (CachedParam::clipSymmetry) * 0.0010000002f + 1.0f);
        const bool scaled = param (CachedParam::clipPostOutput) <= 0.5f;
        for (int c = 0; c < numChannels; ++c)
        {
            T* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                // The signal already carries the output gain, so the limits follow the same ramp
                // sample by sample; otherwise a gain change would alter how much is clipped.
                const double scale = scaled ? static_cast<double> (ceilingGainRamp[(size_t) i]) : 1.0;
                const auto hi = static_cast<T> (ceiling * scale);
                const auto lo = static_cast<T> (-ceiling * scale / sym);
                if (x[i] > hi)
                    x[i] = hi;
                else if (x[i] < lo)
                    x[i] = lo;
            }
        }
    }

    // 4. Dry/wet or delta.
    if (! needDry)
        return;
    const auto& dry = precisionState<T>().dryBuffer;
    if (! deltaOn)
    {
        // Samples form the outer loop because the smoother must advance once per sample and both
        // channels must share its value.
        for (int i = 0; i < n; ++i)
        {
            const T m = static_cast<T> (mixSmoother.getNextValue());
            const auto g = static_cast<T> (outputGainRamp[(size_t) i]);
            for (int c = 0; c < numChannels; ++c)
            {
                T* x = buffer.getWritePointer (c);
                // Dry gets the same gain ramp as wet. With wet 0.8, scaled dry 0.4 and m = 0.25
                // the result is 0.5.
                const T d = g * dry.getSample (c, i);
                x[i] = d + m * (x[i] - d);
            }
        }
        return;
    }

    // The wet side is divided by the tone value read as decibels: 6 gives a weight of about 0.501.
    const double w = param (CachedParam::clipBypass) > 0.5f
                         ? 1.0
                         : 1.0 / std::pow (10.0, static_cast<double> (param (CachedParam::analogClipTone)) / 20.0);
    // Six signature bits plus the two filter switches describe the active stages. A change in any
    // of them restarts the fade from silence.
    std::uint32_t mask = blockSignature & 0x3Fu;
    mask |= (param (CachedParam::hpfBypass) < 0.5f ? 1u : 0u) << 6;
    mask |= (param (CachedParam::lpfBypass) < 0.5f ? 1u : 0u) << 7;
    if (mask != deltaStageMask)
    {
        deltaStageMask = mask;
        deltaFadeGain = 0.0f;
    }
    const double r0 = deltaFadeGain;
    // The fade reaches 1 on the last sample: five samples from 0 give 0, 0.25, 0.5, 0.75, 1.
    // Starting at 1, the step is zero.
    const double step = n > 1 ? (1.0 - r0) / static_cast<double> (n - 1) : 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        T* x = buffer.getWritePointer (c);
        const T* d = dry.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<T> ((static_cast<double> (x[i]) * w
                                    - static_cast<double> (outputGainRamp[(size_t) i]) * static_cast<double> (d[i]))
                                   * (r0 + static_cast<double> (i) * step));
    }
    deltaFadeGain = 1.0f;
    // Delta ignores the mix, but the smoother still has to move on by the block length to stay in
    // time.
    mixSmoother.skip (n);
}

template <typename T>
void VantrelProcessor::updateMeters (const juce::AudioBuffer<T>& buffer, int numChannels, bool output)
{
    const int n = buffer.getNumSamples();
    auto* peaks = output ? outputMeterPeak : inputMeterPeak;
    auto* rms = output ? outputMeterRms : inputMeterRms;
    // One array holds both sets of running mean squares: entries 0 and 1 for input, 2 and 3 for
    // output.
    double* ms = meterMeanSquare + (output ? 2 : 0);
    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
    {
        const T* x = buffer.getReadPointer (c);
        float peak = 0.0f;
        double m = ms[c];
        for (int i = 0; i < n; ++i)
        {
            const T v = x[i];
            peak = juce::jmax (peak, static_cast<float> (std::abs (v)));
            m += meterCoeff * (static_cast<double> (v * v) - m);
        }
        ms[c] = m;
        // The stored peak only rises here, so short peaks survive across blocks until it is
        // lowered elsewhere.
        if (peak > peaks[c].load (std::memory_order_relaxed))
            peaks[c].store (peak, std::memory_order_relaxed);
    }
    // The factor of root two makes a full-scale sine read 1.0: its mean square of 0.5 gives 0.707
    // before scaling.
    for (int c = 0; c < 2; ++c)
        rms[c].store (static_cast<float> (std::sqrt (juce::jmax (0.0, ms[c])) * std::sqrt (2.0)), std::memory_order_relaxed);
}

// The template bodies live in this source file, so both sample types are instantiated here for
// callers elsewhere to link against.
template void VantrelProcessor::applyOutputSection<float> (juce::AudioBuffer<float>&, int, float, bool);
template void VantrelProcessor::applyOutputSection<double> (juce::AudioBuffer<double>&, int, float, bool);
template void VantrelProcessor::updateMeters<float> (const juce::AudioBuffer<float>&, int, bool);
template void VantrelProcessor::updateMeters<double> (const juce::AudioBuffer<double>&, int, bool);
