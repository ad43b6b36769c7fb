#include "StateCycles.h"

#include "EditorWindow.h"
#include "PluginHost.h"
#include "X11Grab.h"

#include <atomic>
#include <cmath>
#include <thread>

// JUCE's own message dispatch (juce_events); the renderer is built without modal loops, so
// MessageManager::runDispatchLoopUntil is not there to run the editor's timers for a while.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tarvo::render
{
namespace
{
/** The host's audio thread: blocks of a quiet sine under the instance's callback lock. */
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& p, int blockSize) : instance (p), block (blockSize) {}
    ~AudioThread() { stop(); }

    void start()
    {
        running.store (true);
        worker = std::thread ([this] { loop(); });
    }

    void stop()
    {
        running.store (false);
        if (worker.joinable())
            worker.join();
    }

    bool sawNonFinite() const { return nonFinite.load(); }
    long blocks() const { return processed.load(); }

private:
    void loop()
    {
        const int channels = std::max (1, std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()));
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        while (running.load())
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.25f * (float) std::sin (0.05 * (double) (phase + i)));
            phase += block;
            {
                const juce::ScopedLock lock (instance.getCallbackLock());
                midi.clear();
                instance.processBlock (buffer, midi);
            }
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite.store (true);
            ++processed;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    juce::AudioPluginInstance& instance;
    const int block;
    long phase = 0;
    std::thread worker;
    std::atomic<bool> running { false }, nonFinite { false };
    std::atomic<long> processed { 0 };
};

std::vector<float> parameterValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> v;
    for (auto* p : instance.getParameters())
        v.push_back (p->getValue());
    return v;
}

void runSilence (juce::AudioPluginInstance& instance, int blockSize, int blocks)
{
    juce::AudioBuffer<float> silence (std::max (1, std::max (instance.getTotalNumInputChannels(),
                                                             instance.getTotalNumOutputChannels())),
                                      blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        silence.clear();
        midi.clear();
        instance.processBlock (silence, midi);
    }
}
} // namespace

SavedState captureState (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    // LV2 exchanges parameter values with the plug-in only while it runs: one block takes
    // the host's values in, the next brings the plug-in's back.
    prepareKeepingValues (instance, sampleRate, blockSize);
    runSilence (instance, blockSize, 2);
    SavedState s;
    instance.getStateInformation (s.data);
    s.values = parameterValues (instance);
    instance.releaseResources();
    return s;
}

bool runStateCycles (juce::AudioPluginInstance& instance, const SavedState& stateA, const SavedState& stateB,
                     const std::vector<juce::AudioProcessorParameter*>& automated, double sampleRate, int blockSize,
                     int cycles, bool withEditor, juce::String& error)
{
    instance.setNonRealtime (false);
    prepareKeepingValues (instance, sampleRate, blockSize);

    // The window, when asked for, stays open over every restore and prepare; the message
    // loop runs in the pauses, so the editor's timers read the plug-in while it processes.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (withEditor)
    {
        editor = openEditorWindow (instance, error);
        if (editor == nullptr)
            return false;
    }
    auto pause = [&editor] (int ms)
    {
        if (editor == nullptr)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            return;
        }
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    AudioThread audio (instance, blockSize);
    audio.start();
    for (int k = 0; k < cycles; ++k)
    {
        // Automation reaches the plug-in with the next blocks, while the restore comes in.
        for (size_t i = 0; i < automated.size(); ++i)
            automated[i]->setValueNotifyingHost ((float) ((k * 37 + (int) i * 53) % 101) / 100.0f);
        pause (1 + k % 3);

        // The last restore is B's.
        const auto& state = ((cycles - 1 - k) % 2 == 0) ? stateB.data : stateA.data;
        instance.setStateInformation (state.getData(), (int) state.getSize());
        pause (3 + (k * 7) % 11);

        if (k % 8 == 7 && k + 1 < cycles)
        {
            // Hosts never prepare while they process.
            audio.stop();
            prepareKeepingValues (instance, sampleRate, blockSize);
            audio.start();
        }
    }
    // Automation still on its way may land after the last restore; once it is through, B
    // goes in once more and the plug-in gets a few blocks to report its values back.
    auto waitForBlocks = [&audio, &pause] (long count)
    {
        const long target = audio.blocks() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (audio.blocks() < target && std::chrono::steady_clock::now() < deadline)
            pause (1);
    };
    waitForBlocks (3);
    instance.setStateInformation (stateB.data.getData(), (int) stateB.data.getSize());
    waitForBlocks (3);
    audio.stop();

    if (editor != nullptr)
    {
        editor->setVisible (false);
        editor->removeFromDesktop();
        editor.reset();
    }

    if (audio.sawNonFinite())
    {
        error = "the plug-in produced a non-finite sample while states were restored";
        return false;
    }
    if (audio.blocks() < cycles)
    {
        error = "the audio thread ran only " + juce::String (audio.blocks()) + " blocks";
        return false;
    }

    // B's values must be in force, and the host must have heard of them.
    const auto after = parameterValues (instance);
    for (size_t i = 0; i < after.size() && i < stateB.values.size(); ++i)
        if (std::abs (after[i] - stateB.values[i]) > 1.0e-6f)
        {
            error = "after the restores parameter " + instance.getParameters()[(int) i]->getName (64) + " is "
                    + juce::String (after[i]) + ", the restored state holds " + juce::String (stateB.values[i]);
            return false;
        }
    instance.releaseResources();
    return true;
}
} // namespace tarvo::render
