#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo
{

/** The log folder: <user application data>/Brenmoor/Tarvo/Logs. Not created here. */
juce::File logDirectory();

/**
    One process-wide diagnostic logger shared by every plug-in instance.

    Timing records from any thread (the audio thread included) go through a lock-free ring;
    text events and header lines go through a small locked queue. While at least one
    processor instance is registered, a writer thread drains everything about once a second
    into rotating CSV files and a watchdog thread records its own scheduling lateness.

    Processors reach it only through get(); they call registerInstance() on their first
    prepareToPlay and unregisterInstance() in their destructor.
*/
class DiagLogger
{
public:
    enum class Kind : std::uint8_t
    {
        none = 0,
        audioBlock,
        audioGap,
        uiTick,
        uiGap,
        paint,
        watchdog,
        filmWait,
        audioCore,
        mouse,
        gpuEncode,
        gpuWait,
        postPaint,
        paintArea
    };

    static constexpr int kNumKinds = 14;
    static const char* const kKindName[kNumKinds];

    static constexpr std::uint64_t kRingSize = 16384;
    static constexpr std::uint64_t kRingMask = kRingSize - 1;

    /** One timing record as the drain sees it. */
    struct Record
    {
        double t = 0.0;       // logger time of the push, seconds
        float v1 = 0.0f;
        float v2 = 0.0f;
        std::uint8_t kind = 0;
    };

    struct StatProvider
    {
        int id = 0;
        std::function<juce::String()> fn;
    };

    /** The process-wide logger, built on first use. */
    static DiagLogger& get();

    /** Production code uses get(); separate objects exist only for tests. */
    DiagLogger();
    ~DiagLogger();

    DiagLogger (const DiagLogger&) = delete;
    DiagLogger& operator= (const DiagLogger&) = delete;

    //==============================================================================
    // Instance registration. The count change and the start or stop it causes happen
    // under one lock, so a prepare racing the destruction of the last other instance
    // always leaves the logger running when an instance is registered.

    /** Counts an instance in; the first one starts logging. Returns the new count. */
    int registerInstance();

    /** Counts an instance out; the last one stops logging (final drain, file closed).
        Unmatched calls are ignored. Returns the new count. */
    int unregisterInstance();

    //==============================================================================
    /** Lock-free, allocation-free, callable from any thread. Does nothing unless enabled. */
    void push (Kind kind, float v1, float v2) noexcept;

    /** Queues "EVENT,t,category,detail" (at most 501 pending lines). Takes a lock. */
    void event (const juce::String& category, const juce::String& detail);

    /** Queues "# key=value" for the header block of the next new file. Takes a lock. */
    void headerLine (const juce::String& key, const juce::String& value);

    /** Replaces the provider with this id, or appends it. A provider runs on the writer
        thread under the provider lock: it must not add or remove providers. */
    void addStatProvider (int id, std::function<juce::String()> fn);

    /** After this returns, the removed provider is neither running nor called again. */
    void removeStatProvider (int id);

    /** Logger time: steady-clock seconds since construction. */
    double now() const noexcept;

    //==============================================================================
    // File side (run by the writer thread while logging, by start before the threads
    // exist and by stop after they have been joined; never two at once).

    void rotateOldLogs (const juce::File& folder);
    void openFile();
    void drainAndWrite (bool force);

    /** The folder actually used: the test override when set, else logDirectory(). */
    juce::File currentLogDirectory() const;

    //==============================================================================
    // Fields the processor uses directly.

    std::atomic<bool> enabled { false };     // producers test this first
    std::atomic<bool> running { false };     // the threads' keep-going flag
    std::atomic<int> instanceCount { 0 };    // registered processor instances
    std::atomic<double> deadlineMs { 0.0 };  // block deadline written by prepareToPlay
    std::atomic<int> stateBits { -1 };       // bit 0 bypassed, 1 playing, 2 editorOpen, 3 gpu

    //==============================================================================
    /** Called once at process exit: stops the threads with a bounded wait. Returns true
        when both threads have ended (they are joined and the file is closed); otherwise
        they are detached and every piece of storage they might touch is left alive. */
    bool shutdownForExit (int maxWaitMs);

    /** Number of logger threads that have not yet finished their last access to this object. */
    int liveThreadCount() const noexcept { return liveThreads.load (std::memory_order_acquire); }

    //==============================================================================
    // Test seams.
    void setLogDirectoryForTesting (const juce::File& folder);
    /** false: start() launches no threads, so a test can call drainAndWrite itself. */
    void setThreadsEnabledForTesting (bool shouldStartThreads) { startThreads = shouldStartThreads; }
    /** 0 none, 1 the writer thread, 2 the watchdog thread cannot be created. */
    void setThreadStartFailureForTesting (int whichThread) { failThreadStart = whichThread; }
    void advanceTimeForTesting (double seconds);
    void setRollOverBytesForTesting (juce::int64 bytes) { rollOverBytes = bytes; }
    bool hasOpenFileForTesting() const noexcept { return stream != nullptr; }

private:
    struct Slot
    {
        std::atomic<double> t { 0.0 };
        std::atomic<float> v1 { 0.0f };
        std::atomic<float> v2 { 0.0f };
        std::atomic<std::uint8_t> kind { 0 };
    };

    enum class SlotState
    {
        readable,   // holds the record of the index asked for
        pending,    // that record is claimed but not yet published
        lapped      // a later record has taken the slot: the asked one is lost
    };

    SlotState readSlot (std::uint64_t index, Record& out) const noexcept;

    void startLogging();
    void stopLogging();
    bool launchThreads();
    void writerLoop();
    void watchdogLoop();
    bool reopenAfterFailedRollOver();

    std::mutex lifecycleLock;
    bool exiting = false;

    int lastStateWritten = -1;
    double lastClockT = -1.0e9;

    std::atomic<std::uint64_t> writeIndex { 0 };
    std::uint64_t readIndex = 0;
    std::uint64_t dumpMark = 0;
    double dumpWindowStart = 0.0;
    int dumpsInWindow = 0;
    int suppressedDumps = 0;

    juce::CriticalSection providerLock;
    std::vector<StatProvider> statProviders;

    // Allocated by the first start and kept for the life of the process: a producer that
    // passed the enabled test just before a stop may still write into it after a restart.
    std::unique_ptr<Slot[]> records;
    std::unique_ptr<std::atomic<std::uint64_t>[]> seq;

    // Plain vectors rather than StringArray: the logger is never freed, and JUCE's leak
    // detector would report its arrays at every process exit.
    juce::CriticalSection textLock;
    std::vector<juce::String> pendingEvents;
    std::vector<juce::String> headerLines;
    std::atomic<bool> headerWritten { false };

    std::thread writerThread;
    std::thread watchdogThread;
    std::atomic<int> liveThreads { 0 };

    std::unique_ptr<juce::FileOutputStream> stream;
    bool rollOverFailed = false;

    const juce::int64 wallStartMs;
    const double steadyStart;
    std::atomic<double> timeOffset { 0.0 };

    juce::File folderOverride;
    bool startThreads = true;
    int failThreadStart = 0;
    juce::int64 rollOverBytes = 8388608;
};

} // namespace tarvo
