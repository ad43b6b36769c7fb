// The FiLM worker: hand-over, exceptions, inline fallback without a thread, stop while idle,
// and the processor's start/stop around it.
#include "processor/FilmWorker.h"
#include "processor/PluginProcessor.h"

#include "../support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{
using tarvo::FilmJob;
using tarvo::FilmWorker;

/** Records where and how often it ran; optionally throws afterwards. */
struct Probe
{
    std::thread::id ranOn;
    int runs = 0;
    int throwKind = 0; // 0 none, 1 std::exception, 2 a non-standard object

    static void run (void* self)
    {
        auto& p = *static_cast<Probe*> (self);
        p.ranOn = std::this_thread::get_id();
        ++p.runs;
        if (p.throwKind == 1)
            throw std::runtime_error ("job failed");
        if (p.throwKind == 2)
            throw 42;
    }

    FilmJob job() { return { &Probe::run, this }; }
};

TEST (FilmWorkerTest, RunsTheJobOnItsOwnThreadAndWaitSeesTheResult)
{
    FilmWorker worker;
    worker.start();
    ASSERT_TRUE (worker.isRunning());

    for (int k = 1; k <= 3; ++k)
    {
        Probe probe;
        worker.run (probe.job());
        EXPECT_TRUE (worker.isHandedOver());
        worker.wait();
        EXPECT_FALSE (worker.isHandedOver());
        EXPECT_EQ (probe.runs, 1);
        EXPECT_EQ (probe.ranOn, worker.threadId());
        EXPECT_NE (probe.ranOn, std::this_thread::get_id());
        EXPECT_EQ (worker.completedJobs(), static_cast<std::uint64_t> (k));
    }
}

TEST (FilmWorkerTest, ThrowingJobStillReleasesTheWaitAndTheNextJobRuns)
{
    FilmWorker worker;
    worker.start();
    for (int kind : { 1, 2 })
    {
        SCOPED_TRACE (kind);
        Probe failing;
        failing.throwKind = kind;
        worker.run (failing.job());
        worker.wait(); // would never return if the exception escaped the loop
        EXPECT_EQ (failing.runs, 1);

        Probe next;
        worker.run (next.job());
        worker.wait();
        EXPECT_EQ (next.runs, 1);
        EXPECT_EQ (next.ranOn, worker.threadId());
    }
    EXPECT_EQ (worker.completedJobs(), 4u);
}

TEST (FilmWorkerTest, WithoutAThreadTheJobRunsInlineAndNothingIsAwaited)
{
    FilmWorker worker; // never started, as in an instance that was not prepared
    for (int kind : { 0, 1 })
    {
        Probe probe;
        probe.throwKind = kind;
        worker.run (probe.job());
        EXPECT_EQ (probe.runs, 1);
        EXPECT_EQ (probe.ranOn, std::this_thread::get_id());
        EXPECT_FALSE (worker.isHandedOver());
        worker.wait(); // returns at once
    }
    EXPECT_EQ (worker.completedJobs(), 0u);
}

TEST (FilmWorkerTest, StartTwiceKeepsOneThreadAndStopEndsAnIdleWorkerWithoutRunningAJob)
{
    FilmWorker worker;
    worker.start();
    const auto id = worker.threadId();
    worker.start();
    EXPECT_EQ (worker.threadId(), id);

    worker.stop(); // the idle worker wakes, sees its exit flag and returns
    EXPECT_FALSE (worker.isRunning());
    EXPECT_EQ (worker.completedJobs(), 0u);

    // Stopped workers hand nothing over, and a restart works.
    Probe inlineProbe;
    worker.run (inlineProbe.job());
    EXPECT_EQ (inlineProbe.ranOn, std::this_thread::get_id());
    worker.start();
    Probe probe;
    worker.run (probe.job());
    worker.wait();
    EXPECT_EQ (probe.ranOn, worker.threadId());
}

TEST (FilmWorkerTest, DestroyingAStartedIdleWorkerJoinsIt)
{
    // A thread-local object that a job made on the worker thread is destroyed when that
    // thread ends. A destructor that joined the thread has seen that happen; one that only
    // signalled it, or left it running, has not.
    static std::atomic<bool> workerThreadEnded { false };
    struct EndMark
    {
        ~EndMark() { workerThreadEnded.store (true); }
    };
    struct Touch
    {
        static void run (void*)
        {
            thread_local EndMark mark;
            (void) mark;
        }
    };

    std::optional<FilmWorker> worker;
    worker.emplace();
    worker->start();
    worker->run ({ &Touch::run, nullptr });
    worker->wait(); // the worker is idle again
    EXPECT_FALSE (workerThreadEnded.load());

    worker.reset();
    EXPECT_TRUE (workerThreadEnded.load()) << "the destructor returned before the worker thread ended";
}

TEST (FilmWorkerTest, HandOverDoesNotAllocateOnEitherThread)
{
    FilmWorker worker;
    worker.start();

    // Arm a trap on the worker thread with one job and disarm it with another, so the
    // jobs in between are counted on both threads.
    std::optional<tarvo::test::AllocationTrap> workerTrap;
    struct Arm { std::optional<tarvo::test::AllocationTrap>* t; static void run (void* s) { static_cast<Arm*> (s)->t->emplace(); } } arm { &workerTrap };
    struct Disarm { std::optional<tarvo::test::AllocationTrap>* t; static void run (void* s) { (*static_cast<Disarm*> (s)->t)->disarm(); } } disarm { &workerTrap };
    worker.run ({ &Arm::run, &arm });
    worker.wait();

    Probe probe;
    tarvo::test::AllocationTrap audioTrap;
    for (int k = 0; k < 100; ++k)
    {
        worker.run (probe.job());
        worker.wait();
    }
    audioTrap.disarm();

    worker.run ({ &Disarm::run, &disarm });
    worker.wait();
    EXPECT_EQ (probe.runs, 100);
    EXPECT_EQ (audioTrap.allocations(), 0u);
    ASSERT_TRUE (workerTrap.has_value());
    EXPECT_EQ (workerTrap->allocations(), 0u);
}

//==============================================================================
// The processor's worker

TEST (ProcessorFilmWorkerTest, FirstPrepareStartsOneWorkerThatLaterPreparesKeep)
{
    auto proc = std::make_unique<VantrelProcessor>();
    EXPECT_FALSE (proc->filmWorker.isRunning());
    proc->setRateAndBufferSizeDetails (48000.0, 64);
    proc->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (proc->filmWorker.isRunning());
    const auto id = proc->filmWorker.threadId();
    proc->prepareToPlay (48000.0, 128);
    proc->releaseResources();
    EXPECT_EQ (proc->filmWorker.threadId(), id);
    EXPECT_EQ (proc->filmWorker.completedJobs(), 0u);
    proc.reset(); // destroying the prepared, idle instance returns
}

TEST (ProcessorFilmWorkerTest, ThrowingJobReleasesFilmParallelWait)
{
    VantrelProcessor proc;
    proc.setRateAndBufferSizeDetails (48000.0, 64);
    proc.prepareToPlay (48000.0, 64);

    Probe failing;
    failing.throwKind = 1;
    proc.filmParallelRun (failing.job());
    proc.filmParallelWait();
    EXPECT_EQ (failing.runs, 1);

    Probe next;
    proc.filmParallelRun (next.job());
    proc.filmParallelWait();
    EXPECT_EQ (next.runs, 1);
    EXPECT_EQ (next.ranOn, proc.filmWorker.threadId());
}
} // namespace
