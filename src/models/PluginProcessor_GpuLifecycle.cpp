// GPU engine life cycle: building and releasing the two engines, their warm-up thread, the
// activation that brings the GPU latency in, the per-block underrun watch with its fallback
// to the CPU. What decides when to rebuild is in PluginProcessor_GpuSync.cpp.
#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"
#include "models/gpu/FiLMWaveNetMetal.h"
#include "models/gpu/GpuWeightExport.h"
#include "models/gpu/MetalRuntime.h"

#include <algorithm>

using tarvo::CachedParam;

namespace
{
void destroyEngine (std::unique_ptr<tarvo::FiLMWaveNetMetal>& slot)
{
    // The slot is empty before the engine goes, so nothing can reach a half-destroyed one.
    auto engine = std::move (slot);
    engine.reset();
}

int engineLatency (const tarvo::FiLMWaveNetMetal* e) noexcept
{
    return e != nullptr ? e->latencyFrames() : 0;
}
} // namespace

int VantrelProcessor::audioPathOsOrder() const noexcept
{
    // The same choice the block processing makes on its next block.
    if (bounceAutoOS.load() && isNonRealtime())
        return maxOsOrder;
    return juce::jlimit (0, maxOsOrder.get(), juce::roundToInt (param (CachedParam::oversample)));
}

void VantrelProcessor::stopGpuWarmup()
{
    gpuWarmupStop.store (true);
    if (gpuWarmupThread.joinable())
        gpuWarmupThread.join();
    gpuWarmupStop.store (false);
}

void VantrelProcessor::installGpuEngines (GpuEngineSet& set) noexcept
{
    // Only pointers and vector storage change hands: the old engines and buffers leave in
    // `set`, for the caller to destroy once the audio path can no longer reach them.
    gpuEngineGeneration.fetch_add (1, std::memory_order_relaxed);
    std::swap (gpuTubeEngine, set.tube);
    std::swap (gpuTransEngine, set.trans);
    std::swap (cpuFallbackDelays.tube, set.tubeDelay);
    std::swap (cpuFallbackDelays.trans, set.transDelay);
    for (int c = 0; c < 2; ++c)
    {
        std::swap (gpuInBuffers[c], set.inBuffers[c]);
        std::swap (gpuCondBuffers[c], set.condBuffers[c]);
    }
    std::swap (gpuModelMode, set.modelMode);
    std::swap (gpuOsOrder, set.osOrder);
    std::swap (gpuPattern, set.pattern);
    gpuLatencyPending = set.latencyPending;

    gpuLatency = 0;
    gpuActive = false;
    gpuUnderrunHits = 0;
    gpuUnderrunWindow = 0.0;
    gpuGraceSeconds = 1.0;
    gpuUnderrunPrev = 0;
    gpuDiagSnapshot.lastGpuSeconds = 0.0;
}

void VantrelProcessor::disposeGpuEngines (GpuEngineSet& set)
{
    if (gpuEngineWorkObserver && (set.tube != nullptr || set.trans != nullptr))
        gpuEngineWorkObserver (false);
    destroyEngine (set.tube);
    destroyEngine (set.trans);
    set = {};
}

void VantrelProcessor::releaseGpuEngines()
{
    stopGpuWarmup();
    GpuEngineSet none;
    {
        const juce::ScopedLock lock (getCallbackLock());
        installGpuEngines (none);
    }
    disposeGpuEngines (none);
}

void VantrelProcessor::buildGpuEngines (double /*sampleRate*/, int hostBlockSize)
{
    stopGpuWarmup();
    auto fresh = makeGpuEngines (hostBlockSize);
    {
        // A host never processes during a prepare; the lock costs nothing there and keeps
        // the one rule that the audio path's engines change only under it.
        const juce::ScopedLock lock (getCallbackLock());
        installGpuEngines (fresh);
    }
    disposeGpuEngines (fresh);
    startGpuWarmup();
}

int VantrelProcessor::swapGpuEngines (GpuEngineSet& set)
{
    const juce::ScopedLock lock (getCallbackLock());
    const int before = gpuLatency;
    installGpuEngines (set);
    startGpuLatencyTransition (gpuLatency - before);
    return refreshReportedLatencyLocked();
}

VantrelProcessor::GpuEngineSet VantrelProcessor::makeGpuEngines (int hostBlockSize)
{
    GpuEngineSet set;
    if (! gpuRequested || hostBlockSize < 1 || gpuFallbackLatched.load() || ! tarvo::tarvoMetalInfo().available)
        return set;

    // Built for the order the audio path will run, not the one it ran last: after a change
    // of "oversample" the block processing switches on its next block.
    const int o = juce::jlimit (0, 2, audioPathOsOrder());
    const int asyncFrames = std::max (hostBlockSize, 256) << o;
    const int maxFrames = std::max (hostBlockSize << o, asyncFrames);

    auto* modeValue = cachedParam (CachedParam::modelMode);
    const int mode = modeValue != nullptr ? static_cast<int> (modeValue->load() + 0.5f) : -1;
    const bool patternB = param (CachedParam::transPattern) > 0.5f;

    tarvo::TarvoWnGeom geom;
    std::vector<float> weights;

    auto createGpuEngine = [&] (std::unique_ptr<tarvo::FiLMWaveNetMetal>& slot)
    {
        if (gpuEngineWorkObserver)
            gpuEngineWorkObserver (true);
        slot = std::make_unique<tarvo::FiLMWaveNetMetal>();
        const bool ok = slot->load (geom, weights) && slot->prepare (maxFrames, 2);
        if (! ok)
        {
            destroyEngine (slot);
            return false;
        }
        slot->setAsyncFrames (asyncFrames);
        return true;
    };

    auto exportStagePair = [&] (const auto& tubeBlock, const Eigen::RowVectorXf& tubeW, float tubeB,
                                const auto& transBlock, const Eigen::RowVectorXf& transW, float transB)
    {
        tarvo::exportBlockWithDense (tubeBlock, tubeW, tubeB, geom, weights);
        if (! createGpuEngine (set.tube))
            return false;
        tarvo::exportBlockWithDense (transBlock, transW, transB, geom, weights);
        return createGpuEngine (set.trans);
    };

    // Every family's three left-channel blocks must exist, whichever pattern is chosen.
    auto pair = [&] (bool tubeLoaded, bool transLoaded, auto& tubeBlocks, auto& transABlocks, auto& transBBlocks,
                     const Eigen::RowVectorXf& tubeW, float tubeB, const Eigen::RowVectorXf& transAW, float transAB,
                     const Eigen::RowVectorXf& transBW, float transBB)
    {
        if (! tubeLoaded || ! transLoaded || tubeBlocks[0] == nullptr || transABlocks[0] == nullptr
            || transBBlocks[0] == nullptr)
            return false;
        return patternB ? exportStagePair (*tubeBlocks[0], tubeW, tubeB, *transBBlocks[0], transBW, transBB)
                        : exportStagePair (*tubeBlocks[0], tubeW, tubeB, *transABlocks[0], transAW, transAB);
    };

    bool built = false;
    switch (mode)
    {
        case tarvo::modelHybrid:
            built = pair (filmTubeLoaded, filmTransLoaded, filmTubeBlocks, filmTransABlocks, filmTransBBlocks,
                          filmTubeDenseW, filmTubeDenseB, filmTransADenseW, filmTransADenseB, filmTransBDenseW,
                          filmTransBDenseB);
            break;
        case tarvo::modelHybridPlus:
            built = pair (filmPlusTubeLoaded, filmPlusTransLoaded, filmPlusTubeBlocks, filmPlusTransABlocks,
                          filmPlusTransBBlocks, filmPlusTubeDenseW, filmPlusTubeDenseB, filmPlusTransADenseW,
                          filmPlusTransADenseB, filmPlusTransBDenseW, filmPlusTransBDenseB);
            break;
        case tarvo::modelHybridMinus:
            built = pair (filmMinusTubeLoaded, filmMinusTransLoaded, filmMinusTubeBlocks, filmMinusTransABlocks,
                          filmMinusTransBBlocks, filmMinusTubeDenseW, filmMinusTubeDenseB, filmMinusTransADenseW,
                          filmMinusTransADenseB, filmMinusTransBDenseW, filmMinusTransBDenseB);
            break;
        default:
            break;
    }

    if (! built)
    {
        disposeGpuEngines (set); // a tube engine made before the transformer's failed
        return set;
    }

    // The CPU fallback rings keep the engines' delay in host samples, with room for the
    // highest order, so a render at another order than the engines' still lags the same.
    auto setUpDelay = [o] (CpuFallbackDelay& d, const tarvo::FiLMWaveNetMetal* e)
    {
        d.engineLatency = engineLatency (e);
        d.hostLatency = d.engineLatency >> o;
        const auto capacity = static_cast<size_t> (std::max (d.hostLatency << 2, 1));
        for (int c = 0; c < 2; ++c)
        {
            d.ring[c].assign (capacity, 0.0f);
            d.pos[c] = 0;
        }
        d.lengthInUse = 0;
    };
    setUpDelay (set.tubeDelay, set.tube.get());
    setUpDelay (set.transDelay, set.trans.get());

    for (int c = 0; c < 2; ++c)
    {
        set.inBuffers[c].assign (static_cast<size_t> (maxFrames), 0.0f);
        set.condBuffers[c].assign (static_cast<size_t> (maxFrames), 0.0f);
    }

    set.modelMode = mode;
    set.osOrder = o;
    set.pattern = patternB ? 1 : 0;
    set.latencyPending = (set.tubeDelay.engineLatency + set.transDelay.engineLatency) >> o;
    return set;
}

void VantrelProcessor::startGpuWarmup()
{
    stopGpuWarmup();

    if (gpuTubeEngine == nullptr && gpuTransEngine == nullptr)
        return;

    const auto generation = gpuEngineGeneration.load (std::memory_order_relaxed);
    gpuWarmupThread = std::thread ([this, generation] { gpuWarmupBody (generation); });
}

void VantrelProcessor::gpuWarmupBody (std::uint32_t generation)
{
    juce::Thread::setCurrentThreadName ("Tarvo gpu warmup");

    // Each warm-up ends with the priming run that clears the histories, here and not on
    // the audio thread, whose first GPU block would otherwise wait for it.
    if (gpuTubeEngine != nullptr)
        gpuTubeEngine->warmUpGpu (gpuWarmupStop);
    if (gpuTransEngine != nullptr)
        gpuTransEngine->warmUpGpu (gpuWarmupStop);

    if (gpuWarmupStop.load())
        return;

    juce::MessageManager::callAsync ([this, alive = aliveFlag, generation]
    {
        if (alive->load())
            gpuActivation (generation);
    });
}

void VantrelProcessor::gpuActivation (std::uint32_t generation)
{
    int total = -1;
    {
        // A prepare or a restore on another thread may be replacing the engines, or have
        // activated them already: wait for it, then check.
        const std::lock_guard<std::mutex> lifecycle (gpuLifecycleLock);
        total = activateGpuLocked (generation);
    }
    if (total >= 0)
        setLatencySamples (total);
}

int VantrelProcessor::activateGpuLocked (std::uint32_t generation)
{
    int total = 0;
    {
        const juce::ScopedLock lock (getCallbackLock());
        // Not when already active: a prepare or a restore may have activated these engines
        // itself, and the warm-up's own message then comes late. (The audio thread writes
        // gpuActive when it falls back, hence the check under this lock.)
        if (generation != gpuEngineGeneration.load (std::memory_order_relaxed) || gpuTubeEngine == nullptr
            || gpuTransEngine == nullptr || ! gpuRequested || gpuFallbackLatched.load() || gpuActive)
            return -1;

        for (auto* d : { &cpuFallbackDelays.tube, &cpuFallbackDelays.trans })
        {
            for (int c = 0; c < 2; ++c)
            {
                std::fill (d->ring[c].begin(), d->ring[c].end(), 0.0f);
                d->pos[c] = 0;
            }
            d->lengthInUse = 0;
        }
        gpuUnderrunHits = 0;
        gpuUnderrunWindow = 0.0;
        gpuGraceSeconds = 1.0;
        gpuUnderrunPrev = 0;
        gpuDiagSnapshot.lastGpuSeconds = 0.0;

        const int before = gpuLatency;
        gpuActive = true;
        gpuLatency = gpuLatencyPending;
        total = gpuLatency + (osOrder >= 1 ? maxOsLatency : 0);

        // The lines are sized for the largest GPU latency at prepare; an instance that was
        // never prepared, or one whose block size grew, gets room here, off the audio thread.
        auto ensureCapacity = [total] (auto& line)
        {
            if (line.getMaximumDelayInSamples() < total)
                line.setMaximumDelayInSamples (total + 64);
        };
        ensureCapacity (chainFloat.bypassDelayLine);
        ensureCapacity (chainFloat.renderSkipDelayLine);
        ensureCapacity (chainFloat.dryDelayLine);
        ensureCapacity (chainDouble.bypassDelayLine);
        ensureCapacity (chainDouble.renderSkipDelayLine);
        ensureCapacity (chainDouble.dryDelayLine);

        total = refreshReportedLatencyLocked();
        startGpuLatencyTransition (gpuLatency - before);
    }

    tarvo::DiagLogger::get().event ("gpu", "activated variant=" + juce::String (gpuModelMode) + " osOrder="
                                               + juce::String (gpuOsOrder) + " latSess=" + juce::String (total));
    return total;
}

void VantrelProcessor::startGpuLatencyTransition (int latencyChange) noexcept
{
    if (latencyChange == 0)
        return;

    // The fade-out starts from the last sample played. When the latency grows, the delayed
    // paths start with that many samples of silence; the mute lasts past them, so the
    // fade-in meets the signal and not its onset.
    const int b = std::max (1, maxBlockSize);
    const int gap = latencyChange > 0 ? latencyChange + maxOsLatency : 0;
    const int count = std::max (4, (gap + b - 1) / b + 2);
    muteBlocksRemaining = std::max (muteBlocksRemaining, count);
    fadeOutPending = true;
    dryDuringMute = false;
}

void VantrelProcessor::gpuTick (int numSamples, int numChannels)
{
    const double sr = getSampleRate();
    if (numSamples < 1 || ! (sr > 0.0))
        return;

    auto& snap = gpuDiagSnapshot;
    const bool offline = isNonRealtime();
    snap.sampleRate = sr;
    snap.blockSize = numSamples;
    snap.numChannels = numChannels;
    auto* modeValue = cachedParam (CachedParam::modelMode);
    snap.modelMode = modeValue != nullptr ? static_cast<int> (modeValue->load()) : -1;
    snap.osFactor = 1 << osOrder;
    snap.offline = offline;
    snap.blocks.fetch_add (1, std::memory_order_relaxed);
    const double d = static_cast<double> (numSamples) / sr;

    // The engines bound their wait for late output by these.
    for (auto* e : { gpuTubeEngine.get(), gpuTransEngine.get() })
        if (e != nullptr)
        {
            e->offline = offline;
            e->blockSeconds = d;
        }

    if (! gpuActive)
    {
        snap.frameN = 0;
        return;
    }

    double encodeTotal = 0.0;
    int timeouts = 0, underrunSum = 0, frames = 0;
    bool failed = false;
    for (auto* e : { gpuTubeEngine.get(), gpuTransEngine.get() })
    {
        if (e == nullptr)
            continue;
        encodeTotal += e->encodeSecondsSum.load (std::memory_order_relaxed);
        timeouts += e->timeouts;
        failed = failed || e->isFailed();
        underrunSum += e->underruns;
        if (e->ready)
            frames = std::max (frames, std::max (e->asyncFrames, 0));
    }
    if (auto* t = gpuTubeEngine.get())
    {
        const auto submitted = t->submitted.load (std::memory_order_acquire);
        snap.tubeInFill = t->inFill;
        snap.tubeOutFill = t->outFill;
        snap.tubeInFlight = static_cast<int> (submitted - t->collected.load (std::memory_order_acquire));
        snap.tubeOutDebt = t->outDebt;
        snap.tubeFenceSubmitted = static_cast<int> (submitted);
        snap.tubeFenceDone = static_cast<int> (t->shared->completed.load (std::memory_order_acquire));
        snap.tubeUnderruns = t->underruns;
    }
    if (auto* x = gpuTransEngine.get())
    {
        snap.transOutFill = x->outFill;
        snap.transInFlight = static_cast<int> (x->submitted.load (std::memory_order_acquire)
                                               - x->collected.load (std::memory_order_acquire));
        snap.transUnderruns = x->underruns;
    }
    snap.underrunTotal = underrunSum;
    snap.timeoutTotal = timeouts;
    snap.deviceLost = failed;
    snap.frameN = frames;

    // Encode load of this block.
    const double e = encodeTotal - snap.lastGpuSeconds;
    snap.lastGpuSeconds = encodeTotal;
    if (e >= 0.0 && d > 0.0)
    {
        const double ratio = e / d;
        double sum = snap.encSecondsSum.load (std::memory_order_relaxed);
        while (! snap.encSecondsSum.compare_exchange_weak (sum, sum + e, std::memory_order_relaxed))
        {
        }
        if (ratio > 0.05) snap.over5Pct.fetch_add (1, std::memory_order_relaxed);
        if (ratio > 0.1) snap.over10Pct.fetch_add (1, std::memory_order_relaxed);
        if (ratio > 0.2) snap.over20Pct.fetch_add (1, std::memory_order_relaxed);
        if (ratio > 0.3) snap.over30Pct.fetch_add (1, std::memory_order_relaxed);
        const int ppm = tarvo::FiLMWaveNetMetal::encodeRatioMicros (e, d);
        int seen = snap.encMaxPpm.load (std::memory_order_relaxed);
        while (ppm > seen && ! snap.encMaxPpm.compare_exchange_weak (seen, ppm, std::memory_order_relaxed))
        {
        }
    }

    // Underrun watch: after a grace second, three blocks with new underruns inside one
    // (non-sliding) two-second window of audio fall back to the CPU.
    if (gpuGraceSeconds > 0.0)
    {
        gpuGraceSeconds -= d;
        gpuUnderrunPrev = underrunSum;
        gpuUnderrunHits = 0;
        gpuUnderrunWindow = 0.0;
        snap.fallbackHits = 0;
        return;
    }

    if (underrunSum > gpuUnderrunPrev)
        ++gpuUnderrunHits;
    gpuUnderrunPrev = underrunSum;
    snap.fallbackHits = gpuUnderrunHits;
    gpuUnderrunWindow += d;

    if (gpuUnderrunWindow >= 2.0)
    {
        gpuUnderrunWindow = 0.0;
        gpuUnderrunHits = 0;
        return;
    }

    if (gpuUnderrunHits >= 3 && ! gpuFallbackLatched.exchange (true))
    {
        // The CPU takes over from the next block, on the input the rings delay, so the
        // reported latency holds until the message thread releases the engines.
        gpuActive = false;
        muteBlocksRemaining = std::max (muteBlocksRemaining, 4);
        fadeOutPending = true;
        dryDuringMute = false;

        // The event text and the release happen on the message thread.
        gpuFallbackHits = gpuUnderrunHits;
        gpuFallbackNotifier.post();
    }
}

void VantrelProcessor::gpuFallbackOnMessageThread()
{
    if (! aliveFlag->load())
        return;
    tarvo::DiagLogger::get().event ("gpu", "fallback=underrun hits=" + juce::String (gpuFallbackHits));
    gpuFallbackRelease();
}

void VantrelProcessor::gpuFallbackRelease()
{
    int latency = 0;
    {
        const std::lock_guard<std::mutex> lifecycle (gpuLifecycleLock);
        stopGpuWarmup();
        GpuEngineSet none;
        latency = swapGpuEngines (none);
        disposeGpuEngines (none);
    }
    setLatencySamples (latency);
}
