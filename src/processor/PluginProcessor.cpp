#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "editor/SessionUi.h"
#include "models/gpu/FiLMWaveNetMetal.h" // the engines die with the processor

VantrelProcessor::VantrelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout())
{
    // ---- model phase ----
    createModelObjects();
    loadModels();
    // ---- end model phase ----

    for (size_t i = 0; i < paramPointerCache.size(); ++i)
        paramPointerCache[i] = apvts.getRawParameterValue (tarvo::cachedParamIds[i]);

    for (auto* id : tarvo::listenedParamIds)
        apvts.addParameterListener (id, this);

    // Start-up preset files: load "User Default", write it and the example when missing.
    applyStartupPresets();

    // A window size stored by an editor of this process wins over the instance's own.
    auto& ui = brui::sessionUi();
    if (ui.saved.load (std::memory_order_acquire))
    {
        editorScale = ui.editorScale.load();
        row2Expanded = ui.row2Expanded.load();
    }

    // The latency the first prepare will report, for hosts that ask before activating.
    setLatencySamples (refreshReportedLatencyLocked());

    // ---- update check: posted last, runs later on the message thread ----
    postUpdateCheck();
}

VantrelProcessor::~VantrelProcessor()
{
    // ---- message thread: nothing of this instance runs there any more ----
    quiesceMessageThread();

    // ---- GPU warm-up: stopped and joined before anything it touches goes ----
    {
        const std::lock_guard<std::mutex> lifecycle (gpuLifecycleLock);
        stopGpuWarmup();
    }

    // ---- LSTM state helper: it reads parameter values ----
    lstmWarmStates.stop();

    // ---- diagnostics teardown (before the FiLM worker stops) ----
    teardownDiagnostics();

    // ---- FiLM worker: woken with its exit flag and joined ----
    stopFilmWorker();

    aliveFlag->store (false);

    // ---- update thread: cancelled, then joined ----
    stopUpdateChecks();

    for (auto* id : tarvo::listenedParamIds)
        apvts.removeParameterListener (id, this);
}

void VantrelProcessor::quiesceMessageThread()
{
    // Hosts may destroy the processor on a thread of their own (JUCE's LV2 host does on every
    // prepare, building a new instance first) while the message thread is inside one of this
    // instance's callbacks: the parameter tree's timer, or a posted latency report or GPU
    // activation. Posted callbacks that start after the alive token turned false do nothing;
    // a barrier posted to the message thread waits for one that may be running and stops
    // the tree's timer there, so it never fires into a half-destroyed instance. Without a
    // running message loop nothing runs there, and a bounded wait ends in the same stop.
    aliveFlag->store (false);
    auto* treeTimer = (juce::Timer*) &apvts; // a private base of the tree; a C-style cast reaches it

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
    {
        treeTimer->stopTimer();
        return;
    }

    struct Barrier
    {
        std::mutex lock;
        bool abandoned = false;
        juce::WaitableEvent passed;
    };
    auto barrier = std::make_shared<Barrier>();
    const bool posted = juce::MessageManager::callAsync ([barrier, treeTimer]
    {
        const std::lock_guard<std::mutex> l (barrier->lock);
        if (! barrier->abandoned)
            treeTimer->stopTimer();
        barrier->passed.signal();
    });
    if (! posted || ! barrier->passed.wait (1000))
    {
        const std::lock_guard<std::mutex> l (barrier->lock);
        barrier->abandoned = true;
    }
    treeTimer->stopTimer();
}

const juce::String VantrelProcessor::getName() const
{
    return "Tarvo Vantrel";
}

double VantrelProcessor::getTailLengthSeconds() const
{
    const double sr = getSampleRate();
    if (sr > 0.0)
        return oversamplerLatency / sr + 0.005;
    return 0.01;
}

juce::AudioProcessorParameter* VantrelProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper writes the host bypass parameter from its enabled port before every
    // block, which would leave "Main Bypass" without effect there: for LV2 the host's bypass
    // comes through processBlockBypassed instead, and "Main Bypass" stays the user's.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return apvts.getParameter ("bypass");
}

juce::AudioProcessorEditor* VantrelProcessor::createEditor()
{
    return new VantrelEditor (*this);
}

bool VantrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != mono && out != stereo)
        return false;
    if (in != mono && in != stereo)
        return false;
    if (in == stereo && out == mono)
        return false;
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantrelProcessor();
}
