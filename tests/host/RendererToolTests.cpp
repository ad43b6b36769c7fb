// The renderer as a user meets it: its own test signal, its messages on bad command lines,
// loading by LV2 URI, what --info lists and --set accepts, and awkward input files.

#include "HostFixture.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

using namespace tarvo::hosttest;

// Each test makes its own ScratchHome, runs the renderer through it with a list of arguments, and
// judges the exit code, the text on stdout and stderr, and the WAV files written. Input files have
// to exist before the run that names them, and outputs are read back after it. The two tests with
// many situations keep them in tables and loop over the rows, so one failing row does not stop the
// rest. Helpers in the middle write WAV files with chosen headers and look up parameter records
// for the last test.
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
    // Rounding matters because 2.6 has no exact binary form: a product just under 114660 would
    // lose a frame if it were merely truncated.
    EXPECT_EQ (wav->length(), (size_t) std::lround (2.6 * 44100));

    // Gives the peak of one channel between two times in seconds, the end excluded. At 44100 Hz,
    // 2.0 to 2.24 s covers frames 88200 up to about 98784. Pure silence returns -1000 because
    // log10 of zero is minus infinity, and so it passes the "below -200" checks.
    auto peakDb = [&] (size_t ch, double from, double to) {
        float peak = 0.0f;
        for (auto i = (size_t) (from * 44100); i < (size_t) (to * 44100); ++i)
            peak = std::max (peak, std::abs (wav->channels[ch][i]));
        return peak > 0.0f ? 20.0 * std::log10 (peak) : -1000.0;
    };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // The window keeps 0.1 s away from the start and from the 2.0 s mark, so the edges of the
        // tone do not count. A level of -12 dB is an amplitude of about 0.251.
        EXPECT_NEAR (peakDb (ch, 0.1, 1.9), -12.0, 0.01) << "the sine";
        EXPECT_LT (peakDb (ch, 2.0, 2.24), -200.0) << "silence before the bursts";
    }
    // The bursts sit at different times so a swapped pair would show.
    EXPECT_GT (peakDb (0, 2.25, 2.30), -9.0);
    // While the left channel sounds, the right one must still be silent; with the channels
    // exchanged, both this check and the one before it would fail.
    EXPECT_LT (peakDb (1, 2.25, 2.30), -200.0);
    EXPECT_GT (peakDb (1, 2.35, 2.40), -9.0);
    // Together with the -9 dB check this brackets the left burst's peak between amplitudes of
    // about 0.355 and 0.501.
    EXPECT_LE (peakDb (0, 2.0, 2.6), -6.0);
}

TEST (RendererTool, FailsWithOneLineOnBadCommandLines)
{
    ScratchHome scratch;
    const auto missing = scratch.file ("missing.wav");
    // Each row is a complete command line, and its text serves just to name the row in a failure
    // report. The path in "missing" is never created here, so it can stand for both an absent
    // input and an absent state file.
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
        { { "--plugin", vst3Bundle(), "--at", "-5", "dryWet=50", "--info" }, "change at a negative sample" },
        { { "--plugin", vst3Bundle(), "--at", "100", "dryWet", "--info" }, "change without value" },
        { { "--plugin", vst3Bundle(), "--at", "100", "dryWet=50", "--info" }, "change without a render" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = scratch.render (c.args);
        EXPECT_NE (r.exitCode, 0) << r.describe();
        // Checked separately from the exit code, so that a run which hangs is not taken for one
        // that refused its arguments.
        EXPECT_FALSE (r.timedOut);
        // JUCE's debug builds print a banner on stderr; the failure itself is one line, the last.
        std::vector<std::string> errorLines;
        std::string lastLine;
        std::istringstream lines (r.err);
        for (std::string line; std::getline (lines, line);)
        {
            lastLine = line;
            // Searching backwards from position 0 can match at the very start and nowhere else,
            // which makes this a prefix test.
            if (line.rfind ("error: ", 0) == 0)
                errorLines.push_back (line);
        }
        EXPECT_EQ (errorLines.size(), 1u) << r.err;
        // With nothing on stderr the last line stays empty, the search yields npos, and this fails
        // as well.
        EXPECT_EQ (lastLine.rfind ("error: ", 0), 0u) << r.err;
    }
    // One row names this output, the one whose input is missing, so the check has to follow the
    // loop.
    EXPECT_FALSE (fileExists (scratch.file ("o.wav"))) << "no output after a failure";
}

TEST (RendererTool, LoadsAnLv2PluginByUriAndFolder)
{
    ScratchHome scratch;
    // The counterpart of the row above that gives the URI without its folder and must fail.
    const auto r = scratch.render ({ "--plugin", TARVO_LV2_URI, "--lv2-path", lv2Folder(), "--info" });
    ASSERT_TRUE (r.ok()) << r.describe();
    const auto records = parseRecords (r.out);
    ASSERT_FALSE (records.empty());
    EXPECT_EQ (records[0].get ("name"), "Tarvo Vantrel");
}

//==============================================================================
namespace
{
/** A float WAV whose header may declare more samples than the file holds. */
void writeWavDeclaring (const std::string& path, const std::vector<float>& interleaved, int channels, size_t declaredFrames)
{
    // Bytes go out lowest first, as RIFF requires, whatever the machine's own order: 48000
    // (0xBB80) becomes 80 BB 00 00.
    auto le32 = [] (std::string& out, std::uint32_t v) { for (int k = 0; k < 4; ++k) out += (char) ((v >> (8 * k)) & 0xff); };
    auto le16 = [] (std::string& out, std::uint16_t v) { out += (char) (v & 0xff); out += (char) (v >> 8); };
    // The size comes from the declared frames, not from the data. For 4800 stereo frames it is
    // 4800 * 2 * 4 = 38400 bytes, while the 2400 frames really written take 19200.
    const auto declaredBytes = (std::uint32_t) (declaredFrames * (size_t) channels * 4);
    std::string bytes = "RIFF";
    // The 36 bytes are what follows this field before the samples: 4 for "WAVE", 24 for the format
    // chunk with its header, and 8 for the data chunk's header.
    le32 (bytes, 36 + declaredBytes);
    bytes += "WAVEfmt ";
    le32 (bytes, 16);
    le16 (bytes, 3); // IEEE float
    le16 (bytes, (std::uint16_t) channels);
    le32 (bytes, 48000);
    // Bytes per second, 384000 for stereo; the next field is the bytes per frame, 8 for stereo.
    le32 (bytes, 48000u * 4u * (std::uint32_t) channels);
    le16 (bytes, (std::uint16_t) (4 * channels));
    le16 (bytes, 32);
    bytes += "data";
    le32 (bytes, declaredBytes);
    // Samples are copied as they lie in memory, which matches the format on a little-endian
    // machine.
    bytes.append (reinterpret_cast<const char*> (interleaved.data()), interleaved.size() * sizeof (float));
    FILE* f = std::fopen (path.c_str(), "wb");
    // A failed ASSERT leaves just this helper, which must return void for that; the calling test
    // goes on.
    ASSERT_NE (f, nullptr);
    std::fwrite (bytes.data(), 1, bytes.size(), f);
    std::fclose (f);
}

// The result points into the caller's vector, so that vector must outlive it. It is null when no
// parameter has the ID, and the first match wins.
const Record* paramRecord (const std::vector<Record>& records, const std::string& id)
{
    for (const auto& r : records)
        if (r.kind == "param" && r.get ("id") == id)
            return &r;
    return nullptr;
}
} // namespace

TEST (RendererTool, AsANewUserMeetsIt)
{
    ScratchHome scratch;

    // A stereo file of 2400 frames whose header declares 4800, and a mono one holding a NaN
    // and two infinite samples among 0.25s.
    std::vector<float> stereo (2 * 2400, 0.1f);
    writeWavDeclaring (scratch.file ("short.wav"), stereo, 2, 4800);
    std::vector<float> mono (2400, 0.25f);
    // Three separate positions, so the count of 3 expected further down is one NaN plus two
    // infinities.
    mono[100] = std::numeric_limits<float>::quiet_NaN();
    mono[200] = std::numeric_limits<float>::infinity();
    mono[300] = -std::numeric_limits<float>::infinity();
    writeWavDeclaring (scratch.file ("nonfinite.wav"), mono, 1, 2400);

    struct Case
    {
        const char* what;
        std::optional<Format> format; // none: the renderer without a plug-in
        std::vector<std::string> args;
        bool succeeds;
        std::function<void (const ProcessResult&)> check;
    };
    // Turns assignments into arguments: "a=1" and "b=2" become --set a=1 --set b=2 --info, so the
    // listing shows the values after the changes.
    auto info = [] (std::initializer_list<std::string> sets)
    {
        std::vector<std::string> args;
        for (const auto& s : sets)
        {
            args.push_back ("--set");
            args.push_back (s);
        }
        args.push_back ("--info");
        return args;
    };
    // Builds a check to be run later. The strings are captured by value because these parameters
    // are gone by the time the check is called.
    auto shows = [] (std::string id, std::string key, std::string value)
    {
        return [=] (const ProcessResult& r)
        {
            const auto records = parseRecords (r.out);
            const auto* p = paramRecord (records, id);
            ASSERT_NE (p, nullptr) << "no parameter listed as " << id;
            EXPECT_EQ (p->get (key), value) << id << " " << key;
        };
    };
    // Looks at the message alone; whether the run had to fail is decided by the row's "succeeds".
    auto failsWith = [] (std::string text)
    {
        return [=] (const ProcessResult& r) { EXPECT_NE (r.err.find (text), std::string::npos) << r.err; };
    };

    const Case cases[] = {
        { "VST3 lists the declared IDs with the hash beside them, takes labels in any letter case and a plain value "
          "in the range listed",
          Format::vst3, info ({ "modelMode=standard", "oversample=4X", "analogClipCeil=50" }), true,
          [=] (const ProcessResult& r)
          {
              shows ("dryWet", "host_id", vst3IdFor ("dryWet")) (r);
              shows ("analogClipCeil", "plain_max", "100") (r);
              shows ("modelMode", "value_text", "Standard") (r);
              shows ("modelMode", "plain_value", "0") (r);
              shows ("oversample", "value_text", "4x") (r);
              // The plain scale is not in decibels: 50 on the range 0 to 100 reads as -12.0 dBFS.
              // That is why the next row, which passes -12 as a plain value, must be refused.
              shows ("analogClipCeil", "value_text", "-12.0 dBFS") (r);
              shows ("analogClipCeil", "plain_value", "50") (r);
          } },
        { "a plain value outside the range listed", Format::vst3, info ({ "analogClipCeil=-12" }), false,
          failsWith ("takes a plain value from 0 to 100") },
        { "a label no choice has", Format::vst3, info ({ "modelMode=Extrem" }), false, failsWith ("no choice 'Extrem' (choices: Standard|") },
        { "a label for a continuous parameter", Format::vst3, info ({ "dryWet=loud" }), false, failsWith ("takes a number") },
        { "--help tells how mono files are taken", std::nullopt, { "--help" }, true,
          [] (const ProcessResult& r) { EXPECT_NE (r.out.find ("A mono input file is processed as both channels"), std::string::npos) << r.out; } },
        { "a file shorter than its header says", Format::vst3, { "--in", scratch.file ("short.wav"), "--out", scratch.file ("short-out.wav") }, true,
          [&] (const ProcessResult& r)
          {
              EXPECT_NE (r.err.find ("warning: short.wav ends after 2400 of the 4800 samples"), std::string::npos) << r.err;
              std::string error;
              const auto out = readWav (scratch.file ("short-out.wav"), error);
              ASSERT_TRUE (out.has_value()) << error;
              EXPECT_EQ (out->length(), 2400u);
              // A constant 0.1 has an RMS of 20 * log10(0.1) = -20 dB. Filling up the 2400 absent
              // frames with zeros would halve the power and give about -23.01.
              EXPECT_EQ (findValue (r.out, "input_rms_dbfs"), "-20.00") << "the level of what is there, no made-up zeros";
          } },
        { "NaN and infinite input samples", Format::vst3, { "--in", scratch.file ("nonfinite.wav"), "--out", scratch.file ("nonfinite-out.wav") }, true,
          [] (const ProcessResult& r)
          {
              EXPECT_NE (r.err.find ("warning: nonfinite.wav holds 3 NaN or infinite samples"), std::string::npos) << r.err;
              EXPECT_EQ (findValue (r.out, "input_peak_dbfs"), "inf");
              EXPECT_EQ (findValue (r.out, "input_rms_dbfs"), "inf");
              EXPECT_EQ (findValue (r.out, "input_nonfinite_samples"), "3");
              EXPECT_NE (findValue (r.out, "output_peak_dbfs"), "inf");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A row without a format goes through the plain call, which hands over its arguments with
        // no plug-in chosen.
        const auto r = c.format ? scratch.renderWith (*c.format, c.args) : scratch.render (c.args);
        // An EXPECT rather than an ASSERT, so the row's own check still runs and adds its details
        // when the exit status is wrong.
        EXPECT_EQ (r.ok(), c.succeeds) << r.describe();
        c.check (r);
    }
}
