// The file side of DiagLogger: the log folder, pruning, file names and the drain that
// turns the ring and the queued texts into CSV lines.

#include "diagnostics/DiagLogger.h"

#include "diagnostics/DiagFormat.h"

#include <algorithm>
#include <array>

namespace tarvo
{

namespace
{
// One file mixes both endings: header, queued event and SUMMARY lines end in LF, while state,
// clock, DEADLINE and DETAIL lines end in CRLF. A reader has to accept both.
constexpr const char* kLf = "\n";
constexpr const char* kCrLf = "\r\n";

constexpr juce::int64 kMaxLogAgeMs = 1209600000;  // 14 days
constexpr int kMaxLogFiles = 20;
constexpr double kClockInterval = 60.0;
constexpr double kDumpWindow = 60.0;
// Limits unforced detail dumps to six per 60-second window, each reaching back at most three
// seconds.
constexpr int kDumpsPerWindow = 6;
constexpr double kDumpHistorySeconds = 3.0;

// Per-kind limits (ms) above which a drain asks for a detail dump; 0 means no limit.
constexpr std::array<double, DiagLogger::kNumKinds> kDumpLimitMs = {
    0.0,   // -
    0.0,   // audioBlock (judged by the deadline instead)
    0.0,   // audioGap (judged by the deadline instead)
    20.0,  // uiTick
    100.0, // uiGap
    16.0,  // paint
    50.0,  // watchdog
    5.0,   // filmWait
    0.0,   // audioCore
    0.0,   // mouse
    2.0,   // gpuEncode
    1.0,   // gpuWait
    50.0,  // postPaint
    0.0    // paintArea
};

std::string t3 (double t) { return diagformat::fixed (t, 3); }

juce::Array<juce::File> listLogFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "Tarvo_diag_*.csv");
}

// A missing or negative time becomes 0, which counts as older than the cutoff and sorts first for
// deletion.
juce::int64 modificationMs (const juce::File& file)
{
    const auto ms = file.getLastModificationTime().toMilliseconds();
    return ms > 0 ? ms : 0;
}
} // namespace

juce::File logDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brenmoor")
        .getChildFile ("Tarvo")
        .getChildFile ("Logs");
}

juce::File DiagLogger::currentLogDirectory() const
{
    return folderOverride != juce::File() ? folderOverride : logDirectory();
}

// Deletes by age first, then by count: if 23 files survive the age test, the 3 oldest go. Start
// runs this before opening its own file, so 21 can be present afterwards.
void DiagLogger::rotateOldLogs (const juce::File& folder)
{
    const juce::int64 cutoff = juce::Time::currentTimeMillis() - kMaxLogAgeMs;

    for (const auto& file : listLogFiles (folder))
        if (modificationMs (file) < cutoff)
            file.deleteFile();

    // Lists the folder again so that files just deleted do not count towards the limit.
    auto remaining = listLogFiles (folder);

    if (remaining.size() <= kMaxLogFiles)
        return;

    std::vector<std::pair<juce::int64, juce::File>> byAge;
    for (const auto& file : remaining)
        byAge.emplace_back (modificationMs (file), file);

    std::sort (byAge.begin(), byAge.end(),
               [] (const auto& a, const auto& b) { return a.first < b.first; });

    const size_t excess = byAge.size() - (size_t) kMaxLogFiles;
    for (size_t i = 0; i < excess; ++i)
        byAge[i].second.deleteFile();
}

void DiagLogger::openFile()
{
    const auto folder = currentLogDirectory();

    // The random suffix separates files opened within the same second. The prefix and extension
    // must keep matching the pattern in listLogFiles, or pruning would miss these files.
    const auto name = "Tarvo_diag_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S")
                    + "_" + juce::Uuid().toString().substring (0, 8) + ".csv";

    auto next = std::make_unique<juce::FileOutputStream> (folder.getChildFile (name), (size_t) 65536);

    // A null stream is how the callers recognise a failed open.
    if (next->failedToOpen())
        next.reset();

    stream = std::move (next);
}

bool DiagLogger::reopenAfterFailedRollOver()
{
    // A full disk or a vanished folder is often temporary: try again at every drain
    // instead of going quiet for the rest of the run.
    const auto folder = currentLogDirectory();

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return false;

    openFile();

    if (stream == nullptr)
        return false;

    rollOverFailed = false;
    headerWritten.store (false);
    return true;
}

// Text goes out first, then the ring records are summarised and, if something was slow, listed in
// detail. It is the ring's single consumer, so readIndex needs no atomic. force marks the final
// drain, after which nothing will be read.
void DiagLogger::drainAndWrite (bool force)
{
    // Without a file nothing is consumed, so queued texts and ring records stay for a later drain
    // if the reopen fails.
    if (stream == nullptr && ! (rollOverFailed && reopenAfterFailedRollOver()))
        return;

    std::string out;
    out.reserve (4096);

    // Header block, once per file.
    if (! headerWritten.exchange (true))
    {
        const juce::ScopedLock sl (textLock);

        out += "# Tarvo diagnostic log";
        out += kLf;
        out += "# started=" + diagformat::isoTime (wallStartMs) + kLf;

        for (const auto& line : headerLines)
            out += line.toStdString() + kLf;

        out += "# columns: SUMMARY,t,kind,count,meanMs,maxMs | DEADLINE,t,deadlineMs,blocks,missedBlocks,missedGaps"
               " | DETAIL,t,kind,v1,v2 | EVENT,t,category,detail";
        out += kLf;

        // Header lines are used up here, so a file opened later by roll-over carries just those
        // queued in the meantime.
        headerLines.clear();
    }

    // Queued events.
    {
        const juce::ScopedLock sl (textLock);

        for (const auto& line : pendingEvents)
            out += line.toStdString() + kLf;

        pendingEvents.clear();
    }

    // State word, when it changed.
    const int state = stateBits.load (std::memory_order_relaxed);
    // -1 means no state has been stored yet. A value of 5, for example, writes bypassed=1,
    // playing=0, editorOpen=1, gpu=0.
    if (state >= 0 && state != lastStateWritten)
    {
        lastStateWritten = state;
        const auto bit = [state] (int b) { return ((state >> b) & 1) != 0 ? "1" : "0"; };

        out += "EVENT," + t3 (now()) + ",state,bypassed=" + bit (0) + ";playing=" + bit (1)
             + ";editorOpen=" + bit (2) + ";gpu=" + bit (3) + kCrLf;
    }

    // Stat providers.
    {
        const juce::ScopedLock sl (providerLock);

        for (const auto& provider : statProviders)
        {
            if (! provider.fn)
                continue;

            juce::String text;
            // A throwing provider loses its own line, while the remaining providers and the rest
            // of the drain carry on.
            try
            {
                text = provider.fn();
            }
            catch (...)
            {
                continue;
            }

            if (text.isNotEmpty())
                out += "EVENT," + t3 (now()) + ",gpuStat," + text.toStdString() + kCrLf;
        }
    }

    // Wall clock, once a minute.
    {
        const double clockNow = now();
        // lastClockT starts far in the past, so the first drain writes a clock line that ties
        // logger time to wall time.
        if (clockNow - lastClockT >= kClockInterval)
        {
            lastClockT = clockNow;
            out += "EVENT," + t3 (clockNow) + ",clock,"
                 + diagformat::isoTime (juce::Time::currentTimeMillis()) + kCrLf;
        }
    }

    const auto finish = [this, &out]
    {
        stream->write (out.data(), out.size());
        // Flushing at each drain moves the text out of the 64 KiB stream buffer, so a crash loses
        // little.
        stream->flush();
    };

    // This bounds the range but does not prove the records complete: push claims an index before
    // filling its slot, so readSlot decides for each one.
    std::uint64_t end = writeIndex.load (std::memory_order_acquire);

    if (end == readIndex || records == nullptr || seq == nullptr)
    {
        finish();
        return;
    }

    std::uint64_t dropped = 0;

    // The producers have overwritten unread records. With readIndex 1000 and end 20000, reading
    // resumes at 3616 and 2616 records count as dropped.
    if (end - readIndex > kRingSize)
    {
        dropped += end - kRingSize - readIndex;
        readIndex = end - kRingSize;
    }

    // Aggregate. A record claimed but not yet published ends this drain's range, so the
    // next drain reads it; in the final drain it is counted as lost instead.
    const double deadline = deadlineMs.load (std::memory_order_relaxed);

    std::array<std::uint64_t, kNumKinds> count {};
    std::array<double, kNumKinds> sum {};
    std::array<double, kNumKinds> maxV1 {};
    std::uint64_t missedBlocks = 0, missedGaps = 0;

    for (std::uint64_t i = readIndex; i < end; ++i)
    {
        Record record;
        const auto slotState = readSlot (i, record);

        if (slotState == SlotState::pending && ! force)
        {
            // Later records wait too, even if they are published already, because readIndex can
            // only express one continuous range.
            end = i;
            break;
        }

        if (slotState != SlotState::readable)
        {
            ++dropped;
            continue;
        }

        const int k = record.kind;
        if (k < 1 || k >= kNumKinds)
            continue;

        ++count[(size_t) k];
        sum[(size_t) k] += (double) record.v1;
        if ((double) record.v1 > maxV1[(size_t) k])
            maxV1[(size_t) k] = (double) record.v1;

        // A block is late above the deadline, a gap above twice the deadline. At 10 ms, a block of
        // 10.5 counts, a gap of 15 does not and a gap of 20.5 does.
        if (deadline > 0.0)
        {
            if (k == (int) Kind::audioBlock && (double) record.v1 > deadline)
                ++missedBlocks;
            else if (k == (int) Kind::audioGap && (double) record.v1 > 2.0 * deadline)
                ++missedGaps;
        }
    }

    if (dropped > 0)
        out += "EVENT," + t3 (now()) + ",diag,dropped=" + std::to_string (dropped) + kLf;

    // The very first record was still pending. Any overrun has been reported and readIndex moved
    // past it, so the next drain does not count it again.
    if (end == readIndex)
    {
        finish();
        return;
    }

    bool dump = force || missedBlocks > 0 || missedGaps > 0;
    // kDumpLimitMs is indexed by the Kind value, so its rows must keep the order of the enum.
    for (int k = 1; k < kNumKinds && ! dump; ++k)
        if (count[(size_t) k] > 0 && kDumpLimitMs[(size_t) k] > 0.0 && maxV1[(size_t) k] > kDumpLimitMs[(size_t) k])
            dump = true;

    if (dump && ! force)
    {
        const double windowNow = now();

        if (windowNow - dumpWindowStart >= kDumpWindow)
        {
            // pendingEvents was emptied earlier in this drain, so this line appears in the next
            // one.
            if (suppressedDumps >= 1)
                event ("diag", "suppressedDumps=" + juce::String (suppressedDumps));

            dumpWindowStart = windowNow;
            suppressedDumps = 0;
            dumpsInWindow = 1;
        }
        else if (dumpsInWindow < kDumpsPerWindow)
        {
            ++dumpsInWindow;
        }
        else
        {
            dump = false;
            ++suppressedDumps;
        }
    }

    const double drainT = now();
    const auto drainT3 = t3 (drainT);

    for (int k = 1; k < kNumKinds; ++k)
    {
        const auto n = count[(size_t) k];
        if (n == 0)
            continue;

        out += "SUMMARY," + drainT3 + "," + kKindName[k] + "," + std::to_string (n) + ","
             + diagformat::fixed (sum[(size_t) k] / (double) n, 3) + ","
             + diagformat::fixed (maxV1[(size_t) k], 3) + kLf;
    }

    if (deadline > 0.0 && count[(size_t) Kind::audioBlock] > 0)
    {
        out += "DEADLINE," + drainT3 + "," + diagformat::fixed (deadline, 3) + ","
             + std::to_string (count[(size_t) Kind::audioBlock]) + "," + std::to_string (missedBlocks) + ","
             + std::to_string (missedGaps) + kCrLf;
    }

    if (dump)
    {
        // Starts before readIndex on purpose: records summarised by earlier drains are still in
        // the ring and show what led up to the slow moment. dumpMark keeps a record from being
        // listed in two dumps.
        std::uint64_t first = end >= kRingSize ? end - kRingSize : 0;
        first = std::max (first, dumpMark);

        for (std::uint64_t i = first; i < end; ++i)
        {
            Record record;
            // Producers keep running, so a slot summarised above may have been overwritten since;
            // it is left out.
            if (readSlot (i, record) != SlotState::readable)
                continue;

            if (record.kind < 1 || record.kind >= kNumKinds || record.t < drainT - kDumpHistorySeconds)
                continue;

            out += "DETAIL," + diagformat::fixed (record.t, 4) + "," + kKindName[record.kind] + ","
                 + diagformat::fixed (record.v1, 3) + "," + diagformat::fixed (record.v2, 3) + kCrLf;
        }

        // A suppressed dump leaves the mark alone, so its records can still appear in a later dump
        // if they are recent enough.
        dumpMark = end;
    }

    // No later drain follows, so the count is written directly instead of being queued through
    // event.
    if (force && suppressedDumps >= 1)
    {
        out += "EVENT," + drainT3 + ",diag,suppressedDumps=" + std::to_string (suppressedDumps) + kCrLf;
        suppressedDumps = 0;
    }

    readIndex = end;
    finish();

    // Checked after the write, so a file can exceed the limit by one drain's text. If the next
    // file cannot be opened, the flag makes the following drains retry.
    if (stream->getPosition() > rollOverBytes)
    {
        stream->flush();
        stream.reset();
        openFile();
        headerWritten.store (false);
        rollOverFailed = (stream == nullptr);
    }
}

} // namespace tarvo
