#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"
#include "dsp/AntiAliasedClipper.h"

#include <cmath>

int VantrelProcessor::computeOsSessionLatency (int order, int blockSize, int* padOut, int* firLengthOut,
                                               double* firCoeffsOut, int extraOsDelay)
{
    order = juce::jlimit (1, 2, order);
    juce::dsp::Oversampling<float> probe (2, static_cast<size_t> (order),
                                          juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    probe.initProcessing (static_cast<size_t> (juce::jmax (1, blockSize)));
    const float lat = probe.getLatencyInSamples();

    const int factor = 1 << order;
    // The model stages and the clipper share one FIR per order.
    const auto& fir = tarvo::clipper::firTableForOrder (order);
    const int firLength = fir.length;
    const int osTotal = extraOsDelay + firLength / 2
                        + static_cast<int> (std::lround (lat * static_cast<float> (factor)));
    const int pad = (factor - osTotal % factor) % factor;

    if (padOut != nullptr)
        *padOut = pad;
    if (firLengthOut != nullptr)
        *firLengthOut = firLength;
    if (firCoeffsOut != nullptr)
        for (int k = 0; k < 32; ++k)
            firCoeffsOut[k] = fir.coeffs[k];

    return (osTotal + pad) / factor;
}

void VantrelProcessor::applyLatencyDelays (int samples)
{
    // The framework's lines clamp to their capacity; a negative request means no delay.
    auto set = [samples] (auto& line)
    {
        const int capacity = line.getMaximumDelayInSamples();
        line.setDelay (static_cast<float> (juce::jlimit (0, capacity, samples)));
    };
    auto setD = [samples] (auto& line)
    {
        const int capacity = line.getMaximumDelayInSamples();
        line.setDelay (static_cast<double> (juce::jlimit (0, capacity, samples)));
    };
    set (chainFloat.bypassDelayLine);
    set (chainFloat.renderSkipDelayLine);
    set (chainFloat.dryDelayLine);
    setD (chainDouble.bypassDelayLine);
    setD (chainDouble.renderSkipDelayLine);
    setD (chainDouble.dryDelayLine);
}

void VantrelProcessor::selectActiveFir (int order)
{
    const auto& s = osSessions[static_cast<size_t> (juce::jlimit (0, 2, order))];
    if (order <= 0)
    {
        activeFir.osPadSamples = 0;
        activeFir.modelFirLength = activeFir.clipFirLength = 0;
        activeFir.modelFirDelay = activeFir.clipBypassDelay = 0;
    }
    else
    {
        activeFir.osPadSamples = s.padSamples;
        activeFir.modelFirLength = activeFir.clipFirLength = s.firLength;
        std::copy (std::begin (s.firCoeffs), std::end (s.firCoeffs), activeFir.modelFirCoeffs);
        std::copy (std::begin (s.firCoeffs), std::end (s.firCoeffs), activeFir.clipFirCoeffs);
        activeFir.modelFirDelay = activeFir.clipBypassDelay = s.firLength / 2;
    }
    osLatencyPad = order > 0 ? maxOsLatency - s.latency : 0;
}

int VantrelProcessor::refreshReportedLatencyLocked()
{
    // Hosts may read the latency before the first prepareToPlay (JUCE's VST3 host does while it
    // activates the plug-in, and hears of a later change only on its own message thread). Until
    // then, report what that prepare will: the order the first block will pick, and the
    // oversampled delay, which depends on neither the rate nor the block size.
    if (! chainPrepared)
    {
        osOrder = bounceAutoOS.load() && isNonRealtime()
                      ? maxOsOrder.get()
                      : juce::jlimit (0, maxOsOrder.get(), juce::roundToInt (param (tarvo::CachedParam::oversample)));
        maxOsLatency = juce::jmax (computeOsSessionLatency (1, maxBlockSize, nullptr, nullptr, nullptr, 64),
                                   computeOsSessionLatency (2, maxBlockSize, nullptr, nullptr, nullptr, 32));
    }
    const int total = gpuLatency + (osOrder >= 1 ? maxOsLatency : 0);
    applyLatencyDelays (total);
    reportedLatency.store (total, std::memory_order_release);
    postedLatency = total;
    return total;
}

void VantrelProcessor::postLatencyUpdate()
{
    // The host is told on the message thread; the value is read when the message runs, so
    // a burst of changes reports the last one.
    latencyNotifier.post();
}

void VantrelProcessor::reportLatencyToHost()
{
    const int samples = reportedLatency.load (std::memory_order_acquire);
    tarvo::DiagLogger::get().event ("latency", "samples=" + juce::String (samples));
    setLatencySamples (samples);
}
