// The renderer as a user meets it: its own test signal, its messages on bad command lines,
// loading by LV2 URI, what --info lists and --set accepts, and awkward input files.

#include "HostFixture.h"

#include <cmath>
#include <sstream>

using namespace tarvo::hosttest;

TEST (RendererTool, TestSignalHasTheAdvertisedShape)
{
    ScratchHome scratch;
    const auto path = scratch.file ("signal.wav");
    const auto r = scratch.render ({ "--generate-test-signal", path, "--rate", "44100" });
    ASSERT_TRUE (r.ok()) << r.describe();
    EXPECT_EQ (findValue (r.out, "output_path"), path);

    std::string error;
    const auto wav = readWav (path, error);
    ASSERT_TRUE (wav.has_value()) << error;
    ASSERT_EQ (wav->channels.size(), 2u);
    EXPECT_EQ (wav->length(), (size_t) std::lround (2.6 * 44100));

    auto peakDb = [&] (size_t ch, double from, double to) {
        float peak = 0.0f;
        for (auto i = (size_t) (from * 44100); i < (size_t) (to * 44100); ++i)
            peak = std::max (peak, std::abs (wav->channels[ch][i]));
        return peak > 0.0f ? 20.0 * std::log10 (peak) : -1000.0;
    };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (peakDb (ch, 0.1, 1.9), -12.0, 0.01) << "the sine";
        EXPECT_LT (peakDb (ch, 2.0, 2.24), -200.0) << "silence before the bursts";
    }
    // The bursts sit at different times so a swapped pair would show.
    EXPECT_GT (peakDb (0, 2.25, 2.30), -9.0);
    EXPECT_LT (peakDb (1, 2.25, 2.30), -200.0);
    EXPECT_GT (peakDb (1, 2.35, 2.40), -9.0);
    EXPECT_LE (peakDb (0, 2.0, 2.6), -6.0);
}

TEST (RendererTool, FailsWithOneLineOnBadCommandLines)
{
    ScratchHome scratch;
    const auto missing = scratch.file ("missing.wav");
    const struct { std::vector<std::string> args; const char* why; } cases[] = {
        { {}, "nothing to do" },
        { { "--frobnicate" }, "unknown option" },
        { { "--plugin", vst3Bundle(), "--block", "0", "--info" }, "block size 0" },
        { { "--plugin", vst3Bundle(), "--block", "12x", "--info" }, "block size not a number" },
        { { "--plugin", vst3Bundle(), "--set", "dryWet", "--info" }, "assignment without value" },
        { { "--plugin", vst3Bundle(), "--set-norm", "dryWet=1.5", "--info" }, "normalised value above 1" },
        { { "--plugin", vst3Bundle(), "--in", missing }, "--in without --out" },
        { { "--plugin", vst3Bundle(), "--in", missing, "--out", scratch.file ("o.wav") }, "missing input file" },
        { { "--plugin", scratch.file ("none.vst3"), "--info" }, "missing bundle" },
        { { "--plugin", scratch.home(), "--info" }, "a folder that is no bundle" },
        { { "--plugin", TARVO_LV2_URI, "--info" }, "LV2 URI without its folder" },
        { { "--plugin", vst3Bundle(), "--load-state", missing }, "missing state file" },
        { { "--generate-test-signal", scratch.file ("t.wav"), "--rate", "0" }, "bad rate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = scratch.render (c.args);
        EXPECT_NE (r.exitCode, 0) << r.describe();
        EXPECT_FALSE (r.timedOut);
        // JUCE's debug builds print a banner on stderr; the failure itself is one line, the last.
        std::vector<std::string> errorLines;
        std::string lastLine;
        std::istringstream lines (r.err);
        for (std::string line; std::getline (lines, line);)
        {
            lastLine = line;
            if (line.rfind ("error: ", 0) == 0)
                errorLines.push_back (line);
        }
        EXPECT_EQ (errorLines.size(), 1u) << r.err;
        EXPECT_EQ (lastLine.rfind ("error: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE (fileExists (scratch.file ("o.wav"))) << "no output after a failure";
}

TEST (RendererTool, LoadsAnLv2PluginByUriAndFolder)
{
    ScratchHome scratch;
    const auto r = scratch.render ({ "--plugin", TARVO_LV2_URI, "--lv2-path", lv2Folder(), "--info" });
    ASSERT_TRUE (r.ok()) << r.describe();
    const auto records = parseRecords (r.out);
    ASSERT_FALSE (records.empty());
    EXPECT_EQ (records[0].get ("name"), "Tarvo Vantrel");
}
