#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"

#include <cmath>

namespace
{
// First halves of the symmetric FIRs that follow the first-order anti-aliasing of the model
// stages and the clipper (64 taps at 2x, 32 taps at 4x). Their response rises towards the
// host Nyquist frequency to undo the two-point averaging of the anti-aliasing.
constexpr double fir2x[32] = {
    5.919548936219987e-06, 3.092595848772218e-05, -6.243768509771859e-05, -4.315135027144677e-05,
    0.00023409831115693805, -0.00011166945193169613, -0.0004643171974651351, 0.0006700590283323553,
    0.0003915648903410413, -0.0016759152382735227, 0.000658116887607077, 0.002535129342507183,
    -0.003220792533248973, -0.0017856580066775874, 0.006790357154580877, -0.002371748716324144,
    -0.009008078958064736, 0.010575733671786403, 0.005871457120748506, -0.020437740961762766,
    0.006409050701127766, 0.025618252203405464, -0.028330419510167588, -0.016993537372804915,
    0.054367570050672755, -0.014411595435339666, -0.07224934610655333, 0.07596508680592662,
    0.063554433951704, -0.186487844307161, 0.006041447516365912, 0.5979409212262681
};

constexpr double fir4x[16] = {
    -0.00036364444061650296, -0.0014243495750469795, -0.00037840202316954285, 0.003518422899449321,
    0.005358727003135362, -0.0019057080552410568, -0.013589600034352795, -0.01102781292680072,
    0.014304577244091456, 0.035735023725760526, 0.011655913595270894, -0.05309415377861031,
    -0.08068963810141903, 0.012049357026937955, 0.20760451948902697, 0.3720369722195408
};
} // namespace

int VantrelProcessor::computeOsSessionLatency (int order, int blockSize, int* padOut, int* firLengthOut,
                                               double* firCoeffsOut, int extraOsDelay)
{
    order = juce::jlimit (1, 2, order);
    juce::dsp::Oversampling<float> probe (2, static_cast<size_t> (order),
                                          juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    probe.initProcessing (static_cast<size_t> (juce::jmax (1, blockSize)));
    const float lat = probe.getLatencyInSamples();

    const int factor = 1 << order;
    const int firLength = order == 1 ? 64 : 32;
    const int osTotal = extraOsDelay + firLength / 2
                        + static_cast<int> (std::lround (lat * static_cast<float> (factor)));
    const int pad = (factor - osTotal % factor) % factor;

    if (padOut != nullptr)
        *padOut = pad;
    if (firLengthOut != nullptr)
        *firLengthOut = firLength;
    if (firCoeffsOut != nullptr)
        for (int k = 0; k < 32; ++k)
            firCoeffsOut[k] = order == 1 ? fir2x[k] : (k < 16 ? fir4x[k] : 0.0);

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
    const int total = gpuLatency + (osOrder >= 1 ? maxOsLatency : 0);
    applyLatencyDelays (total);
    reportedLatency.store (total, std::memory_order_release);
    postedLatency = total;
    return total;
}

void VantrelProcessor::postLatencyUpdate()
{
    // The host is told on the message thread; the value is read when the call runs, so
    // a burst of changes reports the last one.
    auto alive = aliveFlag;
    juce::MessageManager::callAsync ([this, alive]
    {
        if (! alive->load (std::memory_order_acquire))
            return;
        const int samples = reportedLatency.load (std::memory_order_acquire);
        tarvo::DiagLogger::get().event ("latency", "samples=" + juce::String (samples));
        setLatencySamples (samples);
    });
}
