/*
 * Steps private model copies until their recurrent states settle at a knob value, then hands those
 * states to the audio thread without ever locking it. Writers gather results in one working set
 * under a mutex and copy it whole into a slot that is swapped with the middle one; the reader
 * swaps the middle slot with its own. A helper thread polls two parameters and triggers this work
 * once either rests. Sources have to be set before settling yields new states, and replacing them
 * marks the working states as outdated.
 */
#include "models/LstmWarmStates.h"

#include "models/LstmWarmup.h"

#include <cstring>
#include <initializer_list>

namespace tarvo
{
namespace
{
// A null source also drops an older copy, so a family that is gone is not stepped on with its
// previous weights.
template <typename Model>
void copySource (std::unique_ptr<Model>& scratch, const Model* source)
{
    if (source != nullptr)
        scratch = std::make_unique<Model> (*source);
    else
        scratch.reset();
}

/** Settles one stage's copy at the knob and keeps its state; a missing family keeps none. */
template <typename Model, typename State>
void settle (const std::unique_ptr<Model>& model, float knob, State& out) noexcept
{
    if (model == nullptr)
        return;
    model->warmUp (knob, lstmWarmupSteps);
    out = model->getState();
}

template <typename Model, typename State>
void take (const Model* model, State& out) noexcept
{
    if (model != nullptr)
        out = model->getState();
}

// A parameter at 35 gives a knob of 0.35, and a null pointer reads as knob 0.
float knobOf (const std::atomic<float>* plain) noexcept
{
    return plain != nullptr ? plain->load (std::memory_order_acquire) * 0.01f : 0.0f;
}
} // namespace

std::uint32_t LstmWarmStates::knobBits (float knob) noexcept
{
    std::uint32_t b = 0;
    std::memcpy (&b, &knob, sizeof (b));
    return b;
}

// Both transformer patterns share one flag and one knob, so transA and transB give the same
// answer.
bool LstmWarmStates::Set::settledAt (Stage s, float knob) const noexcept
{
    return s == tube ? (tubeValid && tubeKnobBits == knobBits (knob)) : (transValid && transKnobBits == knobBits (knob));
}

void LstmWarmStates::setSources (const Sources& sources)
{
    const std::lock_guard<std::mutex> lock (writerLock);
    for (int s = 0; s < numStages; ++s)
    {
        copySource (scratch32[s], sources.m32[s]);
        copySource (scratch64[s], sources.m64[s]);
        copySource (scratch96[s], sources.m96[s]);
    }
    // States of other weights would no longer match.
    working.tubeValid = working.transValid = false;
}

void LstmWarmStates::publishSettled (const Sources& models, float tubeKnob, float transKnob)
{
    const std::lock_guard<std::mutex> lock (writerLock);
    for (int s = 0; s < numStages; ++s)
    {
        take (models.m32[s], working.s32[s]);
        take (models.m64[s], working.s64[s]);
        take (models.m96[s], working.s96[s]);
    }
    // With flags and knobs recorded, a later computeAndPublish at the same knobs finds nothing to
    // do.
    working.tubeValid = working.transValid = true;
    working.tubeKnobBits = knobBits (tubeKnob);
    working.transKnobBits = knobBits (transKnob);
    publishLocked (working);
}

void LstmWarmStates::computeAndPublish (float tubeKnob, float transKnob)
{
    computeAndPublish (true, tubeKnob, true, transKnob);
}

void LstmWarmStates::computeAndPublish (bool doTube, float tubeKnob, bool doTrans, float transKnob)
{
    const std::lock_guard<std::mutex> lock (writerLock);
    auto settleStages = [this] (std::initializer_list<Stage> stages, float knob, bool& valid, std::uint32_t& bits)
    {
        for (auto s : stages)
        {
            settle (scratch32[s], knob, working.s32[s]);
            settle (scratch64[s], knob, working.s64[s]);
            settle (scratch96[s], knob, working.s96[s]);
        }
        valid = true;
        bits = knobBits (knob);
    };
    // The groups are tested separately: with the tube settled at 0.3 and the transformer moved
    // from 0.5 to 0.6, only transA and transB are stepped, yet the whole working set is published.
    bool changed = false;
    if (doTube && ! working.settledAt (tube, tubeKnob))
    {
        settleStages ({ tube }, tubeKnob, working.tubeValid, working.tubeKnobBits);
        changed = true;
    }
    if (doTrans && ! working.settledAt (transA, transKnob))
    {
        settleStages ({ transA, transB }, transKnob, working.transValid, working.transKnobBits);
        changed = true;
    }
    if (changed)
        publishLocked (working);
}

// The caller holds writerLock, which guards back. The whole set is copied because the back slot
// may hold an older publication.
void LstmWarmStates::publishLocked (const Set& s) noexcept
{
    slots[back] = s;
    // From back 0 and middle 1 the exchange stores 4 and returns 1, so back becomes 1. If the
    // reader has not taken that slot, the next publication stores 5, gets 4 and masks it to slot 0
    // again.
    back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & 3;
}

const LstmWarmStates::Set& LstmWarmStates::acquire() noexcept
{
    // The relaxed load only tells whether a swap is worthwhile; the exchange does the
    // synchronising. It returns the old front without the fresh bit, so later calls keep this slot
    // until something new is published.
    if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
        front = middle.exchange (front, std::memory_order_acq_rel) & 3;
    return slots[front];
}

void LstmWarmStates::startWatching (const std::atomic<float>* tubeDrive, const std::atomic<float>* transTolerance)
{
    if (helper.joinable())
        return;
    // Both may be left over from an earlier stop: a set flag would end the new thread at once, a
    // pending signal would cut its first wait short.
    exitHelper.store (false);
    wake.reset();
    helper = std::thread ([this, tubeDrive, transTolerance] { helperLoop (tubeDrive, transTolerance); });
}

void LstmWarmStates::stop() noexcept
{
    if (! helper.joinable())
        return;
    // The flag goes first, so the loop woken by the signal finds it set and leaves.
    exitHelper.store (true);
    wake.signal();
    helper.join();
    helper = {};
}

void LstmWarmStates::helperLoop (const std::atomic<float>* tubeDrive, const std::atomic<float>* transTolerance) noexcept
{
    juce::Thread::setCurrentThreadName ("Tarvo lstm warm");

    // A knob is settled for once it reads the same on two polls in a row: a knob that is
    // being moved costs nothing, and the one that stays is ready a poll after it stopped.
    std::uint32_t lastTube = knobBits (knobOf (tubeDrive)), lastTrans = knobBits (knobOf (transTolerance));
    while (! exitHelper.load())
    {
        wake.wait (pollMs);
        if (exitHelper.load())
            return;

        const float kt = knobOf (tubeDrive), kx = knobOf (transTolerance);
        const bool tubeResting = knobBits (kt) == lastTube, transResting = knobBits (kx) == lastTrans;
        lastTube = knobBits (kt);
        lastTrans = knobBits (kx);
        if (! tubeResting && ! transResting)
            continue;

        try
        {
            // A resting knob gets here at every poll; settledAt then ends the call before any
            // stepping.
            computeAndPublish (tubeResting, kt, transResting, kx);
        }
        catch (...)
        {
            // Only the mutex can throw; the states then wait for the next poll.
        }
    }
}
} // namespace tarvo
