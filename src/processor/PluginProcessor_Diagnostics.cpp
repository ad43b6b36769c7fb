#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"
#include "processor/UpdateCheck.h"

#include <cmath>
#include <cstdio>

namespace
{
/** Six significant digits, no trailing zeros, exponent from 1e6 up: 44100, 1e+06. */
juce::String generalNumber (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

void writeHeaderLines (tarvo::DiagLogger& log)
{
    log.headerLine ("plugin", juce::String ("Tarvo ") + tarvo::update::kProductVersion + " build "
                                  + tarvo::update::kBuildNumber);
    log.headerLine ("host", juce::PluginHostType().getHostDescription());
    log.headerLine ("os", juce::SystemStats::getOperatingSystemName() + " / "
                              + juce::SystemStats::getDeviceDescription());
    log.headerLine ("cpu", juce::SystemStats::getCpuModel() + " / " + juce::String (juce::SystemStats::getNumCpus())
                               + " logical / " + juce::String (juce::SystemStats::getNumPhysicalCpus()) + " physical");

    juce::String flags;
    if (juce::SystemStats::hasAVX2())
        flags << "AVX2 ";
    if (juce::SystemStats::hasAVX512F())
        flags << "AVX512F";
    log.headerLine ("cpuFlags", flags);

    log.headerLine ("ram", juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB");
    log.headerLine ("simdPath", "baseline (no dispatch)");
}
} // namespace

void VantrelProcessor::prepareDiagnostics (double sampleRate, int samplesPerBlock)
{
    auto& log = tarvo::DiagLogger::get();

    if (! diagRegistered)
    {
        diagRegistered = true;

        // The first registered instance starts the logger (unless "diag.off" is there).
        log.registerInstance();

        // The GPU status line: ids 1, 2, 3, ... in order of first preparation, never reused.
        static std::atomic<int> nextGpuLogId { 1 };
        diagProviderId = nextGpuLogId.fetch_add (1, std::memory_order_relaxed);
        log.addStatProvider (diagProviderId, [this] { return gpuStatusLine(); });

        writeHeaderLines (log);
    }

    if (std::isfinite (sampleRate) && sampleRate > 0.0 && samplesPerBlock >= 1)
        log.deadlineMs.store (samplesPerBlock * 1000.0 / sampleRate);

    auto* mode = cachedParam (tarvo::CachedParam::modelMode);
    const int modeValue = mode != nullptr ? static_cast<int> (mode->load()) : -1;

    // The order the instance ran at before this prepare. An unprepared instance has run at
    // none, although osOrder already holds the order it reports its latency for.
    const int previousOrder = chainPrepared ? osOrder : 0;
    log.event ("prepare", "sr=" + generalNumber (sampleRate)
                              + ";block=" + juce::String (samplesPerBlock)
                              + ";precision=" + (getProcessingPrecision() == doublePrecision ? "double" : "float")
                              + ";osOrder=" + juce::String (previousOrder)
                              + ";mode=" + juce::String (modeValue)
                              + ";nonRealtime=" + (isNonRealtime() ? "1" : "0")
                              + ";instances=" + juce::String (log.instanceCount.load()));
}

void VantrelProcessor::teardownDiagnostics()
{
    if (! diagRegistered)
        return;

    diagRegistered = false;

    auto& log = tarvo::DiagLogger::get();
    log.event ("teardown", "instance");

    // After this returns the provider neither runs nor can start.
    log.removeStatProvider (diagProviderId);

    // The last registered instance stops the logger: final drain, file closed.
    log.unregisterInstance();
}
