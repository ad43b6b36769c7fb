#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "processor/ParameterIds.h"
#include "dsp/FluctuationProcessor.h"
#include "dsp/SignalChainTypes.h"
#include "dsp/TransitionFade.h"
// ---- stage units ----
#include "dsp/HysteresisProcessor.h"
#include "dsp/InputCalibration.h"
#include "dsp/LoudnessMatch.h"
// ---- end stage units ----
#include "processor/PresetFiles.h"
#include "processor/FilmWorker.h" // FiLM worker
#include "processor/LatencyNotifier.h"
#include "processor/RelaxedAtomic.h"

namespace tarvo::update { class Request; }
namespace tarvo { class FiLMWaveNetMetal; }
#include "models/GpuDiagSnapshot.h" // GPU path

// ---- model families (model loading) ----
#include "models/FiLMWaveNetConvBlock.h"
#include "models/LstmModel.h"
#include "models/LstmWarmStates.h"
#include "models/StaticCurves.h"

#include <nlohmann/json_fwd.hpp>
// ---- end model families ----

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

/** The plug-in's audio processor: one per instance. It owns the parameter tree, the
    editor-state and knob-mute values, the models and the signal-chain state. */
class VantrelProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    VantrelProcessor();
    ~VantrelProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    /** The host asks for a fresh start (JUCE's VST3 wrapper does when processing stops):
        the next callback restarts the models and clears the processed path's memories, as
        a transport jump does. Safe from any thread. */
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    /** A host's own bypass where "Main Bypass" is not the host's bypass parameter (LV2's
        enabled port): processed as if "Main Bypass" were on, with its aligned fades. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Editor state and knob-mute flags moved between the members and a tree.
    void serializeEditorState (juce::ValueTree& tree) const;
    void restoreEditorState (const juce::ValueTree& tree);
    static void stripEditorStateProps (juce::ValueTree& tree);
    void serializeMuteFlags (juce::ValueTree& tree) const;
    void restoreMuteFlags (const juce::ValueTree& tree);

    // Editor-state values come from saved sessions and files; their readers use these
    // bounded views so an out-of-range value can never size a window or pick a model wrongly.
    int effectiveEditorScale() const noexcept;
    int effectiveRefLevel() const noexcept;
    int effectiveBounceModel() const noexcept;

    /** Atomic plain value of a cached parameter (null when the layout lacks it). */
    std::atomic<float>* cachedParam (tarvo::CachedParam p) const noexcept
    {
        return paramPointerCache[static_cast<size_t> (p)];
    }

    /** Test seam: called with each chunk's size before it enters the signal chain. */
    void setChunkObserverForTests (std::function<void (int numSamples, int numChannels)> fn)
    {
        chunkObserver = std::move (fn);
    }

    //==============================================================================
    // Session state, presets and bypass linking (PluginProcessor_State.cpp, _Preset.cpp,
    // _Listener.cpp, FactoryPresets.cpp, StartupPresets.cpp)
    void syncBypassLinkState();
    /** The same linking rule applied to a parameter tree before it becomes the state. */
    void syncBypassLinkStateInTree (juce::ValueTree& tree) const;
    /** Makes a stored tree the live state once the caller (holding stateReplacementLock, not
        stateLock) has published it as pendingLiveState: replaces and notifies outside
        stateLock, then stores the result into the current slot and ends the pending state. */
    enum class LiveStateSource { restore, presetLoad, abSwitch };
    void replaceLiveState (juce::ValueTree tree, LiveStateSource source);
    static juce::File getUserPresetDirectory();
    void savePresetToFile();
    void loadPresetFromFile();
    /** Applies a preset file; false (and nothing changed) when it is missing, unreadable or
        not a preset. */
    bool loadPresetFromPath (const juce::File& file);
    void applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& params);

    /** The settings a preset save writes: live parameters and mute flags, no editor state.
        Taken when the dialog opens, so later knob moves do not reach the file. */
    std::shared_ptr<juce::XmlElement> makePresetSnapshot();

    /** The save dialog's result: writes the snapshot under the cleaned name of the chosen
        file, asking through presetPrompts before an existing file is replaced. */
    void savePresetSnapshot (std::shared_ptr<juce::XmlElement> snapshot, const juce::File& chosen);

    /** Warnings and the replace question of the preset operations (native boxes by default). */
    std::shared_ptr<tarvo::PresetPrompts> presetPrompts { tarvo::PresetPrompts::makeNative() };

    //==============================================================================
    // Shared core state
    std::atomic<bool> presetListChanged { false };
    std::shared_ptr<std::atomic<bool>> aliveFlag { std::make_shared<std::atomic<bool>> (true) };
    std::atomic<bool> muteExpansion { false }, muteLfo { false }, muteHyst { false }, muteBloom { false },
        muteClipCh { false }, muteClipSym { false }, muteDryWet { false };
    std::atomic<bool> muteFlagsChanged { false };
    std::atomic<bool> applyingState { false };
    juce::SpinLock stateLock;
    bool diagRegistered = false;
    double lastCallbackTime = 0.0;
    bool editorOpen = false;
    std::atomic<bool> row2Expanded { false };
    std::atomic<int> editorScale { 100 };
    std::atomic<bool> helpMode { false }, proPlusEnabled { false }, editWhileBypassed { false },
        showValues { false }, clipBiasMode { false }, bounceAutoOS { false };
    std::atomic<int> bounceModel { 0 };
    tarvo::RelaxedAtomic<float> cpuLoad { 0.0f }; // the window reads these while others write
    std::atomic<bool> updateAvailable { false };
    juce::String latestVersion, updateUrl;
    std::atomic<int> refLevel { 1 };

    static std::atomic<bool> professionalWarningShown;

    // Parameter state
    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;

    // A/B slots
    std::atomic<bool> abSlotBActive { false };
    juce::ValueTree abSlotA, abSlotB;
    juce::String abPresetNameA, abPresetNameB;

    /** The A/B switch: the live setting goes into the current slot, the other slot becomes
        current and, when it holds a setting, live (PluginProcessor_State.cpp). */
    void swapAbSlots();
    /** While a stored tree is on its way to becoming the live state (under stateLock): what
        a save stores as the live setting, so it always agrees with the current slot. */
    juce::ValueTree pendingLiveState;
    /** Serialises the replacements of the live state; held outside stateLock, so that the
        host's parameter callbacks during a replacement can take stateLock. */
    juce::CriticalSection stateReplacementLock;

    //==============================================================================
    // ---- Model families, curve sets and tables (filled once by the constructor's model
    // phase, PluginProcessor_ModelLoader.cpp; read-only afterwards) ----
    using StaticCurve = ::StaticCurve;
    using StaticCurveSet = ::StaticCurveSet;
    using BlendedCurve = ::BlendedCurve;
    using FiLMBlock = FiLMWaveNetConvBlock<16, 2, 10>;      // "Hybrid"
    using FiLMPlusBlock = FiLMWaveNetConvBlock<24, 2, 20>;  // "Hybrid+"
    using FiLMMinusBlock = FiLMWaveNetConvBlock<8, 2, 10>;  // "Hybrid-"

    // Creates the 18 models and 18 blocks (slot 0 left, slot 1 right).
    void createModelObjects();
    // Fills them, the curve sets and the tables from the embedded resources. A missing or
    // broken document leaves its family's flags false; nothing throws.
    void loadModels() noexcept;
    static void loadStaticCurves (const nlohmann::json& doc, StaticCurveSet& set, const char* name = nullptr) noexcept;
    static void computeTubeGainComp (const StaticCurveSet& set, std::vector<float>& out);

    std::unique_ptr<LstmModel32> tubeLstm32[2];
    bool tubeLstm32Residual = false;
    bool tubeLstm32Loaded = false;
    float tubeLstm32Norm = 1.0f;
    std::vector<float> expansionDiffCurve;
    int expansionDiffSize = 0;
    float expansionDiffNorm = 1.0f;
    bool expansionDiffValid = false;
    std::unique_ptr<LstmModel32> transALstm32[2], transBLstm32[2];
    bool transLstm32Residual = false;
    bool transLstm32Loaded = false;
    float transALstm32Norm = 1.0f, transBLstm32Norm = 1.0f;

    std::unique_ptr<LstmModel64> tubeLstm64[2];
    bool tubeLstm64Residual = false;
    bool tubeLstm64Loaded = false;
    float tubeLstm64Norm = 1.0f;
    std::unique_ptr<LstmModel64> transALstm64[2], transBLstm64[2];
    bool transLstm64Residual = false;
    bool transLstm64Loaded = false;
    float transALstm64Norm = 1.0f, transBLstm64Norm = 1.0f;

    std::unique_ptr<LstmModel96> tubeLstm96[2];
    bool tubeLstm96Residual = false;
    bool tubeLstm96Loaded = false;
    float tubeLstm96Norm = 1.0f;
    std::unique_ptr<LstmModel96> transALstm96[2], transBLstm96[2];
    bool transLstm96Residual = false;
    bool transLstm96Loaded = false;
    float transALstm96Norm = 1.0f, transBLstm96Norm = 1.0f;

    std::unique_ptr<FiLMBlock> filmTubeBlocks[2], filmTransABlocks[2], filmTransBBlocks[2];
    Eigen::RowVectorXf filmTubeDenseW;
    float filmTubeDenseB = 0.0f;
    Eigen::RowVectorXf filmTransADenseW, filmTransBDenseW;
    float filmTransADenseB = 0.0f, filmTransBDenseB = 0.0f;
    bool filmTubeLoaded = false, filmTransLoaded = false;
    float filmTubeNorm = 1.0f, filmTransANorm = 1.0f, filmTransBNorm = 1.0f;

    std::unique_ptr<FiLMPlusBlock> filmPlusTubeBlocks[2], filmPlusTransABlocks[2], filmPlusTransBBlocks[2];
    Eigen::RowVectorXf filmPlusTubeDenseW;
    float filmPlusTubeDenseB = 0.0f;
    Eigen::RowVectorXf filmPlusTransADenseW, filmPlusTransBDenseW;
    float filmPlusTransADenseB = 0.0f, filmPlusTransBDenseB = 0.0f;
    bool filmPlusTubeLoaded = false, filmPlusTransLoaded = false;
    float filmPlusTubeNorm = 1.0f, filmPlusTransANorm = 1.0f, filmPlusTransBNorm = 1.0f;

    std::unique_ptr<FiLMMinusBlock> filmMinusTubeBlocks[2], filmMinusTransABlocks[2], filmMinusTransBBlocks[2];
    Eigen::RowVectorXf filmMinusTubeDenseW;
    float filmMinusTubeDenseB = 0.0f;
    Eigen::RowVectorXf filmMinusTransADenseW, filmMinusTransBDenseW;
    float filmMinusTransADenseB = 0.0f, filmMinusTransBDenseB = 0.0f;
    bool filmMinusTubeLoaded = false, filmMinusTransLoaded = false;
    float filmMinusTubeNorm = 1.0f, filmMinusTransANorm = 1.0f, filmMinusTransBNorm = 1.0f;

    StaticCurveSet tubeCurveSet, transACurveSet, transBCurveSet;
    std::vector<float> tubeGainComp, transAGainComp, transBGainComp;

    // Filter values from the coefficient table (Hz for the corners). The base Qs keep the
    // loaded values; the signal chain derives the Qs in use from them.
    tarvo::RelaxedAtomic<float> lpfQ { 0.707f };
    float lpfBaseQ = 0.707f;
    float xfmrHpfFc = 5.0f, xfmrHpfQ = 0.707f, tubeHpfFc = 5.46875f, tubeHpfQ = 0.707f;
    float xfmrHpfBaseQ = 0.707f, tubeHpfBaseQ = 0.707f;

    /** Settled LSTM states at the current knobs, made off the audio thread; a starting
        model copies them in (src/models/LstmWarmStates.h). */
    tarvo::LstmWarmStates lstmWarmStates;
    /** The left model of every loaded LSTM family, for lstmWarmStates. */
    tarvo::LstmWarmStates::Sources lstmWarmSources() const noexcept;
    // ---- end model families ----

    // ---- GPU path: engine life cycle, stage bridge, underrun watch and statistics
    // (src/models/PluginProcessor_GpuLifecycle.cpp, _GpuBridge.cpp, _GpuStatus.cpp) ----
    /** Prepare's: builds both engines for the current model, pattern and the order the
        audio path will use off the callback lock, swaps them in under it, drops the old ones
        off it and starts the warm-up; leaves the path off when it cannot. Callers hold
        gpuLifecycleLock. */
    void buildGpuEngines (double sampleRate, int blockSize);
    /** Stops the warm-up, swaps the engines out and destroys them, switching the path off
        (same terms). */
    void releaseGpuEngines();
    /** Test seam: called on the building thread right before an engine is made (true) or
        destroyed (false). */
    void setGpuEngineWorkObserverForTests (std::function<void (bool building)> fn)
    {
        gpuEngineWorkObserver = std::move (fn);
    }
    /** Audio thread, once per host block: engine timing, statistics, underrun fallback. */
    void gpuTick (int numSamples, int numChannels);
    /** Message thread: the status line of the diagnostic log ("gpuStat"). */
    juce::String gpuStatusLine();
    /** Oversampling order the audio path will run on its next block. */
    int audioPathOsOrder() const noexcept;
    /** Test seam: engines as built (null when off). */
    tarvo::FiLMWaveNetMetal* gpuEngineForTests (bool tube) const noexcept
    {
        return tube ? gpuTubeEngine.get() : gpuTransEngine.get();
    }

    bool gpuRequested = false;
    tarvo::RelaxedAtomic<bool> gpuActive { false }; // the engines are warmed up and the render uses them
    std::atomic<bool> gpuFallbackLatched { false };
    std::unique_ptr<tarvo::FiLMWaveNetMetal> gpuTubeEngine, gpuTransEngine;
    int gpuModelMode = -1, gpuOsOrder = -1; // what the engines were built for; -1 none
    int gpuPattern = -1;                    // transformer pattern they were built for (1 = B); -1 none
    std::atomic<std::uint32_t> gpuEngineGeneration { 0 };
    std::thread gpuWarmupThread;
    std::atomic<bool> gpuWarmupStop { false };
    std::vector<float> gpuInBuffers[2], gpuCondBuffers[2];
    int gpuUnderrunHits = 0;
    double gpuUnderrunWindow = 0.0, gpuGraceSeconds = 0.0;
    int gpuUnderrunPrev = 0;
    tarvo::GpuDiagSnapshot gpuDiagSnapshot;
    // Carries the underrun fallback to the message thread; made once, so the audio thread
    // neither allocates nor builds a callback when it falls back.
    tarvo::LatencyNotifier gpuFallbackNotifier { [this] { gpuFallbackOnMessageThread(); } };
    int gpuFallbackHits = 0; // hits that triggered the fallback, for its event

    // ---- keeping the GPU path in step with the parameters (src/models/PluginProcessor_GpuSync.cpp) ----
    /** The engines are what the parameters ask for: built for the model, pattern and order
        when the switch is on, none when it is off. */
    bool gpuPathMatchesParameters() const noexcept;
    /** After a change of the structural parameters (the listener's, a preset's, a factory
        preset's, a host's off the message thread): brings the GPU path in step, now on the
        message thread, else through a message. */
    void requestGpuSync (bool gpuSwitchChanged);
    /** Any thread but the audio thread: under gpuLifecycleLock, decides whether the engines
        match the parameters and, if not, makes the new ones off the callback lock, swaps
        under it and drops the old ones off it; with finishWarmup (state restore) also waits
        for the warm-up and activates, so the GPU latency is in effect on return. Tells the
        host the latency when it changed. */
    void syncGpuEngines (bool finishWarmup);
    std::atomic<bool> gpuSwitchChangePending { false };
    // Made once, like the latency notice, because the listener may run on the audio thread.
    tarvo::LatencyNotifier gpuSyncNotifier { [this] { syncGpuOnMessageThread(); } };

    /** Delays one stage's input while a GPU latency is reported, so a stage computed on the
        CPU lags as much as the engine would. The delay is kept in host samples: the ring
        length follows the order the render runs at, and the rings have room for 4x. */
    struct CpuFallbackDelay
    {
        int engineLatency = 0;      // oversampled samples at the order the engine was built for
        int hostLatency = 0;        // the same in host samples
        std::vector<float> ring[2];
        int pos[2] {};
        int lengthInUse = 0;
    };
    struct
    {
        CpuFallbackDelay tube, trans;
    } cpuFallbackDelays;

    /** Engines with what the audio path needs next to them, made off the callback lock and
        handed over by a swap under it. */
    struct GpuEngineSet
    {
        std::unique_ptr<tarvo::FiLMWaveNetMetal> tube, trans;
        int modelMode = -1, osOrder = -1, pattern = -1, latencyPending = 0;
        CpuFallbackDelay tubeDelay, transDelay;
        std::vector<float> inBuffers[2], condBuffers[2];
    };
    // Serialises every decision about the engines and every change of them (sync, prepare,
    // activation, fallback release) between the message thread and a host's threads, and
    // guards gpuRequested and the warm-up thread; the audio thread never takes it. Taken
    // before the callback lock, which guards only the swap.
    std::mutex gpuLifecycleLock;
    // ---- end GPU path ----

    // Threads of the instance
    std::vector<std::thread> updateThreads;

    // ---- diagnostics and update check (PluginProcessor_Diagnostics.cpp, _Update.cpp) ----
    int diagProviderId = 0;
    /** The request of this instance's update thread, kept so the destructor can cancel it. */
    std::shared_ptr<tarvo::update::Request> updateRequest;

    /** First prepare: counts the instance in with the logger and writes the header lines;
        every prepare: block deadline and "prepare" event. */
    void prepareDiagnostics (double sampleRate, int samplesPerBlock);
    /** Destructor: "teardown" event and counting out (the last instance stops the logger). */
    void teardownDiagnostics();
    /** Constructor: posts the once-a-day check to the message thread. */
    void postUpdateCheck();
    /** Message thread: once per process and day, starts the update thread. */
    void checkForUpdateAsync();
    /** Destructor, after the alive token turned false: cancels and joins the update thread. */
    void stopUpdateChecks();
    // ---- end diagnostics and update check ----

    // Oversampling, latency and host-rate state
    std::atomic<int> reportedLatency { 0 };
    int postedLatency = -1;
    // Reports an audio-thread latency change to the host from the message thread.
    tarvo::LatencyNotifier latencyNotifier { [this] { reportLatencyToHost(); } };
    int processChannels = 2;
    double oversamplerLatency = 0.0;
    int osOrder = 0;
    int effectiveModel[2] { -1, -1 };
    int64_t lastPlayPosition = -1;
    int maxBlockSize = 512;
    tarvo::RelaxedAtomic<double> osSampleRate { 44100.0 };
    tarvo::RelaxedAtomic<int> maxOsOrder { 2 };
    tarvo::RelaxedAtomic<int> rateClass { 2 };

    std::array<std::atomic<float>*, static_cast<size_t> (tarvo::CachedParam::count)> paramPointerCache {};

    bool resetRequest = false;
    std::atomic<bool> hostResetPending { false }; // reset() was called; the next callback acts on it

    //==============================================================================
    // ---- Signal chain frame: prepare, latency, block processing, render frame,
    // click-free switching, output section (PluginProcessor_Prepare.cpp, _Latency.cpp,
    // src/dsp/PluginProcessor_DSP.cpp, _Render.cpp, _Transition.cpp, _OutputSection.cpp) ----
    using OsSession = tarvo::OsSession;

    /** Host-rate latency of the oversampled path at one order, measured on a probe
        oversampler built like the real ones; writes the order's pad, FIR length and FIR. */
    static int computeOsSessionLatency (int order, int blockSize, int* padOut, int* firLengthOut,
                                        double* firCoeffsOut, int extraOsDelay);
    /** Moves the read positions of the six latency lines; contents stay. */
    void applyLatencyDelays (int samples);
    /** Message-thread latency rule: callers hold the callback lock; returns the total to
        report with setLatencySamples once the lock is released. */
    int refreshReportedLatencyLocked();

    /** Test seam: called inside the oversampled render, before its passes. */
    void setRenderObserverForTests (std::function<void()> fn) { renderObserver = std::move (fn); }

    std::array<OsSession, 3> osSessions {};
    tarvo::ActiveFir activeFir;
    int maxOsLatency = 0;
    int osLatencyPad = 0;
    int gpuLatency = 0;        // GPU latency in effect (host samples); 0 while the CPU runs the models
    int gpuLatencyPending = 0; // latency the last built GPU engines add once activated
    tarvo::PrecisionState<float> chainFloat;
    tarvo::PrecisionState<double> chainDouble;
    tarvo::RelaxedAtomic<double> hostSampleRate { 44100.0 }; // rate of the last prepare (a usable rate even if the host gave none)
    bool chainPrepared = false;

    // Filters (double precision, one per channel)
    juce::dsp::IIR::Filter<double> baseRateLpf[2], baseRateHpf[2], renderHpf[2];
    juce::dsp::IIR::Filter<double> shelfFilters[2][2]; // [low, high][channel]
    float lastLpfResonance = -1.0f;
    int lastLpfScaleIndex = -1;
    float lastHpfResonance = -1.0f;
    std::atomic<bool> lastHpfTight { false };
    static constexpr double lpfCornerTable[3] { 18975.78, 37951.57, 75903.14 };
    static double computeEffectiveLpfFc (float lpfScale, int rateClass, double sampleRate) noexcept;

    // Smoothers
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoother { 1.0 };
    struct StageSmoothers
    {
        juce::SmoothedValue<float> tubeAmountSmoother, transAmountSmoother, expansionSmoother,
            hysteresisSmoother, outputGainSmoother;
    } stageSmoothers;
    std::array<juce::SmoothedValue<double>, 6> clipSmoothers; // drive, gainPos, gainNeg, ceilNeg, kneePos, kneeNeg
    juce::SmoothedValue<float> mixSmoother, outputGainHostSmoother;
    // Per chunk: the smoothed output gain and the gain the ceiling clamp scales with; the
    // history holds the smoothed gain over the largest latency (all sized by prepareToPlay).
    std::vector<float> outputGainRamp, ceilingGainRamp, outputGainHistory;
    int outputGainHistoryPos = 0;

    // Click-free switching
    std::uint32_t blockSignature = 0xFFFFFFFFu;
    int muteBlocksRemaining = 0;
    bool fadeOutPending = false;
    bool dryDuringMute = false;
    float lastOutputSample[2] {};
    bool modelFault = false;
    bool bypassState = false;
    bool hostBypassed = false; // this block came through processBlockBypassed (audio thread)
    // The sample-timed side of the transitions: the ramp in progress, the samples the rest
    // must still last before a fade-in may start (until what it fades to has come through
    // the latency), and the shortest ramp (about 1.3 ms; set by prepareToPlay).
    tarvo::TransitionFade transitionFade;
    int transitionHoldSamples = 0;
    int transitionFadeSamples = 64;
    /** Samples after a change in the chain until the output carries its result: the
        latency plus the settling of the oversampling filters it passes, and with
        controlRamps the 5 ms over which the render's smoothers take a changed control. */
    int transitionSettleSamples (bool controlRamps) const noexcept;

    // Render state groups (per channel; tube L, tube R, transformer L, transformer R)
    float adaaPrevInput[4] {};
    double stageFirHistory[4][63] {};
    double stageAlignDelay[4][32] {};
    double clipPrevX[2] {};
    double clipFirHistory[2][63] {};
    double clipOutPrevX[2] {};
    double clipOutFirHistory[2][63] {};
    double clipBypassLine[2][32] {};
    double padDelayLine[2][7] {};
    float tubeModelPeak = 0.0f, transModelPeak = 0.0f;
    bool tubeSignalPresent = true, transSignalPresent = true, hystSignalPresent = false;

    // Output section and meters (meters are read and reset by the editor)
    std::uint32_t deltaStageMask = 0xFFFFFFFFu;
    float deltaFadeGain = 1.0f;
    FluctuationProcessor fluctuation;
    bool fluctuationRan = false;
    double meterCoeff = 0.0;
    double meterMeanSquare[4] {};
    std::atomic<float> inputMeterRms[2] {}, outputMeterRms[2] {}, inputMeterPeak[2] {},
        outputMeterPeak[2] {}, clipMeter[2] {};
    // ---- end signal chain frame ----

    //==============================================================================
    // ---- Stages: the per-sample units the render calls (src/dsp/PluginProcessor_Stages.cpp) ----
    /** Prepare-time set-up of the stage units: hysteresis, shelves' flat designs, the
        loudness weighting and measurements, the models' warm-up and FiLM buffers. */
    void prepareStages (double sampleRate, int samplesPerBlock);
    /** The oversampled rate changed (order switch): hysteresis and shelf redesigns. */
    void stagesRateChanged();
    /** Recurrent and FiLM state of every model back to rest (bypass release, order switch). */
    void resetModelStates();
    /** Recurrent state of every LSTM back to rest (after a non-finite model output). */
    void resetLstmStates();
    /** Processing model m starts: the LSTM families it runs take their settled states at
        the knobs, its FiLM blocks start from rest; families it does not run are left
        alone. Copies states made off the audio thread; with exactOnly (offline) a state
        settled at another knob is never used: the family is settled here instead, so a
        bounce never depends on when the helper thread last ran. */
    void warmUpModelsFor (int m, float kt, float kx, bool exactOnly) noexcept;
    /** A transport jump or a host reset: the processed path's filter and hysteresis
        memories back to rest, so what played before cannot colour what plays next. */
    void resetStageHistory() noexcept;
    /** Per-block set-up: make-up gains, hysteresis filters, shelf designs. */
    void beginStageBlock (tarvo::StageBlockContext& ctx);
    /** The six clipper arguments for the current controls. */
    void clipperTargets (const tarvo::StageBlockContext& ctx, double targets[6]);
    template <typename T> void tubePrepass (T* const* ch, tarvo::StageBlockContext& ctx);
    template <typename T> void tubePass (T* const* ch, tarvo::StageBlockContext& ctx);
    template <typename T> void preTransformerShelves (T* const* ch, const tarvo::StageBlockContext& ctx);
    template <typename T> void transformerPrepass (T* const* ch, tarvo::StageBlockContext& ctx);
    void beginTransformerPass (tarvo::StageBlockContext& ctx);
    /** Per sample and channel c at sample index i, with the transformer amount a. */
    template <typename T> T transformerStage (T x, int c, int i, float a, tarvo::StageBlockContext& ctx);
    template <typename T> T hysteresisStage (T x, int c, float amount, tarvo::StageBlockContext& ctx);
    template <typename T> T postTransformerShelves (T x, int c, const tarvo::StageBlockContext& ctx);
    /** One clipper slot; outputSlot selects the "OUT > CLIP" memory. */
    template <typename T> T clipperSlot (T x, int c, bool outputSlot, const double args[6], tarvo::StageBlockContext& ctx);
    void endTransformerPass (tarvo::StageBlockContext& ctx);
    /** Input calibration and loudness matching hooks of the block processing. */
    void measurementsBeginChunk();
    template <typename T> void measureInput (const T* const* ch, int numChannels, int n);
    template <typename T> void measureOutput (const T* const* ch, int numChannels, int n);
    // Stage units' own state and helpers (src/dsp/PluginProcessor_Stages.cpp,
    // src/dsp/PluginProcessor_Calibration.cpp).
    HysteresisProcessor hysteresis;
    float hysteresisGate[2] {};      // crossfade into the hysteresis result, per channel
    InputCalibration inputCalibration;
    LoudnessMatch loudnessMatcher;   // the editor shows getResultDb() while getState() is done
    float lowShelfLastGain = -999.0f, highShelfLastGain = -999.0f;
    BlendedCurve tubeBlendedCurve, transBlendedCurve;
    float tubeBlendedGain = -1.0f, transBlendedGain = -1.0f;
    bool transBlendedPattern = false;
    float transInputPeak = 0.0f;     // largest |x| entering the transformer stage this block
    float transClampBound = 0.003f;  // limit of the transformer LSTM output this block
    float clipReductionBlock[2] {};
    // FiLM scratch per family and stage (left, right): block output, input pairs, model output.
    std::vector<float> filmTubeTmp[2], filmTubePairs[2], filmTubeOut[2];
    std::vector<float> filmTransTmp[2], filmTransPairs[2], filmTransOut[2];
    std::vector<float> filmPlusTubeTmp[2], filmPlusTubePairs[2], filmPlusTubeOut[2];
    std::vector<float> filmPlusTransTmp[2], filmPlusTransPairs[2], filmPlusTransOut[2];
    std::vector<float> filmMinusTubeTmp[2], filmMinusTubePairs[2], filmMinusTubeOut[2];
    std::vector<float> filmMinusTransTmp[2], filmMinusTransPairs[2], filmMinusTransOut[2];

    /** What one model stage runs this block: curve, FiLM output or an LSTM pair. */
    struct ModelStagePath
    {
        enum Kind { standard, film, lstm };
        Kind kind = standard;
        float norm = 1.0f, invNorm = 1.0f;
        bool residual = false;
        float makeUp = 1.0f;
        const std::vector<float>* filmOut = nullptr; // [2]
        std::unique_ptr<LstmModel32>* lstm32 = nullptr;
        std::unique_ptr<LstmModel64>* lstm64 = nullptr;
        std::unique_ptr<LstmModel96>* lstm96 = nullptr;
        float peak = 0.0f;
        // Set by stepBoth for the current sample: both channels' outputs, which the
        // per-channel code takes instead of stepping again.
        float pairOutput[2] {};
        bool pairStepped = false;

        float step (int channel, float u, float knob) noexcept;
        /** Both channels' steps at once (one pass over their shared weights). */
        void stepBoth (float u0, float u1, float knob) noexcept;
        /** This sample's output of a channel: the stored pair output, or a step. */
        float output (int channel, float u, float knob) noexcept
        {
            return pairStepped ? pairOutput[channel] : step (channel, u, knob);
        }
        void resetChannel (int channel) noexcept;
    };
    ModelStagePath tubeStagePath, transStagePath;

    void lstmWarmup32 (float tubeKnob, float transKnob) noexcept;
    void lstmWarmup64_96 (float tubeKnob, float transKnob) noexcept;
    void resetFilmBlocks() noexcept;
    void chooseStagePath (ModelStagePath& path, bool tube, const tarvo::StageBlockContext& ctx) noexcept;
    float expansionTerm (float z) const noexcept;
    template <typename Block, typename T>
    void filmStagePrepass (std::unique_ptr<Block> (&blocks)[2], std::vector<float> (&tmp)[2],
                           std::vector<float> (&pairs)[2], std::vector<float> (&out)[2],
                           const Eigen::RowVectorXf& denseW, float denseB, float norm, float cond,
                           T* const* ch, int numChannels, int n);
    void postCalibrationOutcome (InputCalibration::Outcome outcome);
    void postLoudnessOutcome (LoudnessMatch::Outcome outcome);
    // ---- end stages ----

    //==============================================================================
    // ---- FiLM worker (src/processor/PluginProcessor_Worker.cpp, FilmWorker.h) ----
    /** Runs the right channel of a stereo FiLM prepass while the audio thread runs the left. */
    tarvo::FilmWorker filmWorker;
    /** First prepare: starts the worker (no-op when it runs; without a thread the prepasses
        run inline). */
    void startFilmWorker() noexcept;
    /** Destructor: ends and joins the worker. */
    void stopFilmWorker() noexcept;
    /** Audio thread: hands one job record over; allocation-free. */
    void filmParallelRun (const tarvo::FilmJob& job) noexcept;
    /** Audio thread: waits for the job and logs the wait ("filmWait") while logging is on. */
    void filmParallelWait() noexcept;
    // ---- end FiLM worker ----

private:
    template <typename SampleType>
    void processBlockFrame (juce::AudioBuffer<SampleType>& buffer, juce::MidiBuffer& midi);

    template <typename SampleType>
    void processInternal (juce::AudioBuffer<SampleType>& buffer, juce::MidiBuffer& midi);

    std::function<void (int, int)> chunkObserver;

    // ---- signal chain frame (private) ----
    std::function<void()> renderObserver;
    template <typename T> tarvo::PrecisionState<T>& precisionState() noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return chainFloat;
        else
            return chainDouble;
    }
    float param (tarvo::CachedParam p) const noexcept;
    template <typename T> void renderOversampledBlock (juce::dsp::AudioBlock<T>& block, T outputGain, T tubeAmount, T transAmount);
    void switchOversampling (int newOrder);
    template <typename T> void rampToSilence (juce::AudioBuffer<T>& buffer, int numChannels);
    void resetRenderStateGroups (bool includingPad) noexcept;
    void resetClipperState() noexcept;
    void resetAfterStructuralChange (bool orderSwitch);
    void designHighPass (double sampleRate, juce::dsp::IIR::Filter<double>* filters, bool tight, float resonance);
    void designLowPass (float lpfResonance, float lpfScale);
    void selectActiveFir (int order);
    void postLatencyUpdate();
    void reportLatencyToHost();
    std::uint32_t computeBlockSignature() const noexcept;
    template <typename T> void applyTransition (juce::AudioBuffer<T>& buffer, int numChannels, bool deltaOn);
    /** A fade-out, at least four chunks of silence and a fade-in, which waits until
        holdSamples have passed. */
    void startTransition (int holdSamples) noexcept;
    void fillOutputGainRamps (int numSamples) noexcept;
    template <typename T> void applyOutputSection (juce::AudioBuffer<T>& buffer, int numChannels, float mix, bool needDry);
    template <typename T> void updateMeters (const juce::AudioBuffer<T>& buffer, int numChannels, bool output);
    // ---- end signal chain frame (private) ----

    // ---- GPU path (private) ----
    GpuEngineSet makeGpuEngines (int hostBlockSize);
    /** Swaps the set in (the old engines leave in it) and switches the path off until the
        activation. Callers hold the callback lock. */
    void installGpuEngines (GpuEngineSet& set) noexcept;
    void disposeGpuEngines (GpuEngineSet& set);
    void stopGpuWarmup();
    std::function<void (bool)> gpuEngineWorkObserver;
    void startGpuWarmup();
    void gpuWarmupBody (std::uint32_t generation);
    void gpuActivation (std::uint32_t generation);
    void gpuFallbackRelease();
    void gpuFallbackOnMessageThread();
    void syncGpuOnMessageThread();
    /** Swaps the set in under the callback lock with the latency rule; returns the latency
        to report. Callers hold gpuLifecycleLock. */
    int swapGpuEngines (GpuEngineSet& set);
    /** Activates engines of this generation when they are warm and not active yet; returns
        the latency to report, or -1 when nothing changed. Callers hold gpuLifecycleLock. */
    int activateGpuLocked (std::uint32_t generation);
    /** Waits for a running warm-up and activates its engines at once (prepare, state
        restore); returns as activateGpuLocked. Callers hold gpuLifecycleLock. */
    int finishGpuWarmupLocked();
    /** Hides the jump of a GPU latency change behind a fade-out, enough silence for the
        delayed paths to refill, and a fade-in. Callers hold the callback lock. */
    void startGpuLatencyTransition (int latencyChange) noexcept;
    /** The render's FiLM stage: offered to the GPU, delayed while a GPU latency is
        reported, and computed on the CPU when the GPU did not deliver. */
    template <typename T> void runFilmStage (bool tube, T* const* ch, tarvo::StageBlockContext& ctx);
    template <typename T> void delayStageInput (CpuFallbackDelay& d, T* const* ch, int numChannels, int n) noexcept;
    // ---- end GPU path (private) ----

    /** Destructor, first: no callback of this instance runs on the message thread when it
        returns, and the parameter tree's timer is stopped. */
    void quiesceMessageThread();

    // Session state, presets and bypass linking
    float rawValue (const char* parameterID) const;
    void setBypassOn (const char* bypassID, bool on);
    void renotifyHostLater (const char* parameterID);
    /** setStateInformation's part under the state lock; false when the blob is not ours. */
    bool restoreStateBlob (const void* data, int sizeInBytes);
    void applyStartupPresets();
    juce::ValueTree presetTreeFromXml (const juce::XmlElement& xml) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelProcessor)
};
