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
    // ---- GPU warm-up: stopped and joined before anything it touches goes ----
    gpuWarmupStop.store (true);
    if (gpuWarmupThread.joinable())
        gpuWarmupThread.join();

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
