// The FiLM worker's processor side: start at the first prepare, stop in the destructor,
// and the audio thread's hand-over with its wait record for the diagnostic log.
#include "processor/PluginProcessor.h"

#include "diagnostics/DiagLogger.h"

#include <chrono>
#include <system_error>

void VantrelProcessor::startFilmWorker() noexcept
{
    try
    {
        filmWorker.start();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the prepasses then run both channels on the audio thread,
        // which is slower but never leaves the host without a prepared instance.
    }
}

void VantrelProcessor::stopFilmWorker() noexcept
{
    filmWorker.stop();
}

void VantrelProcessor::filmParallelRun (const tarvo::FilmJob& job) noexcept
{
    filmWorker.run (job);
}

void VantrelProcessor::filmParallelWait() noexcept
{
    // A job that ran inline (no worker) left nothing to wait for and is not a wait.
    if (! filmWorker.isHandedOver())
        return;

    auto& log = tarvo::DiagLogger::get();
    if (! log.enabled.load (std::memory_order_acquire))
    {
        filmWorker.wait();
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    filmWorker.wait();
    const auto end = std::chrono::steady_clock::now();
    if (log.enabled.load (std::memory_order_acquire))
        log.push (tarvo::DiagLogger::Kind::filmWait,
                  std::chrono::duration<float, std::milli> (end - start).count(), 0.0f);
}
