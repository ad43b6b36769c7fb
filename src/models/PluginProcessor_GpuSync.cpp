// Keeping the GPU path in step with the parameters: the listener's structural changes, bulk
// replacements (presets, factory presets) that silence the listener, state restores, and
// hosts that set parameters or restore state off the message thread (VST3 and LV2 hosts
// deliver automation on the audio thread, and JUCE's wrappers on Linux run the plug-in's
// message loop on a thread of its own). State restore also finishes the warm-up at once, as
// prepare does, so the latency a host reads after it already holds the GPU part and does not
// change while it renders.
//
// gpuLifecycleLock serialises every decision and every change of the engines (this file,
// prepare, the warm-up's activation, the underrun fallback); the callback lock is held only
// for the swap itself, so the audio thread never waits for engines being made or dropped.
#include "processor/PluginProcessor.h"

#include "models/gpu/FiLMWaveNetMetal.h"
#include "models/gpu/MetalRuntime.h"

using tarvo::CachedParam;

bool VantrelProcessor::gpuPathMatchesParameters() const noexcept
{
    if (param (CachedParam::gpuProcessing) <= 0.5f)
        return gpuTubeEngine == nullptr && gpuTransEngine == nullptr;

    const int mode = juce::roundToInt (param (CachedParam::modelMode));
    const int pattern = param (CachedParam::transPattern) > 0.5f ? 1 : 0;
    return gpuTubeEngine != nullptr && gpuTransEngine != nullptr && gpuModelMode == mode && gpuPattern == pattern
           && gpuOsOrder == juce::jlimit (0, 2, audioPathOsOrder());
}

void VantrelProcessor::requestGpuSync (bool gpuSwitchChanged)
{
    if (gpuSwitchChanged)
        gpuSwitchChangePending.store (true);

    if (juce::MessageManager::existsAndIsCurrentThread())
        syncGpuOnMessageThread();
    else
        gpuSyncNotifier.post(); // allocation-free: the listener may be on the audio thread
}

void VantrelProcessor::syncGpuOnMessageThread()
{
    if (! aliveFlag->load())
        return;

    // A user's (or host's) change of the switch may try the GPU again after a fallback.
    if (gpuSwitchChangePending.exchange (false))
        gpuFallbackLatched.store (false);

    syncGpuEngines (false);
}

void VantrelProcessor::syncGpuEngines (bool finishWarmup)
{
    // The device program is built on first use: here, outside both locks.
    if (maxBlockSize >= 1 && param (CachedParam::gpuProcessing) > 0.5f && tarvo::tarvoMetalInfo().available)
        tarvo::TarvoMetalRuntime::get();

    int latency = -1;
    {
        // Decided and done under one hold of the lock: a prepare on the host's thread may
        // have built the engines meanwhile, and rebuilding them again would take the GPU
        // latency away until a new warm-up ends.
        const std::lock_guard<std::mutex> lifecycle (gpuLifecycleLock);
        gpuRequested = param (CachedParam::gpuProcessing) > 0.5f;

        // A change that leaves the engines as they are (another knob in the same preset, a
        // value the host sends again) costs no rebuild, no warm-up and no latency step.
        if (maxBlockSize >= 1 && ! gpuPathMatchesParameters())
        {
            stopGpuWarmup();
            auto fresh = gpuRequested ? makeGpuEngines (maxBlockSize) : GpuEngineSet {};
            latency = swapGpuEngines (fresh);
            disposeGpuEngines (fresh); // the engines the swap took out
            startGpuWarmup();
        }
        else if (! chainPrepared)
        {
            // No block runs before the first prepare to pick up a change of order: tell the
            // host now what that prepare will report.
            const juce::ScopedLock lock (getCallbackLock());
            latency = refreshReportedLatencyLocked();
        }

        if (finishWarmup)
            if (const int activated = finishGpuWarmupLocked(); activated >= 0)
                latency = activated;
    }
    // The host hears of it last, outside the locks: it may well call straight back.
    if (latency >= 0)
        setLatencySamples (latency);
}

int VantrelProcessor::finishGpuWarmupLocked()
{
    if (! gpuWarmupThread.joinable())
        return -1;

    const auto generation = gpuEngineGeneration.load (std::memory_order_relaxed);
    gpuWarmupThread.join();
    // The warm-up has also posted its activation; that one finds the engines active and
    // does nothing.
    return activateGpuLocked (generation);
}
