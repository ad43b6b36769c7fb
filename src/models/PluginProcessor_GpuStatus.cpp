// The instance's GPU status line for the diagnostic log, and the rebuilds that a change
// of a structural parameter or a state restore asks for on the message thread.
#include "processor/PluginProcessor.h"

#include "models/gpu/FiLMWaveNetMetal.h"
#include "models/gpu/MetalRuntime.h"

#include <cstdio>

namespace
{
/** Six significant digits, no trailing zeros, as the header lines write rates. */
juce::String generalNumber (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

juce::String enginePathName (int path)
{
    return path == 2 ? "Metal" : (path == 1 ? "CPU" : "-");
}

juce::String flag (bool b)
{
    return b ? "1" : "0";
}
} // namespace

juce::String VantrelProcessor::gpuStatusLine()
{
    auto& s = gpuDiagSnapshot;
    const int blocks = s.blocks.exchange (0);
    const int over5 = s.over5Pct.exchange (0);
    const int over10 = s.over10Pct.exchange (0);
    const int over20 = s.over20Pct.exchange (0);
    const int over30 = s.over30Pct.exchange (0);
    const int encMax = s.encMaxPpm.exchange (0);
    const double encSum = s.encSecondsSum.exchange (0.0);
    const int tubePath = s.tubeEnginePath.exchange (0);
    const int transPath = s.transEnginePath.exchange (0);

    const int underruns = s.underrunTotal;
    const int dUnder = underruns - s.underrunsReported;
    s.underrunsReported = underruns;

    const double encAvg = (blocks >= 1 && s.sampleRate > 0.0 && s.blockSize >= 1)
                              ? encSum * 100.0 * s.sampleRate / (static_cast<double> (s.blockSize) * blocks)
                              : 0.0;

    juce::String t;
    t << "id=" << diagProviderId
      << " SR=" << generalNumber (s.sampleRate)
      << " BS=" << s.blockSize
      << " mode=" << s.modelMode
      << " osF=" << s.osFactor
      << " frameN=" << s.frameN
      << " nCh=" << s.numChannels
      << " offline=" << flag (s.offline)
      << " req=" << flag (gpuRequested)
      << " built=" << flag (gpuActive)
      << " variant=" << gpuModelMode
      << " latSess=" << gpuLatency
      << " engTube=" << enginePathName (tubePath)
      << " engTrans=" << enginePathName (transPath)
      << " blocks=" << blocks
      << " encAvg%=" << juce::String (encAvg, 2)
      << " encMax%=" << juce::String (encMax * 0.0001, 2)
      << " >5%=" << over5
      << " >10%=" << over10
      << " >20%=" << over20
      << " >30%=" << over30
      << " inFill=" << s.tubeInFill
      << " outFill=" << s.tubeOutFill
      << " inFlight=" << s.tubeInFlight
      << " outDebt=" << s.tubeOutDebt
      << " fence=" << s.tubeFenceDone << "/" << s.tubeFenceSubmitted
      << " trOutFill=" << s.transOutFill
      << " trInFlight=" << s.transInFlight
      << " uTube=" << s.tubeUnderruns
      << " uTrans=" << s.transUnderruns
      << " dUnder=" << dUnder
      << " fallback=" << flag (gpuFallbackLatched.load())
      << " hits=" << s.fallbackHits
      << " timeouts=" << s.timeoutTotal
      << " devLost=" << flag (s.deviceLost)
      << " dev=" << juce::String::fromUTF8 (tarvo::tarvoMetalDeviceName().c_str());
    return t;
}

void VantrelProcessor::rebuildGpuForStructuralChange (const juce::String& parameterID)
{
    auto* requested = cachedParam (tarvo::CachedParam::gpuProcessing);
    gpuRequested = requested != nullptr && requested->load() > 0.5f;
    if (parameterID == "gpuProcessing")
        gpuFallbackLatched.store (false); // the GPU may be tried again after a fallback

    if (maxBlockSize < 1)
        return;

    rebuildGpuAfterStateRestore(); // from here the same rebuild as after a state restore
}

void VantrelProcessor::rebuildGpuAfterStateRestore()
{
    auto* requested = cachedParam (tarvo::CachedParam::gpuProcessing);
    gpuRequested = requested != nullptr && requested->load() > 0.5f;

    // The first use builds the device program: that happens here, never under the lock.
    if (gpuRequested && tarvo::tarvoMetalInfo().available)
        tarvo::TarvoMetalRuntime::get();

    rebuildGpuEngines();
}
