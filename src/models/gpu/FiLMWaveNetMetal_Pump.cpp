// The engine's asynchronous half: the FIFO pump of the audio thread, collection of
// finished batches, and the drain that settles the counters.
#include "FiLMWaveNetMetal.h"
#include "FiLMWaveNetMetalTiming.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace tarvo
{
using namespace gpuengine;

// Drains under the old asyncFrames first, because the FIFOs are resized and the counters rewritten
// below; a batch still in flight would otherwise be collected into the new layout. Input still
// waiting in the FIFO is discarded.
void FiLMWaveNetMetal::setAsyncFrames (int a)
{
    if (! ready)
        return;

    drainInFlight();
    asyncFrames = std::clamp (a, 0, maxFrames);

    const auto now = shared->completed.load (std::memory_order_acquire);
    if (asyncFrames > 0)
    {
        // With maxFrames 512 and a batch of 128 this gives 1024 + 512 = 1536 frames, and the
        // output starts with 256 of them filled. Sizing everything here lets pumpAsync get by with
        // copies alone.
        const auto fifoFrames = (std::size_t) maxFrames * 2 + (std::size_t) asyncFrames * 4;
        for (int ch = 0; ch < 2; ++ch)
        {
            inFifo[ch].assign (fifoFrames, 0.0f);
            condFifo[ch].assign (fifoFrames, 0.0f);
            outFifo[ch].assign (fifoFrames, 0.0f);
        }
        inCapacity = (int) fifoFrames;
        inFill = 0;
        outFill = 2 * asyncFrames;
        outDebt = 0;
        outPad = 0;
        underruns = 0;
        lastSubmitFrames = 0;
        // The first batch of the new stream primes the histories, so no earlier audio carries over
        // into it.
        resetPending.store (true, std::memory_order_release);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            inFifo[ch].clear();
            condFifo[ch].clear();
            outFifo[ch].clear();
        }
        inFill = outFill = outDebt = outPad = 0;
    }
    // The completed count keeps running across mode changes, so both counters rejoin it rather
    // than return to 0. Equal values mean that no batch is in flight.
    submitted.store (now, std::memory_order_release);
    collected.store (now, std::memory_order_release);
}

// Appends owed silence only while no batch is in flight: the dropped input came after that batch's
// input, so the silence must follow its results. What does not fit stays in outPad for a later
// call.
void FiLMWaveNetMetal::insertPad() noexcept
{
    if (outPad < 1 || submitted.load (std::memory_order_acquire) != collected.load (std::memory_order_acquire))
        return;
    const int room = (int) outFifo[0].size() - outFill;
    const int k = std::min (outPad, std::max (room, 0));
    for (auto& f : outFifo)
        if (! f.empty())
            std::fill_n (f.begin() + outFill, k, 0.0f);
    outFill += k;
    outPad -= k;
}

// Moves a finished batch from the staging to the end of the output FIFO without waiting, then lets
// insertPad catch up.
void FiLMWaveNetMetal::collectCompleted (int nCh) noexcept
{
    const auto capacity = (int) outFifo[0].size();
    for (;;)
    {
        if (shared->failed.load (std::memory_order_acquire))
            break;
        const auto done = shared->completed.load (std::memory_order_acquire);
        const auto have = collected.load (std::memory_order_relaxed);
        // The signed difference keeps this right when the counters wrap: with have at 0xFFFFFFFF
        // and done at 0 it is -1, so the batch still counts as new.
        if (reached (have, done))
        {
            if (have != submitted.load (std::memory_order_relaxed))
                pollInFlight();
            break;
        }
        const int f = lastSubmitFrames;
        // A batch that does not fit stays uncollected. That keeps submitted ahead of collected,
        // which blocks the next submission, so outHost is not overwritten before it has been
        // copied.
        if (f < 1 || outFill + f > capacity)
            break;
        for (int ch = 0; ch < std::min (nCh, 2); ++ch)
            std::memcpy (outFifo[ch].data() + outFill, shared->outHost.data() + (std::size_t) ch * (std::size_t) f,
                         sizeof (float) * (std::size_t) f);
        outFill += f;
        collected.store (have + 1, std::memory_order_release);
    }
    insertPad();
}

// Queues the block, submits at most one batch, settles frame debts, then takes n frames from the
// output FIFO. With blocks and batches of 64 the FIFO starts at 128 frames: the first two calls
// deliver silence and the third the first batch, provided each batch finishes by the next call.
bool FiLMWaveNetMetal::pumpAsync (const float* const* in, float* const* out, const float* const* cond,
                                  int nCh, int n) noexcept
{
    const auto t0 = Clock::now();
    const bool logging = loggerEnabled();
    const int A = asyncFrames;
    const int capacity = std::min (inCapacity, (int) inFifo[0].size());

    // Input overflow: the waiting input is dropped. Its output frames are owed to the
    // stream as silence (first set against frames already owed the other way), so the
    // delay stays 2*A frames.
    if (inFill + n > capacity)
    {
        const int dropped = inFill;
        inFill = 0;
        ++underruns;
        // With 300 frames dropped and a debt of 100, the debt falls to 0 and outPad grows by 200.
        const int cancel = std::min (dropped, outDebt);
        outDebt -= cancel;
        outPad += dropped - cancel;
        insertPad();
    }

    for (int ch = 0; ch < nCh; ++ch)
    {
        std::memcpy (inFifo[ch].data() + inFill, in[ch], sizeof (float) * (std::size_t) n);
        std::memcpy (condFifo[ch].data() + inFill, cond[ch], sizeof (float) * (std::size_t) n);
    }
    inFill += n;

    // Collecting before the submission test frees the single batch slot, so a batch that finished
    // since the last call does not hold back the next one.
    collectCompleted (nCh);

    // One batch in flight at most: the staging and device buffers are never shared
    // between two runs.
    if (inFill >= A && submitted.load (std::memory_order_acquire) == collected.load (std::memory_order_acquire)
        && ! shared->failed.load (std::memory_order_acquire))
    {
        for (int ch = 0; ch < nCh; ++ch)
        {
            std::memcpy (shared->inHost.data() + (std::size_t) ch * (std::size_t) A, inFifo[ch].data(), sizeof (float) * (std::size_t) A);
            std::memcpy (shared->condHost.data() + (std::size_t) ch * (std::size_t) A, condFifo[ch].data(), sizeof (float) * (std::size_t) A);
        }
        // Taking the flag and clearing it in one step makes just one batch prime, while a request
        // that arrives later is kept for the next.
        const bool prime = resetPending.exchange (false, std::memory_order_acq_rel);
        if (enqueueRun (nCh, A, prime ? RunKind::primeThenNormal : RunKind::normal, true))
        {
            lastSubmitFrames = A;
            submitted.fetch_add (1, std::memory_order_release);
            if (logging && loggerEnabled())
                pushRecord (DiagLogger::Kind::gpuWait, 0.0, A);
        }
        inFill -= A;
        // Both channels shift even in a mono run, as inFill is one count for the two. The ranges
        // can overlap, hence memmove.
        for (int ch = 0; ch < 2; ++ch)
        {
            std::memmove (inFifo[ch].data(), inFifo[ch].data() + A, sizeof (float) * (std::size_t) inFill);
            std::memmove (condFifo[ch].data(), condFifo[ch].data() + A, sizeof (float) * (std::size_t) inFill);
        }
    }

    collectCompleted (nCh);

    if (outDebt >= 1 && outFill > n)
    {
        // Only frames beyond this block are dropped, oldest first: with outFill 192, n 64 and a
        // debt of 64, 64 frames go and 128 remain.
        const int k = std::min (outFill - n, outDebt);
        for (auto& f : outFifo)
            std::memmove (f.data(), f.data() + k, sizeof (float) * (std::size_t) (outFill - k));
        outFill -= k;
        outDebt -= k;
    }
    if (outDebt >= 1 && inFill >= 1)
    {
        // Frames still owed after an underrun come out of the input backlog when the
        // output FIFO has no surplus: paced at one batch per call it never would, and
        // the delay would stay longer than 2*A for good.
        const int k = std::min (inFill, outDebt);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::memmove (inFifo[ch].data(), inFifo[ch].data() + k, sizeof (float) * (std::size_t) (inFill - k));
            std::memmove (condFifo[ch].data(), condFifo[ch].data() + k, sizeof (float) * (std::size_t) (inFill - k));
        }
        inFill -= k;
        outDebt -= k;
    }

    if (outFill < n && submitted.load (std::memory_order_acquire) != collected.load (std::memory_order_acquire))
    {
        // A 10 ms block allows 6 ms of waiting. Block lengths above one second count as one
        // second, so a live wait is limited to 0.6 s.
        double limit = defaultWaitSeconds;
        if (offline)
            limit = offlineWaitSeconds;
        else if (blockSeconds > 0.0)
            limit = 0.6 * std::min (blockSeconds, 1.0);

        const auto w0 = Clock::now();
        for (;;)
        {
            collectCompleted (nCh);
            if (outFill >= n || submitted.load (std::memory_order_acquire) == collected.load (std::memory_order_acquire)
                || shared->failed.load (std::memory_order_acquire) || secondsSince (w0) > limit)
                break;
            sched_yield();
        }
    }

    bool delivered = true;
    if (shared->failed.load (std::memory_order_acquire))
    {
        // The device is gone: what it left in the staging is not audio. Decline, so the
        // caller computes this block itself.
        delivered = false;
    }
    else if (outFill < n)
    {
        // The whole block becomes silence even if some frames were ready. Those stay queued, and
        // the debt of n later removes as many frames, which brings the delay back to 2*A.
        ++underruns;
        outDebt += n;
        for (int ch = 0; ch < nCh; ++ch)
            std::fill_n (out[ch], n, 0.0f);
    }
    else
    {
        for (int ch = 0; ch < nCh; ++ch)
            std::memcpy (out[ch], outFifo[ch].data(), sizeof (float) * (std::size_t) n);
        for (auto& f : outFifo)
            std::memmove (f.data(), f.data() + n, sizeof (float) * (std::size_t) (outFill - n));
        outFill -= n;
    }

    const double dt = secondsSince (t0);
    addSeconds (encodeSecondsSum, dt);
    if (logging && loggerEnabled())
        pushRecord (DiagLogger::Kind::gpuEncode, dt, n);
    return delivered;
}

// Waits for the outstanding batch by sleeping, then resets the stream to its starting state. A
// timeout marks the engine failed, because the device may still be using the buffers.
void FiLMWaveNetMetal::drainInFlight() noexcept
{
    const auto t0 = Clock::now();
    while (! reached (shared->completed.load (std::memory_order_acquire), submitted.load (std::memory_order_acquire)))
    {
        if (shared->failed.load (std::memory_order_acquire) || ! pollInFlight())
            break; // a failed run has no completion to wait for
        if (secondsSince (t0) > drainLimitSeconds)
        {
            ++timeouts;
            shared->failed.store (true, std::memory_order_release);
            break;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    // After a failure or timeout, completed can be behind submitted; setting both counters to it
    // writes the abandoned batch off, so its results are not collected.
    const auto now = shared->completed.load (std::memory_order_acquire);
    submitted.store (now, std::memory_order_release);
    collected.store (now, std::memory_order_release);
    lastSubmitFrames = 0;
    inFill = 0;
    outFill = asyncFrames >= 1 ? 2 * asyncFrames : 0;
    for (auto& f : outFifo)
        std::fill_n (f.begin(), std::min ((std::size_t) outFill, f.size()), 0.0f);
    outDebt = 0;
    outPad = 0;
}

} // namespace tarvo
