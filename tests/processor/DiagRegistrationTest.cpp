/*
 * Prepares and destroys processors and checks how they register with the process-wide DiagLogger:
 * the instance count, the start and stop of logging, the deadline and the CSV files written. The
 * fixture redirects the logger to a scratch folder; a test destroys its processors, which stops
 * the logger, and then reads the files back through readLog. Expected prepare events are built by
 * prepareDetail and compared as whole strings. The logger is shared by the process, so a processor
 * left alive at the end of a test would make the next SetUp fail.
 */
#include "diagnostics/DiagLogger.h"
#include "processor/PluginProcessor.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
struct LogFile
{
    std::vector<std::string> header;   // "# key=value" lines
    std::vector<std::pair<std::string, std::string>> events;   // category, detail
};

// Keeps header and event lines in file order and drops the rest, including event lines with fewer
// than four fields.
LogFile readLog (const juce::File& file)
{
    LogFile log;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    for (const auto& l : lines)
    {
        const auto line = l.trimCharactersAtEnd ("\r").toStdString();
        // rfind with start position 0 can match just at the beginning of the line, which makes it
        // a prefix test.
        if (line.rfind ("# ", 0) == 0)
            log.header.push_back (line);
        else if (line.rfind ("EVENT,", 0) == 0)
        {
            // EVENT,time,category,detail (the detail holds no comma)
            juce::StringArray fields;
            // "EVENT,12,prepare,sr=44100;block=512" splits into four fields, with the category at
            // index 2 and the detail at index 3. Details separate their own parts with semicolons,
            // so they stay in one piece.
            fields.addTokens (juce::String (line), ",", {});
            if (fields.size() >= 4)
                log.events.emplace_back (fields[2].toStdString(), fields[3].toStdString());
        }
    }
    return log;
}

// Returns a count rather than a yes or no, so a header line written twice fails a test just like a
// missing one.
int countStarting (const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind (prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::vector<std::string> detailsOf (const LogFile& log, const std::string& category)
{
    std::vector<std::string> out;
    for (const auto& [c, d] : log.events)
        if (c == category)
            out.push_back (d);
    return out;
}

/** Points the process's logger at a fresh folder ("<tmp>/Logs", so "diag.off" goes in
    "<tmp>") and checks that no other test left an instance registered. */
class DiagRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = std::make_unique<tarvo::test::ScratchFolder> ("tarvo-diagreg");
        root = juce::File (scratch->path());
        // Checked before the redirect, so a leftover instance stops the test before it touches the
        // logger's folder.
        ASSERT_EQ (log().instanceCount.load(), 0);
        ASSERT_FALSE (log().running.load());
        log().setLogDirectoryForTesting (logs());
    }

    void TearDown() override
    {
        // The logger is pointed away from the scratch folder before the object that holds the
        // folder is released.
        log().setLogDirectoryForTesting (juce::File());
        scratch.reset();
    }

    static tarvo::DiagLogger& log() { return tarvo::DiagLogger::get(); }
    juce::File logs() const { return root.getChildFile ("Logs"); }

    juce::Array<juce::File> logFiles() const
    {
        auto files = logs().findChildFiles (juce::File::findFiles, false, "Tarvo_diag_*.csv");
        // The order in which a directory search returns files is not defined, so they are sorted
        // by path.
        files.sort();
        return files;
    }

    /** The detail a prepare event must have; previousOrder is the order the instance ran at
        before this prepare, 0 before its first. */
    static std::string prepareDetail (VantrelProcessor& p, const char* sr, int block, const char* precision,
                                      int previousOrder, int instances)
    {
        // The mode is read from the processor, so the expected text follows whatever the current
        // setting is. nonRealtime can stay a fixed 0 because no test here switches to offline
        // rendering.
        const int mode = static_cast<int> (p.cachedParam (tarvo::CachedParam::modelMode)->load());
        return std::string ("sr=") + sr + ";block=" + std::to_string (block) + ";precision=" + precision
               + ";osOrder=" + std::to_string (previousOrder) + ";mode=" + std::to_string (mode)
               + ";nonRealtime=0;instances=" + std::to_string (instances);
    }

    std::unique_ptr<tarvo::test::ScratchFolder> scratch;
    juce::File root;
};
} // namespace

TEST_F (DiagRegistrationTest, OneInstanceFromFirstPrepareToDestruction)
{
    auto p = std::make_unique<VantrelProcessor>();
    EXPECT_EQ (log().instanceCount.load(), 0) << "construction does not register";

    std::vector<std::string> expected;
    // The default order is 2x, and an unprepared instance already reports its latency;
    // still the first event says 0, the order before any prepare.
    ASSERT_EQ (p->cachedParam (tarvo::CachedParam::oversample)->load(), 1.0f);
    // The count is still 0 here, yet the event must say instances=1: the processor registers
    // before it logs its own prepare.
    expected.push_back (prepareDetail (*p, "44100", 512, "float", 0, 1));
    p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (log().instanceCount.load(), 1);
    EXPECT_TRUE (log().running.load());
    // The deadline is the duration of one block: 512 samples at 44100 Hz last about 11.61 ms.
    EXPECT_DOUBLE_EQ (log().deadlineMs.load(), 512 * 1000.0 / 44100.0);

    // A later prepare logs again with the order the previous one chose, but does not register again.
    expected.push_back (prepareDetail (*p, "192000", 256, "float", 1, 1));
    p->prepareToPlay (192000.0, 256);
    EXPECT_EQ (log().instanceCount.load(), 1);
    // The newer prepare replaces the deadline: 256 samples at 192000 Hz last about 1.33 ms.
    EXPECT_DOUBLE_EQ (log().deadlineMs.load(), 256 * 1000.0 / 192000.0);

    // Unusable values leave the deadline alone and are still logged.
    expected.push_back (prepareDetail (*p, "0", 0, "float", 1, 1));
    p->prepareToPlay (0.0, 0);
    EXPECT_DOUBLE_EQ (log().deadlineMs.load(), 256 * 1000.0 / 192000.0);

    // Destroying the only registered instance must stop the logger. The file is read after that.
    p.reset();
    EXPECT_EQ (log().instanceCount.load(), 0);
    EXPECT_FALSE (log().running.load());

    const auto files = logFiles();
    // Three prepares of the same instance share one file, because the logger kept running between
    // them.
    ASSERT_EQ (files.size(), 1);
    const auto file = readLog (files[0]);

    EXPECT_EQ (countStarting (file.header, "# plugin=Tarvo 1.7.0 build 438"), 1);
    for (const char* key : { "# host=", "# os=", "# cpu=", "# cpuFlags=", "# ram=" })
        EXPECT_EQ (countStarting (file.header, key), 1) << key;
    EXPECT_EQ (countStarting (file.header, "# simdPath=baseline (no dispatch)"), 1);
    EXPECT_EQ (countStarting (file.header, "# ram=" + std::to_string (juce::SystemStats::getMemorySizeInMegabytes()) + " MB"), 1);

    // Comparing whole vectors checks the number and order of the events as well as their text.
    EXPECT_EQ (detailsOf (file, "prepare"), expected);
    EXPECT_EQ (detailsOf (file, "teardown"), std::vector<std::string> { "instance" });

    // The teardown comes after the last prepare.
    size_t lastPrepare = 0, teardown = 0;
    // Both indices start at 0, so a missing teardown also fails the comparison below.
    for (size_t i = 0; i < file.events.size(); ++i)
    {
        if (file.events[i].first == "prepare")
            lastPrepare = i;
        if (file.events[i].first == "teardown")
            teardown = i;
    }
    EXPECT_GT (teardown, lastPrepare);
}

TEST_F (DiagRegistrationTest, TheLastInstanceStopsTheLoggerAndANewOneStartsAFreshFile)
{
    auto a = std::make_unique<VantrelProcessor>();
    auto b = std::make_unique<VantrelProcessor>();
    // Set before the prepare, because the event records the precision in force at that moment.
    b->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    a->prepareToPlay (48000.0, 128);
    // a is already registered, so b's event must report two instances.
    const auto bDetail = prepareDetail (*b, "96000", 64, "double", 0, 2);
    b->prepareToPlay (96000.0, 64);
    EXPECT_EQ (log().instanceCount.load(), 2);
    // b's block lasts 64 * 1000 / 96000, about 0.67 ms, and replaces the 2.67 ms that a had set.
    EXPECT_DOUBLE_EQ (log().deadlineMs.load(), 64 * 1000.0 / 96000.0) << "the last prepare sets it for all";

    // An instance that was never prepared neither counts out nor logs a teardown.
    std::make_unique<VantrelProcessor>().reset();
    EXPECT_EQ (log().instanceCount.load(), 2);

    // One of two registered instances leaves, which must lower the count without stopping the
    // logger for the other.
    a.reset();
    EXPECT_EQ (log().instanceCount.load(), 1);
    EXPECT_TRUE (log().running.load());

    b.reset();
    EXPECT_FALSE (log().running.load());
    ASSERT_EQ (logFiles().size(), 1);

    const auto first = readLog (logFiles()[0]);
    const auto prepares = detailsOf (first, "prepare");
    ASSERT_EQ (prepares.size(), 2u);
    EXPECT_EQ (prepares[1], bDetail);
    // Three processors are gone by now, but just the two that were prepared have logged a
    // teardown.
    EXPECT_EQ (detailsOf (first, "teardown").size(), 2u);

    auto c = std::make_unique<VantrelProcessor>();
    c->prepareToPlay (44100.0, 512);
    EXPECT_TRUE (log().running.load());
    // The new instance is destroyed before counting. The second file must stand beside the first,
    // not replace or extend it.
    c.reset();
    EXPECT_EQ (logFiles().size(), 2);
}

TEST_F (DiagRegistrationTest, DiagOffFileKeepsTheLoggerQuietButRegistrationCounts)
{
    // The switch file lies in the parent of the log folder, not among the logs.
    ASSERT_TRUE (root.getChildFile ("diag.off").create());

    {
        // The inner scope destroys both processors before the count is expected to be back at
        // zero.
        VantrelProcessor p;
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (log().instanceCount.load(), 1);
        EXPECT_FALSE (log().running.load());

        VantrelProcessor q;
        q.prepareToPlay (44100.0, 512);
        EXPECT_EQ (log().instanceCount.load(), 2);
        EXPECT_FALSE (log().running.load());
    }

    EXPECT_EQ (log().instanceCount.load(), 0);
    EXPECT_TRUE (logFiles().isEmpty());

    // Only a file of that name counts, not a folder.
    ASSERT_TRUE (root.getChildFile ("diag.off").deleteFile());
    ASSERT_TRUE (root.getChildFile ("diag.off").createDirectory());
    {
        // The same process logs again without any restart, so the switch file is looked up afresh
        // when an instance registers and not remembered from before.
        VantrelProcessor p;
        p.prepareToPlay (44100.0, 512);
        EXPECT_TRUE (log().running.load());
    }
    EXPECT_EQ (logFiles().size(), 1);
}
