/*
 * Runs one job at a time on a helper thread, using one event to wake it and another to report
 * completion. run fills the job slot before signalling, loop executes it, and wait blocks only if
 * a job was handed over.
 */
#include "processor/FilmWorker.h"

namespace tarvo
{
void FilmWorker::start()
{
    if (filmWorkerThread.joinable())
        return;
    filmWorkerExit.store (false, std::memory_order_relaxed);
    filmStartEvent.reset();
    // Drops a completion signal nobody waited for, which would otherwise end the next wait early.
    filmDoneEvent.reset();
    filmWorkerThread = std::thread ([this] { loop(); });
}

void FilmWorker::stop() noexcept
{
    if (! filmWorkerThread.joinable())
        return;
    filmWorkerExit.store (true, std::memory_order_release);
    filmStartEvent.signal();
    filmWorkerThread.join();
    filmWorkerThread = {};
    handedOver = false;
}

void FilmWorker::runContained (const FilmJob& job) noexcept
{
    if (job.run == nullptr)
        return;
    try
    {
        job.run (job.context);
    }
    catch (...)
    {
        // A failed job leaves its outputs as far as it got; the waiter must still wake.
    }
}

void FilmWorker::run (const FilmJob& job) noexcept
{
    if (! filmWorkerThread.joinable())
    {
        runContained (job);
        handedOver = false;
        return;
    }
    filmJob = job;
    handedOver = true;
    filmStartEvent.signal();
}

void FilmWorker::wait() noexcept
{
    if (! handedOver)
        return;
    filmDoneEvent.wait (-1);
    handedOver = false;
}

void FilmWorker::loop() noexcept
{
    for (;;)
    {
        filmStartEvent.wait (-1);
        if (filmWorkerExit.load (std::memory_order_acquire))
            return;
        runContained (filmJob);
        // Counted before the signal, so a caller returning from wait finds its job included.
        completed.fetch_add (1, std::memory_order_acq_rel);
        filmDoneEvent.signal();
    }
}
} // namespace tarvo
