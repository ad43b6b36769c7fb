// Registration, start and stop, the threads, and the record ring under load.

#include "DiagTestSupport.h"

#include "diagnostics/DiagFormat.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <regex>

namespace tarvo::diagtest
{
namespace
{
using Kind = DiagLogger::Kind;

using DiagLoggerLifecycleTest = DiagLoggerFixture;

// The fixture keeps the threads off, so no background drain or watchdog record can disturb the
// counts. The only drain that writes the records is the one the last unregistration performs.
TEST_F (DiagLoggerLifecycleTest, FirstInstanceStartsLastInstanceStopsAndARestartOpensAFreshFile)
{
    EXPECT_EQ (logger->registerInstance(), 1);
    EXPECT_TRUE (logger->enabled.load());
    logger->headerLine ("plugin", "first");

    EXPECT_EQ (logger->registerInstance(), 2);
    logger->headerLine ("plugin", "second");
    EXPECT_EQ (logFiles().size(), 1u) << "the second instance only counts itself";

    // Two records of one kind between drains fold into a single SUMMARY line, whose field 3 holds
    // the number of records, here 2.
    logger->push (Kind::audioBlock, 1.0f, 64.0f);
    logger->push (Kind::audioBlock, 1.0f, 64.0f);

    EXPECT_EQ (logger->unregisterInstance(), 1);
    EXPECT_TRUE (logger->enabled.load());
    EXPECT_TRUE (logger->hasOpenFileForTesting());

    EXPECT_EQ (logger->unregisterInstance(), 0);
    EXPECT_FALSE (logger->enabled.load());
    EXPECT_FALSE (logger->running.load());
    EXPECT_FALSE (logger->hasOpenFileForTesting());

    // The final drain wrote everything: both instances' header lines and the records.
    const auto first = onlyLogFile();
    const auto firstLines = readLogLines (first);
    // Indices 2 and 3 are read next without a bounds check, so a shorter file has to end the test
    // here.
    ASSERT_GE (firstLines.size(), 4u);
    EXPECT_EQ (firstLines[2].text, "# plugin=first");
    EXPECT_EQ (firstLines[3].text, "# plugin=second");
    const auto summaries = withPrefix (firstLines, "SUMMARY,");
    ASSERT_EQ (summaries.size(), 1u);
    EXPECT_EQ (splitFields (summaries[0].text)[3], "2");

    // Ignored while stopped, and an unmatched unregistration changes nothing.
    logger->push (Kind::audioBlock, 1.0f, 64.0f);
    logger->event ("editor", "ignored");
    // The count stays at 0 instead of falling to -1. With -1 the next registration would return 0
    // and would not be recognised as the first instance.
    EXPECT_EQ (logger->unregisterInstance(), 0);
    EXPECT_EQ (logger->instanceCount.load(), 0);

    // A new first instance: new file with its own header block, indices from 0 again.
    EXPECT_EQ (logger->registerInstance(), 1);
    logger->push (Kind::audioBlock, 2.0f, 64.0f);
    logger->unregisterInstance();

    auto files = logFiles();
    ASSERT_EQ (files.size(), 2u);
    // The list is sorted by name, so the new file is found by being different from the first, not
    // by its position.
    const auto second = files[0] == first ? files[1] : files[0];
    const auto secondLines = readLogLines (second);
    ASSERT_FALSE (secondLines.empty());
    EXPECT_EQ (secondLines[0].text, "# Tarvo diagnostic log");
    // This run made no headerLine call, so a plugin line here could only have been carried over
    // from the previous run.
    EXPECT_TRUE (withPrefix (secondLines, "# plugin=").empty());
    for (const auto& line : secondLines)
        EXPECT_EQ (line.text.find ("ignored"), std::string::npos);
    const auto secondSummaries = withPrefix (secondLines, "SUMMARY,");
    ASSERT_EQ (secondSummaries.size(), 1u);
    // Had the push made while stopped stayed in the ring, this count would be 2 instead of 1.
    EXPECT_EQ (splitFields (secondSummaries[0].text)[3], "1");
}

TEST_F (DiagLoggerLifecycleTest, ThreadThatCannotBeCreatedLeavesLoggingOffWithoutThrowing)
{
    // The number selects which thread creation fails. With 1 no thread ever runs; with 2 the
    // writer has already been created when the watchdog fails, so the start must also wind the
    // writer down before liveThreadCount can be 0.
    for (const int failing : { 1, 2 })
    {
        SCOPED_TRACE (failing == 1 ? "writer thread" : "watchdog thread");

        logger->setThreadsEnabledForTesting (true);
        logger->setThreadStartFailureForTesting (failing);

        EXPECT_NO_THROW (logger->registerInstance());
        EXPECT_FALSE (logger->enabled.load());
        EXPECT_FALSE (logger->running.load());
        EXPECT_EQ (logger->liveThreadCount(), 0);
        EXPECT_FALSE (logger->hasOpenFileForTesting());
        EXPECT_TRUE (logFiles().empty()) << "the unused empty file is removed";

        logger->push (Kind::audioBlock, 1.0f, 64.0f);
        logger->event ("prepare", "ignored");

        // The failed start still counted the instance, so its unregistration has to bring the
        // count back to 0. Otherwise the registration below would not be a first one and would
        // start nothing.
        EXPECT_NO_THROW (logger->unregisterInstance());
        EXPECT_EQ (logger->instanceCount.load(), 0);

        // Once threads can be made again, the next first instance logs.
        logger->setThreadStartFailureForTesting (0);
        logger->registerInstance();
        EXPECT_TRUE (logger->running.load());
        EXPECT_EQ (logger->liveThreadCount(), 2);
        logger->unregisterInstance();
        EXPECT_EQ (logger->liveThreadCount(), 0);

        // The successful run leaves a file behind. It is deleted so that the next pass can again
        // expect an empty folder after its failed start.
        for (const auto& file : logFiles())
            file.deleteFile();
    }
}

TEST_F (DiagLoggerLifecycleTest, RacingRegistrationsNeverLeaveARegisteredInstanceWithoutLogging)
{
    // One instance is prepared while another, the last registered, is destroyed. Whatever
    // the interleaving, an instance that is registered must find the logger running, and
    // starting while a stop still owns the threads must not happen.
    logger->setThreadsEnabledForTesting (true);

    std::atomic<int> notRunningWhileRegistered { 0 };
    std::atomic<bool> go { false };

    const auto cycle = [&]
    {
        // The threads spin until all three exist, so their cycles overlap instead of running one
        // after another.
        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < 25; ++i)
        {
            logger->registerInstance();
            // Between its own two calls this thread holds a registration, so the count is at least
            // 1 whatever the others do. Both flags must therefore be set as soon as
            // registerInstance returns, even when another thread was just stopping the logger.
            if (! logger->running.load() || ! logger->enabled.load())
                ++notRunningWhileRegistered;
            logger->unregisterInstance();
        }
    };

    std::thread a (cycle), b (cycle), c (cycle);
    go = true;
    a.join();
    b.join();
    c.join();

    // All 75 cycles are balanced and joined by now, so the logger must be fully stopped, with no
    // thread or open file left over from an interleaved start.
    EXPECT_EQ (notRunningWhileRegistered.load(), 0);
    EXPECT_EQ (logger->instanceCount.load(), 0);
    EXPECT_FALSE (logger->running.load());
    EXPECT_FALSE (logger->enabled.load());
    EXPECT_EQ (logger->liveThreadCount(), 0);
    EXPECT_FALSE (logger->hasOpenFileForTesting());
}

TEST_F (DiagLoggerLifecycleTest, WriterAndWatchdogThreadsFillTheFile)
{
    logger->setThreadsEnabledForTesting (true);
    logger->registerInstance();
    logger->event ("prepare", "threads");

    // Field 2 of a SUMMARY line names the record kind. A watchdog summary needs both threads: one
    // to push the record, the other to drain it to disk. The test itself neither pushes such a
    // record nor drains.
    const auto hasWatchdogSummary = [this]
    {
        for (const auto& file : logFiles())
            for (const auto& line : readLogLines (file))
                if (startsWith (line.text, "SUMMARY,") && splitFields (line.text)[2] == "watchdog")
                    return true;
        return false;
    };

    EXPECT_TRUE (waitFor (hasWatchdogSummary)) << "the writer drains and the watchdog pushes";
    logger->unregisterInstance();

    const auto lines = readLogLines (onlyLogFile());
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines[0].text, "# Tarvo diagnostic log");
    // Repeated drains append to the file, so the title line must occur once and not once per
    // drain.
    EXPECT_EQ (withPrefix (lines, "# Tarvo diagnostic log").size(), 1u);
    EXPECT_EQ (logger->liveThreadCount(), 0);
}

TEST_F (DiagLoggerLifecycleTest, ExitLeavesStorageAliveForAWriterThatDoesNotEndInTime)
{
    logger->setThreadsEnabledForTesting (true);

    std::atomic<bool> providerEntered { false };
    std::promise<void> release;
    // The provider lambda keeps its own copy of the future, which a shared future allows and a
    // plain one does not.
    auto released = release.get_future().share();

    logger->addStatProvider (1, [&providerEntered, released]
    {
        providerEntered = true;
        released.wait();
        return juce::String ("late");
    });

    logger->registerInstance();
    // Waiting until the provider has been entered makes sure the writer is really blocked, so the
    // short exit limit below must run out.
    ASSERT_TRUE (waitFor ([&] { return providerEntered.load(); }));

    // The writer is stuck inside a drain: the exit gives up waiting and must not free the
    // logger's storage under it.
    EXPECT_FALSE (logger->shutdownForExit (20));
    EXPECT_FALSE (logger->enabled.load());
    // At least the blocked writer is still alive; whether the watchdog has already ended is left
    // open.
    EXPECT_GE (logger->liveThreadCount(), 1);

    release.set_value();
    // The writer must be gone before the file is read and before the test's locals, which the
    // provider uses by reference, are destroyed.
    ASSERT_TRUE (waitFor ([this] { return logger->liveThreadCount() == 0; }));

    // The drain the writer finished went into the still-open file.
    bool lateLine = false;
    for (const auto& line : readLogLines (onlyLogFile()))
        lateLine = lateLine || line.text.find (",gpuStat,late") != std::string::npos;
    EXPECT_TRUE (lateLine);

    // The provider refers to a local of this test, so it is taken out before that local goes away;
    // the logger itself lives on until TearDown.
    logger->removeStatProvider (1);
}

TEST_F (DiagLoggerLifecycleTest, ExitJoinsThreadsThatEndInTimeAndClosesTheFile)
{
    logger->setThreadsEnabledForTesting (true);
    logger->registerInstance();

    // True means that the threads were joined within the limit, which is generous because nothing
    // blocks them here.
    EXPECT_TRUE (logger->shutdownForExit (5000));
    EXPECT_EQ (logger->liveThreadCount(), 0);
    EXPECT_FALSE (logger->hasOpenFileForTesting());
    EXPECT_FALSE (logger->enabled.load());

    // Instances destroyed after the exit began neither restart nor stop anything.
    logger->unregisterInstance();
    // The count goes from 0 to 1 again, which would normally start the logger; after an exit it
    // must not.
    logger->registerInstance();
    EXPECT_FALSE (logger->running.load());
    EXPECT_EQ (logger->liveThreadCount(), 0);
}

TEST_F (DiagLoggerLifecycleTest, EveryPushedRecordIsReadOnceOrCountedAsLost)
{
    // With the threads off, this test thread is the only one that drains while the producers push.
    logger->registerInstance();
    logger->drainAndWrite (false);

    constexpr int producers = 4;
    constexpr int perProducer = 150000;
    std::atomic<int> finished { 0 };

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
    {
        threads.emplace_back ([this, p, &finished]
        {
            for (int i = 0; i < perProducer; ++i)
            {
                // v1 and v2 equal and below every dump limit: a torn record would show.
                const float value = (float) ((i + p) % 5) * 0.25f;
                // Kinds run from 1 to 13 and values from 0 to 1 in steps of 0.25. For i = 12 and p
                // = 1 the sum is 13, giving kind 1 and value 0.75.
                logger->push ((Kind) (1 + (i + p) % 13), value, value);
            }
            ++finished;
        });
    }

    int drains = 0;
    // Draining races with the producers on purpose. Whatever they push after the last pass is left
    // for the final drain in unregisterInstance.
    while (finished.load() < producers)
    {
        logger->drainAndWrite (false);
        ++drains;
    }

    for (auto& t : threads)
        t.join();

    // One record after the last drain, so that the final drain has something to dump.
    logger->push (Kind::mouse, 0.5f, 0.5f);
    logger->unregisterInstance();

    std::uint64_t read = 0, lost = 0;
    int details = 0;
    const std::regex droppedLine (R"(EVENT,\d+\.\d{3},diag,dropped=(\d+))");

    for (const auto& file : logFiles())
    {
        for (const auto& line : readLogLines (file))
        {
            std::smatch m;
            if (startsWith (line.text, "SUMMARY,"))
            {
                // Summaries count the records that were read, and the dropped events count those
                // overwritten before a drain reached them.
                read += std::stoull (splitFields (line.text)[3]);
            }
            else if (std::regex_match (line.text, m, droppedLine))
            {
                lost += std::stoull (m[1].str());
            }
            else if (startsWith (line.text, "DETAIL,"))
            {
                const auto fields = splitFields (line.text);
                // Fields 3 and 4 are the two values of one record. A mix of two pushes could show
                // 0.25 beside 0.75.
                EXPECT_EQ (fields[3], fields[4]) << line.text;
                ++details;
            }
        }
    }

    // Four producers with 150000 records each plus the mouse record make 600001. A record counted
    // twice or missed without being reported breaks the sum.
    EXPECT_EQ (read + lost, (std::uint64_t) producers * perProducer + 1)
        << "read " << read << ", lost " << lost << " in " << drains << " drains";
    // Without any DETAIL line the check for torn records would have passed without comparing
    // anything.
    EXPECT_GT (details, 0) << "the final drain dumps the newest records";
}

TEST (DiagLogFolder, LivesInTheUserConfigFolder)
{
    // The test runner points HOME at a scratch folder and clears XDG_CONFIG_HOME.
    const auto* home = std::getenv ("HOME");
    // A missing HOME ends the test before the null pointer is used as a path.
    ASSERT_NE (home, nullptr);

    const auto expected = juce::File (home).getChildFile (".config").getChildFile ("Brenmoor")
                              .getChildFile ("Tarvo").getChildFile ("Logs");
    EXPECT_EQ (logDirectory(), expected);
    // This logger gets no folder override, unlike the fixture's, so it shows the default location.
    EXPECT_EQ (DiagLogger().currentLogDirectory(), expected);
}

TEST (DiagFormat, FixedPointTextRoundsToNearestWithoutNegativeZero)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };

    // At three decimals -0.0001 rounds to zero and must lose its sign, while 0.12344 and 0.12346
    // fall on either side of a rounding step at four.
    const Case cases[] = {
        { 0.0, 3, "0.000" },          { 8.5, 3, "8.500" },          { -2.0, 3, "-2.000" },
        { -0.0001, 3, "0.000" },      { 1234567.25, 3, "1234567.250" }, { 0.12344, 4, "0.1234" },
        { 0.12346, 4, "0.1235" },     { 1.0e-9, 3, "0.000" },       { 10.0626, 3, "10.063" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (diagformat::fixed (c.value, c.decimals), c.text) << c.value;
}

TEST (DiagFormat, IsoTimeRoundTripsThroughTheFramework)
{
    // Months count from 0 in this constructor, so 4 is May and appears as 05 in the text. The
    // final argument selects local time.
    const juce::int64 ms = juce::Time (2024, 4, 1, 13, 45, 7, 123, true).toMilliseconds();
    const auto text = diagformat::isoTime (ms);

    // The offset depends on the time zone of the machine, so both Z and a numeric offset are
    // accepted.
    EXPECT_TRUE (std::regex_match (text, std::regex (R"(2024-05-01T13:45:07\.123(Z|[+-]\d\d:\d\d))"))) << text;
    EXPECT_EQ (juce::Time::fromISO8601 (text).toMilliseconds(), ms);
    EXPECT_EQ (text, juce::Time (ms).toISO8601 (true).toStdString());
}

} // namespace
} // namespace tarvo::diagtest
