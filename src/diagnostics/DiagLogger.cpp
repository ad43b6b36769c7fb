/*
 * Collects timing records and text from many threads and hands them to one writer. The first
 * registered instance opens a file and starts two threads, and the last one out joins them before
 * a forced drain closes the file. Producers claim ring slots with an atomic counter, and a
 * sequence word per slot tells the reader whether the record is complete, unfinished or
 * overwritten. Text and providers use their own locks. Start, stop and exit share lifecycleLock,
 * and the enabled flag gates producers while running controls the threads.
 */
#include "diagnostics/DiagLogger.h"

#include "diagnostics/DiagFormat.h"

#include <chrono>
#include <new>
#include <system_error>

namespace tarvo
{

namespace
{
double steadySeconds() noexcept
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch()).count() * 1.0e-9;
}

void nameThisThread (const char* name)
{
    // Linux keeps at most 15 characters and refuses longer names outright.
    juce::Thread::setCurrentThreadName (juce::String (name).substring (0, 15));
}

// A sequence word is 0 for a slot unused since the start, index + 1 for a published record, and
// the same value with this top bit set while the record is being written.
constexpr std::uint64_t kBusyBit = std::uint64_t (1) << 63;
} // namespace

// Indexed by the Kind value, so a new kind needs its name at the same position as in the enum.
const char* const DiagLogger::kKindName[DiagLogger::kNumKinds] = {
    "-",         "audioBlock", "audioGap", "uiTick",    "uiGap",   "paint",     "watchdog",
    "filmWait",  "audioCore",  "mouse",    "gpuEncode", "gpuWait", "postPaint", "paintArea"
};

DiagLogger& DiagLogger::get()
{
    // The logger itself is never freed: at process exit a thread that does not end within
    // the bounded wait, or a host thread that still pushes, may touch it afterwards.
    struct Holder
    {
        DiagLogger* logger = new DiagLogger();
        ~Holder() { logger->shutdownForExit (500); }
    };

    static Holder holder;
    return *holder.logger;
}

DiagLogger::DiagLogger()
    : wallStartMs (juce::Time::currentTimeMillis()),
      steadyStart (steadySeconds())
{
}

DiagLogger::~DiagLogger()
{
    // The threads must end before the stream and the ring go away. Records still in the ring are
    // discarded, as there is no final drain here.
    running.store (false, std::memory_order_release);

    if (watchdogThread.joinable())
        watchdogThread.join();

    if (writerThread.joinable())
        writerThread.join();

    enabled.store (false, std::memory_order_release);
    stream.reset();
}

//==============================================================================
int DiagLogger::registerInstance()
{
    const std::lock_guard<std::mutex> lock (lifecycleLock);

    const int previous = instanceCount.fetch_add (1, std::memory_order_acq_rel);

    // The count rises even if starting fails. Another start is then attempted only after the count
    // has gone back to 0 and an instance registers again.
    if (previous == 0 && ! running.load (std::memory_order_acquire))
        startLogging();

    return previous + 1;
}

int DiagLogger::unregisterInstance()
{
    const std::lock_guard<std::mutex> lock (lifecycleLock);

    if (instanceCount.load (std::memory_order_acquire) <= 0)
        return 0;

    const int previous = instanceCount.fetch_sub (1, std::memory_order_acq_rel);

    if (previous == 1)
        stopLogging();

    return previous - 1;
}

void DiagLogger::startLogging()
{
    if (exiting || running.load (std::memory_order_acquire))
        return;

    const auto folder = currentLogDirectory();

    // A file named diag.off beside the log folder keeps logging off. It is looked for at start, so
    // creating it later does not stop a running logger.
    if (folder.getParentDirectory().getChildFile ("diag.off").existsAsFile())
        return;

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return;

    if (records == nullptr || seq == nullptr)
    {
        // A failed allocation leaves logging off instead of throwing into the host.
        records.reset (new (std::nothrow) Slot[kRingSize]);
        seq.reset (new (std::nothrow) std::atomic<std::uint64_t>[kRingSize]);

        if (records == nullptr || seq == nullptr)
        {
            records.reset();
            seq.reset();
            return;
        }
    }

    // Indices restart at 0, so words left from an earlier run would make readSlot take new records
    // for lapped ones.
    for (std::uint64_t i = 0; i < kRingSize; ++i)
        seq[i].store (0, std::memory_order_relaxed);

    writeIndex.store (0, std::memory_order_relaxed);
    readIndex = 0;
    dumpMark = 0;

    rotateOldLogs (folder);

    openFile();
    headerWritten.store (false);
    rollOverFailed = false;

    if (stream == nullptr)
        return;

    // Both flags are set before the threads exist: their loops end at once when running is false,
    // and the watchdog's push needs enabled. The release store also makes the allocated ring
    // visible to producers that see the flag.
    enabled.store (true, std::memory_order_release);
    running.store (true, std::memory_order_release);

    if (startThreads && ! launchThreads())
    {
        // Without its threads the logger stays off for this run of instances; the host
        // must never see the thread library's exception.
        running.store (false, std::memory_order_release);
        enabled.store (false, std::memory_order_release);

        // A start that fails before anything is written leaves no empty log behind.
        const auto file = stream->getFile();
        stream.reset();

        if (file.getSize() == 0)
            file.deleteFile();
    }
}

bool DiagLogger::launchThreads()
{
    const auto failure = [] { return std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again)); };

    // Counted before the thread is created, so its own decrement at the end cannot come first.
    // Each catch block takes the count back.
    liveThreads.fetch_add (1);

    try
    {
        if (failThreadStart == 1)
            throw failure();

        writerThread = std::thread ([this] { writerLoop(); });
    }
    catch (...)
    {
        liveThreads.fetch_sub (1);
        return false;
    }

    liveThreads.fetch_add (1);

    try
    {
        if (failThreadStart == 2)
            throw failure();

        watchdogThread = std::thread ([this] { watchdogLoop(); });
    }
    catch (...)
    {
        liveThreads.fetch_sub (1);
        // The writer is already looping and would make the join wait forever if running stayed
        // true.
        running.store (false, std::memory_order_release);
        writerThread.join();
        return false;
    }

    return true;
}

// The order matters: the joins leave this thread as the sole reader of the ring, and clearing
// enabled turns new producers away before the final drain.
void DiagLogger::stopLogging()
{
    if (! running.exchange (false))
        return;

    if (watchdogThread.joinable())
        watchdogThread.join();

    if (writerThread.joinable())
        writerThread.join();

    enabled.store (false, std::memory_order_release);

    drainAndWrite (true);

    if (stream != nullptr)
    {
        stream->flush();
        stream.reset();
    }

    rollOverFailed = false;
}

bool DiagLogger::shutdownForExit (int maxWaitMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, maxWaitMs);
    const auto timeLeft = [deadline] { return juce::Time::getMillisecondCounter() < deadline; };

    // A stop stuck on another thread must not hold up the exit.
    std::unique_lock<std::mutex> lock (lifecycleLock, std::defer_lock);
    while (! lock.try_lock())
    {
        if (! timeLeft())
        {
            running.store (false, std::memory_order_release);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // Set under the lifecycle lock, so a later registration cannot start the threads again.
    exiting = true;
    running.store (false, std::memory_order_release);

    // std::thread has no timed join, so the live count is polled until the time is up.
    while (liveThreads.load (std::memory_order_acquire) > 0 && timeLeft())
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    enabled.store (false, std::memory_order_release);

    if (liveThreads.load (std::memory_order_acquire) > 0)
    {
        // Leave the stream, the ring and the locks alive for whoever is still inside.
        if (watchdogThread.joinable())
            watchdogThread.detach();
        if (writerThread.joinable())
            writerThread.detach();
        return false;
    }

    // Both threads are past their last access to the logger, so these joins only wait for them to
    // return. The file is then closed without a final drain.
    if (watchdogThread.joinable())
        watchdogThread.join();
    if (writerThread.joinable())
        writerThread.join();

    if (stream != nullptr)
    {
        stream->flush();
        stream.reset();
    }

    return true;
}

//==============================================================================
void DiagLogger::writerLoop()
{
    nameThisThread ("Tarvo diag writer");

    int counter = 0;

    while (running.load (std::memory_order_acquire))
    {
        // Short sleeps let a stop be noticed within about 50 ms. The counter needs 19 passes to
        // reach 950 and the 20th drains, which makes roughly one second.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        if (! running.load (std::memory_order_acquire))
            break;

        if (counter >= 950)
        {
            // An exception leaving a thread function would terminate the whole host process, so a
            // failed drain is given up and the loop continues.
            try
            {
                drainAndWrite (false);
            }
            catch (...)
            {
            }

            counter = 0;
        }
        else
        {
            counter += 50;
        }
    }

    // Last access to this object from the thread.
    liveThreads.fetch_sub (1, std::memory_order_release);
}

void DiagLogger::watchdogLoop()
{
    nameThisThread ("Tarvo diag watchdog");

    double previous = now();

    while (running.load (std::memory_order_acquire))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        if (! running.load (std::memory_order_acquire))
            break;

        const double current = now();
        // Records how much longer than 20 ms the pass took: 27 ms between two passes gives 7.0.
        push (Kind::watchdog, (float) ((current - previous) * 1000.0 - 20.0), 0.0f);
        previous = current;
    }

    // The release pairs with the acquire load in shutdownForExit, so whoever sees the lower count
    // also sees everything this thread wrote.
    liveThreads.fetch_sub (1, std::memory_order_release);
}

//==============================================================================
void DiagLogger::push (Kind kind, float v1, float v2) noexcept
{
    if (! enabled.load (std::memory_order_acquire))
        return;

    const auto k = (std::uint8_t) kind;
    if (k == 0 || k >= kNumKinds)
        return;

    // Each caller gets its own index without waiting. The mask works because the ring size is a
    // power of two: index 16390 lands in slot 6.
    const std::uint64_t index = writeIndex.fetch_add (1, std::memory_order_relaxed);
    const std::uint64_t slotIndex = index & kRingMask;
    auto& slot = records[slotIndex];
    auto& sequence = seq[slotIndex];

    // Mark the slot as being rewritten first, so that a drain copying the previous record
    // of this slot notices the change on its re-check.
    sequence.store ((index + 1) | kBusyBit, std::memory_order_relaxed);
    // Keeps the busy mark ahead of the field writes: a reader that copies any new field then sees
    // a changed word on its re-check.
    std::atomic_thread_fence (std::memory_order_release);

    slot.t.store (now(), std::memory_order_relaxed);
    slot.v1.store (v1, std::memory_order_relaxed);
    slot.v2.store (v2, std::memory_order_relaxed);
    slot.kind.store (k, std::memory_order_relaxed);

    // Publishes the record: a reader that acquires this value sees all four fields.
    sequence.store (index + 1, std::memory_order_release);
}

// Compares the slot's owner with the index asked for. For index 6, word 7 means owner 6 and
// readable, while word 16391 means owner 16390 and lapped.
DiagLogger::SlotState DiagLogger::readSlot (std::uint64_t index, Record& out) const noexcept
{
    const auto& slot = records[index & kRingMask];
    const auto& sequence = seq[index & kRingMask];

    const std::uint64_t word = sequence.load (std::memory_order_acquire);
    if (word == 0)
        return SlotState::pending;

    const std::uint64_t owner = (word & ~kBusyBit) - 1;
    if (owner > index)
        return SlotState::lapped;
    // An older owner means the index was claimed but its writer has not reached the slot yet; the
    // busy bit means it is still writing.
    if (owner < index || (word & kBusyBit) != 0)
        return SlotState::pending;

    out.t = slot.t.load (std::memory_order_relaxed);
    out.v1 = slot.v1.load (std::memory_order_relaxed);
    out.v2 = slot.v2.load (std::memory_order_relaxed);
    out.kind = slot.kind.load (std::memory_order_relaxed);

    std::atomic_thread_fence (std::memory_order_acquire);

    // The word changed during the copy, so the fields may mix two records and are rejected.
    if (sequence.load (std::memory_order_relaxed) != word)
        return SlotState::lapped;

    return SlotState::readable;
}

void DiagLogger::event (const juce::String& category, const juce::String& detail)
{
    if (! enabled.load (std::memory_order_acquire))
        return;

    const juce::String line = "EVENT," + juce::String (diagformat::fixed (now(), 3)) + "," + category + "," + detail;

    const juce::ScopedLock sl (textLock);

    // When the queue is full, the new line is dropped and the older ones stay.
    if (pendingEvents.size() <= 500)
        pendingEvents.push_back (line);
}

void DiagLogger::headerLine (const juce::String& key, const juce::String& value)
{
    if (! enabled.load (std::memory_order_acquire))
        return;

    const juce::String line = "# " + key + "=" + value;

    const juce::ScopedLock sl (textLock);
    headerLines.push_back (line);
}

void DiagLogger::addStatProvider (int id, std::function<juce::String()> fn)
{
    const juce::ScopedLock sl (providerLock);

    for (auto& entry : statProviders)
    {
        if (entry.id == id)
        {
            entry.fn = std::move (fn);
            return;
        }
    }

    statProviders.push_back ({ id, std::move (fn) });
}

void DiagLogger::removeStatProvider (int id)
{
    // The drain holds this lock while providers run, so the call waits for a running one. The lock
    // is re-entrant and would not stop a provider from erasing entries during the drain's own
    // loop.
    const juce::ScopedLock sl (providerLock);

    for (auto it = statProviders.begin(); it != statProviders.end(); ++it)
    {
        if (it->id == id)
        {
            statProviders.erase (it);
            return;
        }
    }
}

double DiagLogger::now() const noexcept
{
    return steadySeconds() - steadyStart + timeOffset.load (std::memory_order_relaxed);
}

//==============================================================================
void DiagLogger::setLogDirectoryForTesting (const juce::File& folder)
{
    // Takes effect when the folder is next looked up, at a start or a roll-over; an open file
    // stays where it is.
    folderOverride = folder;
}

void DiagLogger::advanceTimeForTesting (double seconds)
{
    timeOffset.store (timeOffset.load (std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
}

} // namespace tarvo
