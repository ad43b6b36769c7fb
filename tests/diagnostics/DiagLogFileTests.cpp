// The CSV files the logger writes, read back line by line.

#include "DiagTestSupport.h"

#include <regex>

namespace tarvo::diagtest
{
namespace
{
using Kind = DiagLogger::Kind;

// Compared as a whole, so a changed column in the logger's output needs the same change here. The
// field indexes used with splitFields below follow this order.
const std::string kColumns = "# columns: SUMMARY,t,kind,count,meanMs,maxMs | DEADLINE,t,deadlineMs,blocks,missedBlocks,missedGaps"
                             " | DETAIL,t,kind,v1,v2 | EVENT,t,category,detail";
// Accepts Z or a signed offset, so the tests do not depend on the machine's time zone.
const std::string kIso = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))";
// Times of SUMMARY, DEADLINE and EVENT lines have three decimals; DETAIL lines have four and spell
// out their own pattern.
const std::string kT3 = R"(\d+\.\d{3})";

// The pattern must match the whole line, so extra text at either end fails. Literal dots in
// expected numbers have to be escaped, or they would match any character.
bool matches (const std::string& text, const std::string& pattern)
{
    return std::regex_match (text, std::regex (pattern));
}

using DiagLogFileTest = DiagLoggerFixture;

// Everything is queued before the first drain, which then has to write the header block in full
// before the events. Seven lines result: title, start time, two header lines, columns, the queued
// event and the clock.
TEST_F (DiagLogFileTest, NewFileStartsWithHeaderBlockThenQueuedEventsAndClock)
{
    logger->registerInstance();
    logger->headerLine ("plugin", "Tarvo 1.7.0 build 438");
    logger->headerLine ("simdPath", "baseline (no dispatch)");
    logger->event ("prepare", "sr=44100;block=512");
    logger->drainAndWrite (false);

    const auto file = onlyLogFile();
    EXPECT_TRUE (matches (file.getFileName().toStdString(), R"(Tarvo_diag_\d{8}_\d{6}_[0-9a-f]{8}\.csv)"))
        << file.getFileName();

    const auto lines = readLogLines (file);
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[0].text, "# Tarvo diagnostic log");
    EXPECT_TRUE (matches (lines[1].text, "# started=" + kIso)) << lines[1].text;
    EXPECT_EQ (lines[2].text, "# plugin=Tarvo 1.7.0 build 438");
    EXPECT_EQ (lines[3].text, "# simdPath=baseline (no dispatch)");
    EXPECT_EQ (lines[4].text, kColumns);
    EXPECT_TRUE (matches (lines[5].text, "EVENT," + kT3 + ",prepare,sr=44100;block=512")) << lines[5].text;
    EXPECT_TRUE (matches (lines[6].text, "EVENT," + kT3 + ",clock," + kIso)) << lines[6].text;

    // Line endings are part of the format and depend on the sort of line: header lines and queued
    // events end in a bare line feed, the clock line in CRLF.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FALSE (lines[i].crlf) << "line " << i;
    EXPECT_TRUE (lines[6].crlf);

    // Nothing queued and the clock not due: the drain adds nothing.
    EXPECT_TRUE (drain().empty());

    // Moves the logger's time instead of waiting. The test fixes that a clock line is due after 61
    // s, not the exact interval.
    logger->advanceTimeForTesting (61.0);
    const auto later = drain();
    ASSERT_EQ (later.size(), 1u);
    EXPECT_TRUE (matches (later[0].text, "EVENT," + kT3 + ",clock," + kIso)) << later[0].text;
}

TEST_F (DiagLogFileTest, StateLineOnlyWhenTheStateWordChanges)
{
    logger->registerInstance();
    logger->drainAndWrite (false);  // header and first clock line

    EXPECT_TRUE (withPrefix (drain(), "EVENT").empty()) << "state -1 means not yet written";

    // Bit 2 stands for editorOpen: it is the one clear bit here and the one set bit in the second
    // word below. Between them the two words show every flag both on and off.
    logger->stateBits.store (0b1011);
    auto lines = drain();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_TRUE (matches (lines[0].text, "EVENT," + kT3 + ",state,bypassed=1;playing=1;editorOpen=0;gpu=1")) << lines[0].text;
    EXPECT_TRUE (lines[0].crlf);

    // The word is unchanged since the last drain, so the state is not written again.
    EXPECT_TRUE (drain().empty());

    logger->stateBits.store (0b0100);
    lines = drain();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_TRUE (matches (lines[0].text, "EVENT," + kT3 + ",state,bypassed=0;playing=0;editorOpen=1;gpu=0")) << lines[0].text;
}

TEST_F (DiagLogFileTest, StatProvidersWriteNonEmptyLinesInRegistrationOrder)
{
    logger->registerInstance();
    logger->drainAndWrite (false);

    logger->addStatProvider (1, [] { return juce::String ("id=1 SR=44100"); });
    // An empty string means nothing to report, which is why three providers give two lines.
    logger->addStatProvider (2, [] { return juce::String(); });
    logger->addStatProvider (3, [] { return juce::String ("id=3"); });

    auto lines = drain();
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (matches (lines[0].text, "EVENT," + kT3 + ",gpuStat,id=1 SR=44100")) << lines[0].text;
    EXPECT_TRUE (matches (lines[1].text, "EVENT," + kT3 + ",gpuStat,id=3")) << lines[1].text;
    EXPECT_TRUE (lines[0].crlf && lines[1].crlf);

    // The same id again replaces the function and keeps its place.
    logger->addStatProvider (1, [] { return juce::String ("id=1 again"); });
    // Providers are asked again at every drain, so the line of id 3 returns although nothing about
    // it has changed.
    lines = drain();
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (matches (lines[0].text, "EVENT," + kT3 + ",gpuStat,id=1 again")) << lines[0].text;

    logger->removeStatProvider (1);
    // An unknown id is ignored and leaves the remaining provider in place.
    logger->removeStatProvider (42);
    lines = drain();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_TRUE (matches (lines[0].text, "EVENT," + kT3 + ",gpuStat,id=3")) << lines[0].text;
}

// One drain has to produce summaries, a deadline line and a detail dump from the same seven
// records. The values sit on and just above the limits to show that both comparisons are strict.
TEST_F (DiagLogFileTest, SummariesDeadlineAndDetailDumpOfMissedBlocks)
{
    logger->registerInstance();
    logger->drainAndWrite (false);
    logger->deadlineMs.store (10.0);

    logger->push (Kind::audioBlock, 5.0f, 512.0f);
    logger->push (Kind::audioBlock, 10.0f, 512.0f);   // equal to the deadline: not missed
    logger->push (Kind::audioBlock, 10.5f, 512.0f);   // missed
    logger->push (Kind::audioGap, 25.0f, 512.0f);     // above twice the deadline: missed gap
    logger->push (Kind::audioGap, 20.0f, 512.0f);
    logger->push (Kind::uiTick, -1.0f, 0.0f);
    logger->push (Kind::uiTick, -3.0f, 0.0f);

    const auto lines = drain();
    const auto summaries = withPrefix (lines, "SUMMARY,");
    ASSERT_EQ (summaries.size(), 3u);
    // The mean is (5 + 10 + 10.5) / 3 = 8.5.
    EXPECT_TRUE (matches (summaries[0].text, "SUMMARY," + kT3 + ",audioBlock,3,8\\.500,10\\.500")) << summaries[0].text;
    EXPECT_TRUE (matches (summaries[1].text, "SUMMARY," + kT3 + ",audioGap,2,22\\.500,25\\.000")) << summaries[1].text;
    // Both values are negative, yet the maximum reads 0: it starts from zero and not from the
    // first record.
    EXPECT_TRUE (matches (summaries[2].text, "SUMMARY," + kT3 + ",uiTick,2,-2\\.000,0\\.000")) << summaries[2].text;
    EXPECT_FALSE (summaries[0].crlf);

    const auto deadline = withPrefix (lines, "DEADLINE,");
    ASSERT_EQ (deadline.size(), 1u);
    // Three blocks, of which only 10.5 exceeds the deadline of 10. Of the two gaps, 25 exceeds
    // twice the deadline and 20 merely equals it.
    EXPECT_TRUE (matches (deadline[0].text, "DEADLINE," + kT3 + ",10\\.000,3,1,1")) << deadline[0].text;
    EXPECT_TRUE (deadline[0].crlf);

    // Summary and deadline lines of one drain share one time.
    EXPECT_EQ (splitFields (summaries[0].text)[1], splitFields (deadline[0].text)[1]);

    const auto details = withPrefix (lines, "DETAIL,");
    // One missed block dumps the records of every kind, not just its own. They keep the order of
    // the pushes, so index 2 is the 10.5 ms block and index 5 the first uiTick.
    ASSERT_EQ (details.size(), 7u);
    EXPECT_TRUE (matches (details[2].text, R"(DETAIL,\d+\.\d{4},audioBlock,10\.500,512\.000)")) << details[2].text;
    EXPECT_TRUE (matches (details[5].text, R"(DETAIL,\d+\.\d{4},uiTick,-1\.000,0\.000)")) << details[5].text;
    EXPECT_TRUE (details[0].crlf);

    // Line order inside a drain block: summaries, deadline, details.
    const auto position = [&lines] (const std::string& prefix)
    {
        return std::find_if (lines.begin(), lines.end(), [&] (const LogLine& l) { return startsWith (l.text, prefix); }) - lines.begin();
    };
    EXPECT_LT (position ("SUMMARY,"), position ("DEADLINE,"));
    EXPECT_LT (position ("DEADLINE,"), position ("DETAIL,"));
}

// deadlineMs is left as the fixture provides it. Even very long blocks and gaps are then just
// summarised, because these two kinds trigger a dump through the deadline alone.
TEST_F (DiagLogFileTest, NoDeadlineMeansNoMissCountingAndNoDeadlineLine)
{
    logger->registerInstance();
    logger->drainAndWrite (false);

    logger->push (Kind::audioBlock, 500.0f, 64.0f);
    logger->push (Kind::audioGap, 900.0f, 64.0f);

    const auto lines = drain();
    EXPECT_EQ (withPrefix (lines, "SUMMARY,").size(), 2u);
    EXPECT_TRUE (withPrefix (lines, "DEADLINE,").empty());
    EXPECT_TRUE (withPrefix (lines, "DETAIL,").empty());
}

TEST_F (DiagLogFileTest, EachKindDumpsOnlyAboveItsOwnLimit)
{
    struct Case
    {
        Kind kind;
        float v1;
        bool dumps;
    };

    // The paired cases sit on the limit and 0.5 above it, so a value equal to the limit must not
    // dump. The last four kinds stay quiet even at a million; audioBlock is among them because no
    // deadline is set here.
    const Case cases[] = {
        { Kind::uiTick, 20.0f, false },    { Kind::uiTick, 20.5f, true },
        { Kind::uiGap, 100.0f, false },    { Kind::uiGap, 100.5f, true },
        { Kind::paint, 16.0f, false },     { Kind::paint, 16.5f, true },
        { Kind::watchdog, 50.0f, false },  { Kind::watchdog, 50.5f, true },
        { Kind::filmWait, 5.0f, false },   { Kind::filmWait, 5.5f, true },
        { Kind::gpuEncode, 2.0f, false },  { Kind::gpuEncode, 2.5f, true },
        { Kind::gpuWait, 1.0f, false },    { Kind::gpuWait, 1.5f, true },
        { Kind::postPaint, 50.0f, false }, { Kind::postPaint, 50.5f, true },
        { Kind::audioCore, 1.0e6f, false }, { Kind::mouse, 1.0e6f, false },
        { Kind::paintArea, 1.0e6f, false }, { Kind::audioBlock, 1.0e6f, false },
    };

    logger->registerInstance();
    logger->drainAndWrite (false);

    for (const auto& c : cases)
    {
        // A fresh dump window for every case, so the rate limit never interferes.
        logger->advanceTimeForTesting (61.0);
        logger->push (c.kind, c.v1, 0.0f);

        // A record that did not dump stays undumped, but the 61 s step makes it too old for the
        // next case's dump. That is why a dumping case expects exactly one line.
        const auto lines = drain();
        const auto details = withPrefix (lines, "DETAIL,");
        // A plain expectation lets the loop go on, so one run names every kind whose limit is
        // wrong.
        EXPECT_EQ (details.size(), c.dumps ? 1u : 0u)
            << DiagLogger::kKindName[(int) c.kind] << " v1=" << c.v1;
    }
}

TEST_F (DiagLogFileTest, DumpsAreRateLimitedToSixPerMinute)
{
    logger->registerInstance();
    logger->drainAndWrite (false);

    int dumped = 0;
    for (int i = 0; i < 7; ++i)
    {
        // Time stands still during the loop, so all seven triggers fall into one window and the
        // seventh is refused.
        logger->push (Kind::paint, 40.0f, 1.0f);
        if (! withPrefix (drain(), "DETAIL,").empty())
            ++dumped;
    }
    EXPECT_EQ (dumped, 6);

    // The first trigger after the window queues the report and dumps again.
    logger->advanceTimeForTesting (61.0);
    logger->push (Kind::paint, 40.0f, 1.0f);
    auto lines = drain();
    EXPECT_EQ (withPrefix (lines, "DETAIL,").size(), 1u);
    // The 61 s step also makes the clock line due. The report on suppressed dumps is queued too
    // late for this drain's events and appears in the next one.
    EXPECT_TRUE (withPrefix (lines, "EVENT").size() == 1u) << "only the clock line; the report follows next drain";

    lines = drain();
    ASSERT_EQ (lines.size(), 1u);
    // Counts the seventh trigger of the loop. As a queued event the line ends in a bare line feed,
    // unlike the report of the final drain in the next test.
    EXPECT_TRUE (matches (lines[0].text, "EVENT," + kT3 + ",diag,suppressedDumps=1")) << lines[0].text;
    EXPECT_FALSE (lines[0].crlf);
}

// Leaving as the last instance forces a final drain that dumps regardless of limits and rate. It
// must also report the suppressed dumps at once, since no later drain could do so.
TEST_F (DiagLogFileTest, FinalDrainDumpsAndReportsSuppressedDumps)
{
    logger->registerInstance();
    logger->drainAndWrite (false);

    for (int i = 0; i < 7; ++i)
    {
        logger->push (Kind::paint, 40.0f, 1.0f);
        logger->drainAndWrite (false);
    }

    logger->push (Kind::mouse, 3.0f, 0.0f);  // no limit of its own: only the force dumps it
    // The line count is taken before unregisterInstance, which writes and closes the file, so
    // linesFrom returns just the final drain's output.
    const auto before = lineCount();
    logger->unregisterInstance();
    const auto lines = linesFrom (before);

    // The suppressed dump's record was never written, so the final dump carries it too.
    const auto details = withPrefix (lines, "DETAIL,");
    // The two lines are the seventh paint record, consumed by its drain but never dumped, and the
    // mouse record pushed just before leaving.
    ASSERT_EQ (details.size(), 2u);
    EXPECT_TRUE (matches (details[0].text, R"(DETAIL,\d+\.\d{4},paint,40\.000,1\.000)")) << details[0].text;
    EXPECT_TRUE (matches (details[1].text, R"(DETAIL,\d+\.\d{4},mouse,3\.000,0\.000)")) << details[1].text;

    ASSERT_FALSE (lines.empty());
    EXPECT_TRUE (matches (lines.back().text, "EVENT," + kT3 + ",diag,suppressedDumps=1")) << lines.back().text;
    EXPECT_TRUE (lines.back().crlf);
    EXPECT_FALSE (logger->hasOpenFileForTesting());
}

// The paint record exceeds its limit and is dumped by the drain before, so the forced final dump
// has nothing left and must not repeat it.
TEST_F (DiagLogFileTest, FinalDrainWithoutNewRecordsWritesNoDump)
{
    logger->registerInstance();
    logger->push (Kind::paint, 40.0f, 1.0f);
    logger->drainAndWrite (false);

    const auto before = lineCount();
    logger->unregisterInstance();
    const auto lines = linesFrom (before);
    EXPECT_TRUE (withPrefix (lines, "DETAIL,").empty());
    EXPECT_TRUE (withPrefix (lines, "SUMMARY,").empty());
}

TEST_F (DiagLogFileTest, DetailDumpHoldsOnlyRecordsNewerThanTheLastDumpAndAtMostThreeSecondsOld)
{
    logger->registerInstance();
    logger->drainAndWrite (false);

    logger->push (Kind::paint, 30.0f, 1.0f);
    ASSERT_EQ (withPrefix (drain(), "DETAIL,").size(), 1u);

    logger->push (Kind::paint, 31.0f, 2.0f);
    // The 30 ms record is also less than three seconds old, but it was in the previous dump and
    // must not appear twice.
    auto details = withPrefix (drain(), "DETAIL,");
    ASSERT_EQ (details.size(), 1u);
    EXPECT_TRUE (matches (details[0].text, R"(DETAIL,\d+\.\d{4},paint,31\.000,2\.000)")) << details[0].text;

    logger->push (Kind::mouse, 1.0f, 0.0f);   // never dumped: older than 3 s when the dump comes
    logger->drainAndWrite (false);
    // The mouse record is newer than the last dump, so its age of five seconds is the one reason
    // to leave it out. Without this step it would be dumped together with the paint record.
    logger->advanceTimeForTesting (5.0);
    logger->push (Kind::paint, 32.0f, 3.0f);
    details = withPrefix (drain(), "DETAIL,");
    ASSERT_EQ (details.size(), 1u);
    EXPECT_TRUE (matches (details[0].text, R"(DETAIL,\d+\.\d{4},paint,32\.000,3\.000)")) << details[0].text;
}

// Pushes 100 more records than the ring holds without a drain in between. The loss has to be
// reported, and the summary may count just the records that survived.
TEST_F (DiagLogFileTest, OverrunRingReportsLostRecords)
{
    logger->registerInstance();
    logger->drainAndWrite (false);

    // With 100 too many, the report must read exactly 100, which rules out a count that is one off
    // at the wrap. The mouse kind has no dump limit, so no detail lines get in the way.
    const int extra = 100;
    for (int i = 0; i < (int) DiagLogger::kRingSize + extra; ++i)
        logger->push (Kind::mouse, 1.0f, 0.0f);

    const auto lines = drain();
    const auto lost = withPrefix (lines, "EVENT");
    ASSERT_EQ (lost.size(), 1u);
    EXPECT_TRUE (matches (lost[0].text, "EVENT," + kT3 + ",diag,dropped=100")) << lost[0].text;
    EXPECT_FALSE (lost[0].crlf);

    const auto summaries = withPrefix (lines, "SUMMARY,");
    ASSERT_EQ (summaries.size(), 1u);
    // Field 3 of a SUMMARY line is the count.
    EXPECT_EQ (splitFields (summaries[0].text)[3], std::to_string (DiagLogger::kRingSize));
}

// The queue keeps the oldest lines when full: of n=0 to n=501 the last one is refused.
TEST_F (DiagLogFileTest, PendingEventQueueHoldsAtMost501Lines)
{
    logger->registerInstance();
    for (int i = 0; i < 502; ++i)
        logger->event ("editor", "n=" + juce::String (i));
    logger->drainAndWrite (false);

    const auto events = withPrefix (readLogLines (onlyLogFile()), "EVENT");
    // 501 queued lines plus the clock line.
    ASSERT_EQ (events.size(), 502u);
    EXPECT_TRUE (startsWith (splitFields (events[500].text)[3], "n=500"));
    // Index 501 would hold n=501 if it had been queued; the clock line stands there instead.
    EXPECT_NE (splitFields (events[501].text)[2], "editor");
}

// The file is replaced after the drain that outgrows the limit, and the new one stays empty until
// the next drain. Header lines queued in between therefore still get into its header block.
TEST_F (DiagLogFileTest, RollOverOpensANewFileThatGetsItsOwnHeaderAtTheNextDrain)
{
    logger->setRollOverBytesForTesting (2000);
    logger->registerInstance();
    logger->headerLine ("plugin", "Tarvo 1.7.0 build 438");
    logger->drainAndWrite (false);

    // Only a drain that consumed records checks the size.
    for (int i = 0; i < 40; ++i)
        logger->event ("editor", "padding=" + juce::String::repeatedString ("x", 40));
    logger->push (Kind::mouse, 1.0f, 0.0f);
    logger->drainAndWrite (false);

    auto files = logFiles();
    ASSERT_EQ (files.size(), 2u);
    // The order of logFiles is not relied on; the file that has content is the one that rolled
    // over.
    const auto grown = files[0].getSize() > 0 ? files[0] : files[1];
    const auto fresh = grown == files[0] ? files[1] : files[0];
    EXPECT_GT (grown.getSize(), 2000);
    EXPECT_EQ (fresh.getSize(), 0);

    // The plugin line went out with the first header block and is not repeated, so this is the one
    // extra header line of the new file.
    logger->headerLine ("note", "after roll-over");
    logger->event ("editor", "next");
    logger->drainAndWrite (false);

    const auto lines = readLogLines (fresh);
    ASSERT_GE (lines.size(), 5u);
    EXPECT_EQ (lines[0].text, "# Tarvo diagnostic log");
    EXPECT_EQ (lines[2].text, "# note=after roll-over") << "only header lines queued since the last header block";
    EXPECT_EQ (lines[3].text, kColumns);
    EXPECT_TRUE (matches (lines[4].text, "EVENT," + kT3 + ",editor,next")) << lines[4].text;
}

// Covers three drains: one that rolls over and cannot open a new file, one that tries again in
// vain, and one that succeeds once the obstacle is gone. Events queued meanwhile must survive the
// wait.
TEST_F (DiagLogFileTest, FailedRollOverIsRetriedAtTheNextDrain)
{
    logger->setRollOverBytesForTesting (500);
    logger->registerInstance();
    logger->drainAndWrite (false);

    // The folder vanishes and a plain file takes its name: neither the folder nor a file in
    // it can be created, whoever runs the test.
    const auto moved = root.getChildFile ("moved-logs");
    ASSERT_TRUE (logs.moveFileTo (moved));
    ASSERT_TRUE (logs.replaceWithText ("in the way"));

    // Twenty lines of at least 67 characters make 1340 bytes, well over the limit of 500. The
    // mouse record is needed as well, because the size is checked after consuming records.
    for (int i = 0; i < 20; ++i)
        logger->event ("editor", "padding=" + juce::String::repeatedString ("x", 40));
    logger->push (Kind::mouse, 1.0f, 0.0f);
    logger->drainAndWrite (false);
    EXPECT_FALSE (logger->hasOpenFileForTesting());

    // Queued while no file is open. The next drain fails to open one and must leave the line in
    // the queue.
    logger->event ("editor", "while-closed");
    logger->drainAndWrite (false);
    EXPECT_FALSE (logger->hasOpenFileForTesting());

    ASSERT_TRUE (logs.deleteFile());
    // Nothing new is pushed: a closed file alone is reason enough for the drain to try again,
    // recreating the folder as well.
    logger->drainAndWrite (false);
    ASSERT_TRUE (logger->hasOpenFileForTesting());

    const auto lines = readLogLines (onlyLogFile());
    ASSERT_GE (lines.size(), 4u);
    EXPECT_EQ (lines[0].text, "# Tarvo diagnostic log");
    EXPECT_EQ (lines[2].text, kColumns);
    // The waiting event is the first one after the columns, so the padding lines went to the
    // earlier file and are not written twice.
    EXPECT_TRUE (matches (lines[3].text, "EVENT," + kT3 + ",editor,while-closed")) << lines[3].text;

    logger->unregisterInstance();
    EXPECT_FALSE (logger->hasOpenFileForTesting());
}

TEST_F (DiagLogFileTest, StartKeepsTheNewestTwentyAndDeletesFilesOlderThanFourteenDays)
{
    ASSERT_TRUE (logs.createDirectory().wasOk());
    const auto nowMs = juce::Time::currentTimeMillis();
    // The 64-bit type matters: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
    const juce::int64 minute = 60 * 1000;
    const juce::int64 day = 24 * 60 * minute;

    const auto makeFile = [] (const juce::File& file, juce::int64 modifiedMs)
    {
        EXPECT_TRUE (file.replaceWithText ("old"));
        // The time is set after the content, because writing the file would bring its modification
        // time back to now.
        EXPECT_TRUE (file.setLastModificationTime (juce::Time (modifiedMs)));
    };

    std::vector<juce::File> recent;
    for (int i = 0; i < 25; ++i)
    {
        // Names in the opposite order of age, so that sorting by name would pick wrongly.
        recent.push_back (logs.getChildFile ("Tarvo_diag_20240101_0000" + juce::String (i).paddedLeft ('0', 2) + "_0000000" + juce::String (i % 10) + ".csv"));
        // The ages run from 84 minutes for file 0 to 60 minutes for file 24, far below the age
        // limit, so the count alone decides which of these go.
        makeFile (recent.back(), nowMs - 60 * minute - (juce::int64) (24 - i) * minute);
    }

    const auto stale = logs.getChildFile ("Tarvo_diag_20200101_000000_deadbeef.csv");
    // One day past the age limit, with a matching name: this file goes because of its age.
    makeFile (stale, nowMs - 15 * day);
    // Both this file and the nested one are twice as old as allowed. They must stay because one
    // name does not match and the other lies in a subfolder, which the clean-up does not enter.
    const auto unrelated = logs.getChildFile ("notes.csv");
    makeFile (unrelated, nowMs - 30 * day);
    const auto nested = logs.getChildFile ("archive").getChildFile ("Tarvo_diag_20200101_000000_cafebabe.csv");
    ASSERT_TRUE (nested.getParentDirectory().createDirectory().wasOk());
    makeFile (nested, nowMs - 30 * day);

    // Registration alone triggers the clean-up; no drain is needed.
    logger->registerInstance();

    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (unrelated.exists());
    EXPECT_TRUE (nested.exists());

    // The oldest five go; with the new file there are 21.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ (recent[(size_t) i].exists(), i >= 5) << "file " << i;
    EXPECT_EQ (logFiles().size(), 21u);
}

// The marker is looked at when the first instance registers, and it counts only as a plain file.
// With logging off the other calls are still made and must leave no file behind.
TEST_F (DiagLogFileTest, DiagOffMarkerFileDisablesLoggingButAFolderOfThatNameDoesNot)
{
    struct Case
    {
        const char* name;
        bool markerIsFolder;
        bool expectLogging;
    };

    for (const auto& c : { Case { "marker file", false, false }, Case { "marker folder", true, true } })
    {
        SCOPED_TRACE (c.name);
        // The framework has already set up the fixture once, so it is torn down and set up again
        // by hand to give each case its own folders and logger. The framework's own TearDown then
        // pairs with the last SetUp.
        TearDown();
        SetUp();

        const auto marker = productFolder.getChildFile ("diag.off");
        ASSERT_TRUE (productFolder.createDirectory().wasOk());
        // The marker file is empty: its existence counts, not its content.
        ASSERT_TRUE (c.markerIsFolder ? marker.createDirectory().wasOk() : marker.replaceWithText (""));

        logger->registerInstance();
        logger->headerLine ("plugin", "x");
        logger->event ("prepare", "x");
        logger->push (Kind::audioBlock, 1.0f, 64.0f);

        EXPECT_EQ (logger->enabled.load(), c.expectLogging);
        EXPECT_EQ (logFiles().size(), c.expectLogging ? 1u : 0u);

        // A second instance does not retry while the first is registered.
        if (! c.expectLogging)
        {
            // Removing the marker while an instance is registered changes nothing yet, because the
            // decision is kept until the count has returned to zero.
            ASSERT_TRUE (marker.deleteFile());
            logger->registerInstance();
            EXPECT_FALSE (logger->enabled.load());
            EXPECT_TRUE (logFiles().empty());
            // Takes back the second registration, so that the call below brings the count to zero
            // in both cases.
            logger->unregisterInstance();
        }

        logger->unregisterInstance();
        EXPECT_EQ (logger->instanceCount.load(), 0);

        if (! c.expectLogging)
        {
            // All gone: the next first instance starts it, the marker being gone now.
            logger->registerInstance();
            EXPECT_TRUE (logger->enabled.load());
            logger->unregisterInstance();
        }
    }
}

} // namespace
} // namespace tarvo::diagtest
