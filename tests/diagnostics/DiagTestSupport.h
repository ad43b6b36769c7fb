#pragma once

#include "diagnostics/DiagLogger.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::diagtest
{

/** One line of a log file with its ending. */
struct LogLine
{
    std::string text;
    bool crlf = false;
};

inline std::vector<LogLine> readLogLines (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const std::string bytes (static_cast<const char*> (data.getData()), data.getSize());

    std::vector<LogLine> lines;
    size_t start = 0;

    while (start < bytes.size())
    {
        auto end = bytes.find ('\n', start);
        EXPECT_NE (end, std::string::npos) << "last line of " << file.getFileName() << " has no line ending";
        if (end == std::string::npos)
            end = bytes.size();

        LogLine line;
        line.text = bytes.substr (start, end - start);
        if (! line.text.empty() && line.text.back() == '\r')
        {
            line.text.pop_back();
            line.crlf = true;
        }

        lines.push_back (line);
        start = end + 1;
    }

    return lines;
}

inline std::vector<std::string> splitFields (const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;

    for (;;)
    {
        const auto comma = text.find (',', start);
        fields.push_back (text.substr (start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

inline bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

/** Polls a condition for at most `limitMs`; no timing is asserted, the limit only keeps a
    broken build from hanging. */
inline bool waitFor (const std::function<bool()>& condition, int limitMs = 20000)
{
    for (int waited = 0; waited < limitMs; waited += 5)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}

/** A logger of its own writing into a temporary product folder; no threads unless a test
    asks for them, so that the test drives the drain itself. */
class DiagLoggerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = std::make_unique<test::ScratchFolder> ("tarvo-diag-test");
        root = juce::File (scratch->path());

        productFolder = root.getChildFile ("Brenmoor").getChildFile ("Tarvo");
        logs = productFolder.getChildFile ("Logs");

        logger = std::make_unique<DiagLogger>();
        logger->setLogDirectoryForTesting (logs);
        logger->setThreadsEnabledForTesting (false);
    }

    void TearDown() override
    {
        logger.reset();
        scratch.reset();
    }

    std::vector<juce::File> logFiles() const
    {
        auto found = logs.findChildFiles (juce::File::findFiles, false, "Tarvo_diag_*.csv");
        std::vector<juce::File> files (found.begin(), found.end());
        std::sort (files.begin(), files.end());
        return files;
    }

    /** The only log file; fails the test when there is not exactly one. */
    juce::File onlyLogFile() const
    {
        const auto files = logFiles();
        EXPECT_EQ (files.size(), 1u);
        return files.empty() ? juce::File() : files.front();
    }

    /** Lines of the only log file from index `from` on. */
    std::vector<LogLine> linesFrom (size_t from) const
    {
        auto lines = readLogLines (onlyLogFile());
        if (from >= lines.size())
            return {};
        return { lines.begin() + (std::ptrdiff_t) from, lines.end() };
    }

    size_t lineCount() const { return readLogLines (onlyLogFile()).size(); }

    /** Drains and returns only the lines this drain added. */
    std::vector<LogLine> drain (bool force = false)
    {
        const auto before = lineCount();
        logger->drainAndWrite (force);
        return linesFrom (before);
    }

    static std::vector<LogLine> withPrefix (const std::vector<LogLine>& lines, const std::string& prefix)
    {
        std::vector<LogLine> matching;
        for (const auto& line : lines)
            if (startsWith (line.text, prefix))
                matching.push_back (line);
        return matching;
    }

    std::unique_ptr<test::ScratchFolder> scratch;
    juce::File root, productFolder, logs;
    std::unique_ptr<DiagLogger> logger;
};

} // namespace tarvo::diagtest
