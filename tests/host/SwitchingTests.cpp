// Switches and knobs changed while the built bundles play, as a host automates them: no
// change may click. The renderer applies each change at a block start.

#include "HostFixture.h"

#include <algorithm>
#include <cmath>

using namespace tarvo::hosttest;

namespace
{
constexpr double rate = 48000.0;

/** A 1 kHz sine at -12 dBFS on the left, a DC of 0.5 with a slow 2 Hz sine on the right. */
Wav clickSignal (double seconds)
{
    Wav w;
    w.sampleRate = rate;
    w.channels.assign (2, std::vector<float> ((size_t) (seconds * rate)));
    for (size_t i = 0; i < w.length(); ++i)
    {
        const double t = (double) i / rate;
        w.channels[0][i] = (float) (0.2512 * std::sin (6.283185307179586 * 1000.0 * t));
        w.channels[1][i] = (float) (0.5 + 0.1 * std::sin (6.283185307179586 * 2.0 * t));
    }
    return w;
}

struct Change
{
    const char* what;
    const char* assignment;
};

class SwitchingTest : public ::testing::TestWithParam<Format>
{
protected:
    ScratchHome scratch;
};
} // namespace

TEST_P (SwitchingTest, MidStreamChangesAtSixteenSampleBlocksDoNotClick)
{
    // 2x oversampling (the default) with host blocks of 16 samples, where a transition's four
    // blocks are shorter than the latency. Each change gets 100 ms; after it the largest step
    // between neighbouring samples must stay within twice the signal's own step plus the
    // slope of a 64-sample fade to the output's peak.
    const Change changes[] = {
        { "host bypass on", "bypass=1" },         { "host bypass off", "bypass=0" },
        { "polarity on", "invertPolarity=1" },    { "polarity off", "invertPolarity=0" },
        { "bloom 5 -> 0", "hysteresisBloom=0" },  { "dry/wet 100 -> 50", "dryWet=50" },
        { "trim 0 -> -6 at 50 %", "outputTrim=-6" }, { "dry/wet 50 -> 100", "dryWet=100" },
        { "tube on", "tubeBypass=0" },            { "expansion 50 -> 0", "analogExpansion=0" },
        { "expansion 0 -> 50", "analogExpansion=50" }, { "tube off", "tubeBypass=1" },
        { "model Standard -> Hybrid-", "modelMode=6" }, { "oversampling 2x -> 4x", "oversample=2" },
    };
    const size_t lead = (size_t) (0.3 * rate), step = (size_t) (0.1 * rate);
    const auto input = scratch.file ("in.wav"), output = scratch.file ("out.wav");
    const size_t count = sizeof (changes) / sizeof (changes[0]);
    ASSERT_TRUE (writeFloatWav (input, clickSignal ((double) (lead + count * step) / rate)));

    std::vector<std::string> args { "--in", input, "--out", output, "--block", "16", "--set", "modelMode=0",
                                    "--set", "hysteresisBloom=5" };
    for (size_t k = 0; k < count; ++k)
    {
        args.push_back ("--at");
        args.push_back (std::to_string (lead + k * step));
        args.push_back (changes[k].assignment);
    }
    const auto r = scratch.renderWith (GetParam(), args);
    ASSERT_TRUE (r.ok()) << r.describe();
    const auto latency = (size_t) std::stoul (findValue (r.out, "latency_samples").value_or ("0"));
    std::string error;
    const auto out = readWav (output, error);
    ASSERT_TRUE (out.has_value()) << error;
    ASSERT_EQ (out->channels.size(), 2u);

    auto largestStep = [&] (size_t c, size_t from, size_t to)
    {
        float worst = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            worst = std::max (worst, std::abs (out->channels[c][i] - out->channels[c][i - 1]));
        return worst;
    };
    auto peak = [&] (size_t c, size_t from, size_t to)
    {
        float p = 0.0f;
        for (size_t i = from; i < to; ++i)
            p = std::max (p, std::abs (out->channels[c][i]));
        return p;
    };

    // The output is latency-compensated: a change applied at input sample s acts on the
    // output from s - latency on.
    for (size_t k = 0; k < count; ++k)
        for (size_t c = 0; c < 2; ++c)
        {
            const size_t from = lead + k * step - latency, to = from + step;
            const size_t tail = 2048;
            const float own = std::max (largestStep (c, from - tail, from), largestStep (c, to - tail, to));
            const float bound = 2.0f * (own + peak (c, from - tail, to) / 63.0f);
            EXPECT_LE (largestStep (c, from, to), bound)
                << changes[k].what << ", " << (c == 0 ? "sine" : "dc") << " channel (own step " << own << ")";
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, SwitchingTest, ::testing::Values (Format::vst3, Format::lv2), formatParamName);

// JUCE's VST3 wrapper resets the plug-in when the host stops processing, and the renderer's
// prepare goes through that. A reset clears the chain's memories but starts no dry fill:
// "Hybrid+" is heard from the first sample, while a transport jump would play the dry
// signal until its convolution stack had filled its 4092 samples of history.
TEST (HostReset, HybridPlusIsHeardFromTheFirstSampleThroughTheVst3)
{
    ScratchHome scratch;
    Wav in;
    in.sampleRate = rate;
    in.channels.assign (2, std::vector<float> (8192));
    for (size_t i = 0; i < in.length(); ++i)
    {
        const double t = (double) i / rate;
        in.channels[0][i] = (float) (0.3 * std::sin (6.283185307179586 * 110.0 * t + 0.3) + 0.1 * std::sin (6.283185307179586 * 1234.0 * t + 1.0));
        in.channels[1][i] = (float) (-0.5 * in.channels[0][i]);
    }
    const auto input = scratch.file ("in.wav"), output = scratch.file ("out.wav");
    ASSERT_TRUE (writeFloatWav (input, in));
    const auto r = scratch.renderWith (Format::vst3, { "--in", input, "--out", output, "--set", "modelMode=5", "--set",
                                                       "tubeBypass=0" });
    ASSERT_TRUE (r.ok()) << r.describe();
    std::string error;
    const auto out = readWav (output, error);
    ASSERT_TRUE (out.has_value()) << error;
    ASSERT_EQ (out->channels.size(), 2u);
    int equal = 0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 4096; ++i)
            equal += out->channels[c][i] == in.channels[c][i] ? 1 : 0;
    EXPECT_EQ (equal, 0) << "output samples that are the dry input";
}
