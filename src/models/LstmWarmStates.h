#pragma once

#include "models/LstmModel.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvo
{
/** Settled recurrent states of the nine LSTM weight sets (32, 64 and 96 units; tube,
    transformer pattern A and pattern B) at given stage knobs.

    Settling a model takes 512 steps on silence, for every model of a family: far too much
    for the audio callback in which a processing model starts. The states depend only on
    the weights and the knob, so they are computed here, at prepare and on a helper thread
    whenever a knob has come to rest, and the audio thread merely copies them in.

    Publication is a triple buffer: the writer (the helper thread, or prepare while it holds
    the writer lock) fills a back slot and swaps it into the middle; the audio thread swaps
    the newest middle slot to its front. Neither side ever waits for the other. */
class LstmWarmStates
{
public:
    enum Stage { tube = 0, transA = 1, transB = 2, numStages = 3 };

    /** Models whose weights the states are computed from, one per stage and size; null
        where the family did not load. Left and right models share their weights, so the
        left ones serve both. */
    struct Sources
    {
        const LstmModel32* m32[numStages] {};
        const LstmModel64* m64[numStages] {};
        const LstmModel96* m96[numStages] {};
    };

    struct Set
    {
        // Knobs the tube and the transformer states were settled at, as bit patterns, so a
        // knob read back compares exactly (a NaN knob too); valid only when the flag is set.
        bool tubeValid = false, transValid = false;
        std::uint32_t tubeKnobBits = 0, transKnobBits = 0;
        LstmModel32::State s32[numStages];
        LstmModel64::State s64[numStages];
        LstmModel96::State s96[numStages];

        /** True when the stage's states were settled at exactly this knob. */
        bool settledAt (Stage s, float knob) const noexcept;
        /** True when the stage has states at all (possibly at another knob). */
        bool hasStates (Stage s) const noexcept { return s == tube ? tubeValid : transValid; }
    };

    static std::uint32_t knobBits (float knob) noexcept;

    LstmWarmStates() = default;
    ~LstmWarmStates() { stop(); }

    LstmWarmStates (const LstmWarmStates&) = delete;
    LstmWarmStates& operator= (const LstmWarmStates&) = delete;

    /** Makes private copies of the source models for the helper thread to step (their
        weights are fixed after loading). Allocates; never concurrent with the helper. */
    void setSources (const Sources& sources);

    /** Publishes the states of models that were just settled at these knobs (prepare,
        after the full warm-up): no steps needed. Not on the audio thread. */
    void publishSettled (const Sources& settledModels, float tubeKnob, float transKnob);

    /** Settles the private copies at the knobs (only the stages whose knob changed since
        the last publication) and publishes. Not on the audio thread. */
    void computeAndPublish (float tubeKnob, float transKnob);

    /** Starts the helper thread (no-op when it runs). It reads the two plain parameter
        values (0..100) every pollMs and settles the states once a changed knob has held
        still for one poll, so continuous automation costs nothing until it stops. */
    void startWatching (const std::atomic<float>* tubeDrive, const std::atomic<float>* transTolerance);

    /** Ends and joins the helper thread. */
    void stop() noexcept;

    bool isWatching() const noexcept { return helper.joinable(); }

    /** Audio thread: the newest published set (the same one again when nothing new came). */
    const Set& acquire() noexcept;

    static constexpr int pollMs = 50;

private:
    void computeAndPublish (bool doTube, float tubeKnob, bool doTrans, float transKnob);
    void publishLocked (const Set& s) noexcept;
    void helperLoop (const std::atomic<float>* tubeDrive, const std::atomic<float>* transTolerance) noexcept;

    std::unique_ptr<LstmModel32> scratch32[numStages];
    std::unique_ptr<LstmModel64> scratch64[numStages];
    std::unique_ptr<LstmModel96> scratch96[numStages];

    std::mutex writerLock;  // one writer at a time: the helper or prepare
    Set working;            // the writer's newest states, copied into the back slot to publish
    Set slots[3];
    int back = 0;           // writer's slot
    int front = 2;          // audio thread's slot
    static constexpr int freshBit = 4;
    std::atomic<int> middle { 1 };

    std::thread helper;
    juce::WaitableEvent wake;
    std::atomic<bool> exitHelper { false };
};
} // namespace tarvo
