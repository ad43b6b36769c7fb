#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace tarvo
{
/** One job for the FiLM worker: a plain function and the caller's context. The record is
    two words and trivially copyable, so handing it over copies it into the worker's slot
    and never allocates (a capturing std::function would). The context usually lives in
    the caller's stack frame, which is fine because the caller waits before it returns. */
struct FilmJob
{
    void (*run) (void* context) = nullptr;
    void* context = nullptr;
};

/** The processor's persistent helper thread: runs one job at a time for the audio thread,
    which hands the job over, does its own share of the work and then waits.

    Hand-over protocol (audio thread): run (job), own work, wait(). At most one job is in
    flight. When no thread runs (never started, or the system refused a thread), run()
    executes the job on the calling thread instead, so a caller can never wait for a
    worker that does not exist. A job that throws is contained; the waiter still wakes. */
class FilmWorker
{
public:
    FilmWorker() = default;
    ~FilmWorker() { stop(); }

    FilmWorker (const FilmWorker&) = delete;
    FilmWorker& operator= (const FilmWorker&) = delete;

    /** Starts the thread unless it already runs. Throws std::system_error when the system
        cannot create a thread. Never concurrent with run()/wait(). */
    void start();

    /** Makes an idle worker return and joins it; a running job is finished first. */
    void stop() noexcept;

    bool isRunning() const noexcept { return filmWorkerThread.joinable(); }

    /** Audio thread: hands the job to the worker (or runs it here without a worker). */
    void run (const FilmJob& job) noexcept;

    /** Audio thread: returns once the job of the last run() has finished. Returns at once
        when that job ran inline or there was none. */
    void wait() noexcept;

    /** True between a run() that reached the worker and the matching wait(). */
    bool isHandedOver() const noexcept { return handedOver; }

    /** Jobs the worker thread has finished (normally or by exception). */
    std::uint64_t completedJobs() const noexcept { return completed.load (std::memory_order_acquire); }

    std::thread::id threadId() const noexcept { return filmWorkerThread.get_id(); }

private:
    void loop() noexcept;
    static void runContained (const FilmJob& job) noexcept;

    std::thread filmWorkerThread;
    juce::WaitableEvent filmStartEvent, filmDoneEvent; // auto-reset
    std::atomic<bool> filmWorkerExit { false };
    FilmJob filmJob;               // the single job slot, written only before a start signal
    bool handedOver = false;       // audio thread only
    std::atomic<std::uint64_t> completed { 0 };
};
} // namespace tarvo
