// The built bundles as JUCE's own hosting sees them, through tarvo_render in a child process.

#include "HostFixture.h"
#include "render/PublishedParameters.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace tarvo::hosttest;
using namespace tarvo::published;

namespace
{
std::string hostIdFor (Format f, const std::string& id)
{
    // JUCE's LV2 host names a parameter by its designation: "des:" and the parameter's URI.
    return f == Format::vst3 ? vst3IdFor (id) : "des:" + std::string (TARVO_LV2_URI) + ":" + id;
}

std::vector<Record> recordsOfKind (const std::vector<Record>& all, const std::string& kind)
{
    std::vector<Record> out;
    for (const auto& r : all)
        if (r.kind == kind)
            out.push_back (r);
    return out;
}

double number (const std::string& text) { return std::strtod (text.c_str(), nullptr); }

const Record* paramById (const std::vector<Record>& params, const std::string& hostId)
{
    for (const auto& p : params)
        if (p.get ("id") == hostId)
            return &p;
    return nullptr;
}

class HostFormatTest : public ::testing::TestWithParam<Format>
{
protected:
    ScratchHome scratch;

    std::vector<Record> info (std::vector<std::string> extra = {})
    {
        extra.push_back ("--info");
        const auto r = scratch.renderWith (GetParam(), extra);
        EXPECT_TRUE (r.ok()) << r.describe();
        return parseRecords (r.out);
    }
};
} // namespace

TEST_P (HostFormatTest, PublishesNameStereoBusesAndTheParameterTable)
{
    const auto format = GetParam();
    const auto records = info();

    const auto plugin = recordsOfKind (records, "plugin");
    ASSERT_EQ (plugin.size(), 1u);
    EXPECT_EQ (plugin[0].get ("name"), "Tarvo Vantrel");
    EXPECT_EQ (plugin[0].get ("format"), formatName (format));
    EXPECT_EQ (plugin[0].get ("accepts_midi"), "0");
    EXPECT_EQ (plugin[0].get ("produces_midi"), "0");
    if (format == Format::vst3) // JUCE's LV2 host always runs plug-ins in single precision
    {
        EXPECT_EQ (plugin[0].get ("double_precision"), "1");
    }

    // One stereo input and one stereo output, both enabled.
    const auto buses = recordsOfKind (records, "bus");
    ASSERT_EQ (buses.size(), 2u);
    for (const auto& [bus, dir, name] : { std::tuple { buses[0], "in", "Input" }, std::tuple { buses[1], "out", "Output" } })
    {
        EXPECT_EQ (bus.get ("dir"), dir);
        EXPECT_EQ (bus.get ("channels"), "2");
        EXPECT_EQ (bus.get ("layout"), "stereo");
        EXPECT_EQ (bus.get ("enabled"), "1");
        if (format == Format::vst3) // LV2 has port names, not bus names
        {
            EXPECT_EQ (bus.get ("name"), name);
        }
    }

    std::map<std::string, std::string> layouts;
    for (const auto& l : recordsOfKind (records, "layout"))
        layouts[l.get ("in") + ">" + l.get ("out")] = l.get ("supported");
    EXPECT_EQ (layouts["stereo>stereo"], "1");
    if (format == Format::vst3)
    {
        // The plug-in's own rule: mono or stereo in, never stereo folded to mono.
        EXPECT_EQ (layouts["mono>mono"], "1");
        EXPECT_EQ (layouts["mono>stereo"], "1");
        EXPECT_EQ (layouts["stereo>mono"], "0");
    }

    const auto params = recordsOfKind (records, "param");
    // JUCE 7.0.5's LV2 wrapper adds an lv2:enabled port next to the 54 parameters; JUCE's
    // LV2 host shows it as one more parameter, its bypass.
    ASSERT_EQ (params.size(), publishedParameters.size() + (format == Format::lv2 ? 1u : 0u));
    EXPECT_EQ (plugin[0].get ("parameters"), std::to_string (params.size()));

    for (size_t i = 0; i < publishedParameters.size(); ++i)
    {
        const auto& expected = publishedParameters[i];
        SCOPED_TRACE (expected.id);

        // VST3 keeps the plug-in's order. JUCE's LV2 host sorts parameters by URI, so there
        // the order is checked in dsp.ttl instead (Lv2Description tests).
        const auto* found = format == Format::vst3 ? &params[i] : paramById (params, expected.id);
        ASSERT_NE (found, nullptr);
        const auto& p = *found;
        if (format == Format::vst3)
        {
            EXPECT_EQ (p.get ("index"), std::to_string (i));
        }
        // Listed by the ID the plug-in declares, whatever the host calls it.
        EXPECT_EQ (p.get ("id"), expected.id);
        EXPECT_EQ (p.get ("host_id"), hostIdFor (format, expected.id));
        EXPECT_EQ (p.get ("name"), expected.name);
        EXPECT_EQ (p.get ("automatable"), "1");

        const auto normalisedDefault = (expected.defaultValue - expected.minimum) / (expected.maximum - expected.minimum);
        EXPECT_NEAR (number (p.get ("default")), normalisedDefault, 1.0e-5);
        // The plain figures --set takes: the range, and the default the plug-in itself reports.
        EXPECT_EQ (number (p.get ("plain_min")), expected.minimum);
        EXPECT_EQ (number (p.get ("plain_max")), expected.maximum);
        EXPECT_NEAR (number (p.get ("plain_default")), expected.defaultValue, 1.0e-4);
        EXPECT_NEAR (number (p.get ("plain_value")), expected.defaultValue, 1.0e-4);
        EXPECT_NEAR (number (p.get ("value")), normalisedDefault, 1.0e-5) << "a new instance starts at its defaults";

        if (expected.choices > 0)
        {
            EXPECT_EQ (p.get ("steps"), std::to_string (expected.choices));
            EXPECT_EQ (p.get ("default_text"), expected.defaultText);
        }
        else
        {
            EXPECT_EQ (p.get ("steps"), "0");
            if (format == Format::vst3)
            {
                EXPECT_EQ (p.get ("default_text"), expected.defaultText);
            }
            else // LV2 shows the plain value, so the ends show the range
            {
                EXPECT_NEAR (number (p.get ("min_text")), expected.minimum, 1.0e-4);
                EXPECT_NEAR (number (p.get ("max_text")), expected.maximum, 1.0e-4);
                EXPECT_NEAR (number (p.get ("default_text")), expected.defaultValue, 1.0e-4);
            }
        }
    }

    // The choice labels in order: through LV2 this also proves that the scale points carry
    // the plain indices the range uses, or JUCE's host would pick the wrong labels.
    for (const auto& c : choiceLabels)
    {
        SCOPED_TRACE (c.id);
        const auto* p = paramById (params, c.id);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->get ("choices"), c.labels);
    }

    // The host's bypass: VST3 hosts get "Main Bypass"; LV2 hosts get the wrapper's lv2:enabled port.
    const auto bypassIndex = std::stoi (plugin[0].get ("bypass_index"));
    ASSERT_GE (bypassIndex, 0);
    ASSERT_LT ((size_t) bypassIndex, params.size());
    EXPECT_EQ (params[(size_t) bypassIndex].get ("bypass"), "1");
    if (format == Format::vst3)
    {
        EXPECT_EQ (params[(size_t) bypassIndex].get ("id"), "bypass");
    }
    else
    {
        EXPECT_EQ (params[(size_t) bypassIndex].get ("id"), "sym:enabled");
    }
}

TEST_P (HostFormatTest, StateRoundTripRestoresWhatWasSaved)
{
    const auto stateFile = scratch.file ("state.bin");

    // Save, change everything that was saved, restore, all in one instance...
    const auto inOne = info ({ "--set", "dryWet=37.5", "--set", "modelMode=0", "--set", "tubeBypass=0",
                               "--set", "inputTrim=-6.5", "--save-state", stateFile,
                               "--set", "dryWet=80", "--set", "modelMode=3", "--set", "tubeBypass=1",
                               "--set", "inputTrim=12", "--load-state", stateFile });
    // ...and into a fresh instance of a new process.
    const auto fresh = info ({ "--load-state", stateFile });

    const struct { const char* id; double normalised; } expected[] = {
        { "dryWet", 0.375 }, { "modelMode", 0.0 }, { "tubeBypass", 0.0 }, { "inputTrim", (24.0 - 6.5) / 48.0 },
        { "oversample", 0.5 }, // untouched: still its default
    };

    for (const auto* records : { &inOne, &fresh })
    {
        const auto params = recordsOfKind (*records, "param");
        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.id);
            const auto* p = paramById (params, e.id);
            ASSERT_NE (p, nullptr);
            EXPECT_NEAR (number (p->get ("value")), e.normalised, 1.0e-4);
        }
    }
}

TEST_P (HostFormatTest, RefusesValuesItCannotSetExactly)
{
    const struct { const char* set; const char* why; } cases[] = {
        { "dryWet=150", "out of range" },
        { "modelMode=1.5", "a choice takes a whole index" },
        { "modelMode=7", "only seven models" },
        { "noSuchParameter=1", "unknown ID" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = scratch.renderWith (GetParam(), { "--set", c.set, "--info" });
        EXPECT_NE (r.exitCode, 0) << r.describe();
        EXPECT_NE (r.err.find ("error: "), std::string::npos) << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostFormatTest, ::testing::Values (Format::vst3, Format::lv2), formatParamName);

//==============================================================================
namespace
{
enum class Setting
{
    defaults,   // the shipped settings: a nonlinear chain, coloured but in time
    mainBypass, // the host's bypass: the latency-aligned pass-through
    ownBypass,  // the plug-in's own "Main Bypass" set as a parameter: the same pass-through
    allOff      // every stage, shelf, filter and the clipper off, trims at 0 dB
};

struct RenderCase
{
    Format format;
    int sampleRate;
    bool doublePrecision;
    int blockSize;
    Setting setting;
    bool alsoRaw; // render a second time without latency compensation
};

const char* settingName (Setting s)
{
    return s == Setting::defaults ? "defaults"
           : s == Setting::mainBypass ? "bypassed"
           : s == Setting::ownBypass ? "own_bypass"
                                     : "all_off";
}

std::string renderCaseName (const ::testing::TestParamInfo<RenderCase>& info)
{
    const auto& c = info.param;
    return std::string (formatName (c.format)) + "_" + std::to_string (c.sampleRate) + (c.doublePrecision ? "_double" : "_float")
           + "_block" + std::to_string (c.blockSize) + "_" + settingName (c.setting);
}

/** What is left with everything off is the path that only delays: the plain path at 2x. */
std::vector<std::string> allOffArgs()
{
    std::vector<std::string> args;
    for (const auto* set : { "tubeBypass=1", "transBypass=1", "expansionBypass=1", "hysteresisBypass=1", "clipBypass=1",
                             "lowShelfBypass=1", "highShelfBypass=1", "lpfBypass=1", "hpfBypass=1", "amplitudeLfo=0",
                             "inputTrim=0", "outputTrim=0", "dryWet=100" })
    {
        args.push_back ("--set");
        args.push_back (set);
    }
    return args;
}

struct Rendition
{
    Wav out;
    size_t latency = 0;
    int parameterChanges = -1; // values the plug-in sent the host while rendering
    std::string changedParameters;
};

/** One render through a bundle; failures are reported and leave an empty result. */
std::optional<Rendition> renderThrough (const ScratchHome& scratch, Format format, const std::string& input,
                                        const std::string& output, std::vector<std::string> extra)
{
    std::vector<std::string> args { "--in", input, "--out", output };
    args.insert (args.end(), extra.begin(), extra.end());
    const auto r = scratch.renderWith (format, args);
    if (! r.ok())
    {
        ADD_FAILURE() << r.describe();
        return std::nullopt;
    }
    const auto latencyText = findValue (r.out, "latency_samples");
    if (! latencyText)
    {
        ADD_FAILURE() << "no latency reported\n" << r.describe();
        return std::nullopt;
    }
    EXPECT_FALSE (findValue (r.out, "latency_samples_at_end").has_value()) << "latency changed while rendering";
    // JUCE's leak detector in the plug-in reports objects still alive when the library goes.
    EXPECT_EQ (r.err.find ("Leaked objects detected"), std::string::npos) << r.err;

    std::string error;
    auto wav = readWav (output, error);
    if (! wav)
    {
        ADD_FAILURE() << error;
        return std::nullopt;
    }
    const auto changes = findValue (r.out, "parameter_changes_during_render");
    return Rendition { std::move (*wav), (size_t) std::stoul (*latencyText), changes ? std::stoi (*changes) : -1,
                       findValue (r.out, "parameters_changed_during_render").value_or ("") };
}

Wav loadWav (const std::string& path)
{
    std::string error;
    auto wav = readWav (path, error);
    EXPECT_TRUE (wav.has_value()) << error;
    return wav.value_or (Wav {});
}

/** Normalised correlation of x[from, to) with y shifted by lag. */
double correlation (const std::vector<float>& x, const std::vector<float>& y, size_t from, size_t to, long lag,
                    double* levelDb = nullptr)
{
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const auto j = (long) i + lag;
        const double a = x[i], b = j >= 0 && (size_t) j < y.size() ? y[(size_t) j] : 0.0;
        sxy += a * b;
        sxx += a * a;
        syy += b * b;
    }
    if (levelDb != nullptr)
        *levelDb = sxx > 0.0 && syy > 0.0 ? 10.0 * std::log10 (syy / sxx) : -1000.0;
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt (sxx * syy) : 0.0;
}

class RenderTest : public ::testing::TestWithParam<RenderCase>
{
protected:
    ScratchHome scratch;
};
} // namespace

TEST_P (RenderTest, OutputIsTheInputDelayedByTheReportedLatency)
{
    const auto& c = GetParam();
    const auto input = scratch.file ("in.wav");

    const auto gen = scratch.render ({ "--generate-test-signal", input, "--rate", std::to_string (c.sampleRate) });
    ASSERT_TRUE (gen.ok()) << gen.describe();
    const auto in = loadWav (input);
    ASSERT_EQ (in.channels.size(), 2u);
    ASSERT_EQ (in.sampleRate, c.sampleRate);

    for (const bool compensate : { true, false })
    {
        if (! compensate && ! c.alsoRaw)
            continue;
        SCOPED_TRACE (compensate ? "latency compensated" : "raw");

        std::vector<std::string> args { "--block", std::to_string (c.blockSize) };
        if (c.doublePrecision)
            args.push_back ("--double");
        // The host's bypass: "Main Bypass" for VST3, the lv2:enabled port for LV2 (which the
        // plug-in takes beside its own "bypass" parameter: either bypasses).
        if (c.setting == Setting::mainBypass)
            args.push_back ("--bypass");
        // For LV2 the plug-in's own parameter, not the enabled port, must bypass as well.
        if (c.setting == Setting::ownBypass)
            args.insert (args.end(), { "--set", "bypass=On" });
        if (c.setting == Setting::allOff)
            for (const auto& a : allOffArgs())
                args.push_back (a);
        if (! compensate)
            args.push_back ("--no-latency-compensation");

        const auto rendition = renderThrough (scratch, c.format, input, scratch.file (compensate ? "out.wav" : "out-raw.wav"), args);
        ASSERT_TRUE (rendition.has_value());
        const auto& out = rendition->out;
        const auto latency = rendition->latency;
        ASSERT_EQ (out.channels.size(), 2u);
        ASSERT_EQ (out.sampleRate, c.sampleRate);
        ASSERT_EQ (out.length(), in.length());
        // The chain runs at 2x by default: it has a latency, and the host must be told.
        EXPECT_GT (latency, 0u);

        const size_t shift = compensate ? 0 : latency;
        if (c.setting != Setting::defaults)
        {
            // Sample for sample the input, delayed by exactly the reported latency; the host's
            // bypass may fade in over the first block (click-free switching), the all-off chain
            // has nothing to fade.
            const auto fade = c.setting == Setting::mainBypass || c.setting == Setting::ownBypass ? (size_t) c.blockSize : 0;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                size_t mismatches = 0, first = 0;
                for (size_t i = 0; i + shift < out.length(); ++i)
                {
                    const float o = out.channels[ch][i + shift], x = in.channels[ch][i];
                    const bool ok = i < fade ? std::abs (o) <= std::abs (x) + 1.0e-6f : o == x;
                    if (! ok && mismatches++ == 0)
                        first = i;
                }
                EXPECT_EQ (mismatches, 0u) << "channel " << ch << ", first at sample " << first;

                for (size_t i = 0; i < shift; ++i)
                    ASSERT_EQ (out.channels[ch][i], 0.0f) << "the latency must come out as silence";
            }
        }
        else
        {
            // At the defaults the transformer network, hysteresis and clipper colour the signal,
            // so it cannot come out bit for bit. It must still be the input's, in time:
            // - over the sine, correlation 0.99 or more at exactly the reported latency and the
            //   same level within 1 dB;
            // - over the noise bursts, whose correlation peaks sharply, the best lag lies within
            //   2 samples of the reported latency (the low-pass's own group delay may move it
            //   by a sample); a wrongly reported latency lands tens of samples off.
            const auto rate = (double) c.sampleRate;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                SCOPED_TRACE ("channel " + std::to_string (ch));
                const auto& x = in.channels[ch];
                const auto& y = out.channels[ch];
                double levelDb = 0.0;
                const auto sine = correlation (x, y, (size_t) (0.1 * rate), (size_t) (1.9 * rate), (long) shift, &levelDb);
                EXPECT_GE (sine, 0.99);
                EXPECT_NEAR (levelDb, 0.0, 1.0);

                const auto from = (size_t) (2.2 * rate), to = x.size() - 256;
                long bestLag = 0;
                double best = -2.0;
                for (long lag = -64; lag <= 64; ++lag)
                {
                    const auto r = correlation (x, y, from, to, (long) shift + lag);
                    if (r > best)
                    {
                        best = r;
                        bestLag = lag;
                    }
                }
                EXPECT_LE (std::abs (bestLag), 2L) << "the bursts come out " << bestLag << " samples off the reported latency";
                EXPECT_GE (best, 0.5);
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P (Rates, RenderTest,
                          ::testing::Values (RenderCase { Format::vst3, 44100, false, 512, Setting::mainBypass, true },
                                             RenderCase { Format::vst3, 48000, true, 256, Setting::mainBypass, false },
                                             RenderCase { Format::vst3, 96000, false, 1000, Setting::mainBypass, false },
                                             RenderCase { Format::lv2, 48000, false, 333, Setting::mainBypass, true },
                                             RenderCase { Format::lv2, 44100, false, 512, Setting::ownBypass, false },
                                             RenderCase { Format::vst3, 44100, false, 512, Setting::ownBypass, false },
                                             RenderCase { Format::vst3, 44100, false, 512, Setting::allOff, true },
                                             RenderCase { Format::vst3, 48000, true, 256, Setting::allOff, false },
                                             RenderCase { Format::vst3, 96000, false, 1000, Setting::allOff, false },
                                             RenderCase { Format::lv2, 44100, false, 512, Setting::allOff, false },
                                             RenderCase { Format::lv2, 48000, false, 333, Setting::allOff, true },
                                             RenderCase { Format::lv2, 96000, false, 512, Setting::allOff, false },
                                             RenderCase { Format::vst3, 48000, false, 512, Setting::defaults, false },
                                             RenderCase { Format::vst3, 48000, true, 512, Setting::defaults, true },
                                             RenderCase { Format::lv2, 96000, false, 512, Setting::defaults, false }),
                          renderCaseName);

//==============================================================================
namespace
{
struct ImpulseCase
{
    Format format;
    int sampleRate;
    int oversample; // the "oversample" choice: 0 = 1x, 1 = 2x, 2 = 4x
};

std::string impulseCaseName (const ::testing::TestParamInfo<ImpulseCase>& info)
{
    const auto& c = info.param;
    return std::string (formatName (c.format)) + "_" + std::to_string (c.sampleRate) + "_os" + std::to_string (c.oversample);
}

class ImpulseTest : public ::testing::TestWithParam<ImpulseCase>
{
protected:
    ScratchHome scratch;
};
} // namespace

TEST_P (ImpulseTest, LinearStagePathPutsTheImpulseAtTheReportedLatency)
{
    // Only the low shelf on, at 0 dB: the block goes through the oversampled render, and
    // every filter on that path is linear phase, so an impulse must come out centred on
    // exactly the reported latency, its response symmetric around it.
    const auto& c = GetParam();
    const auto at = (size_t) c.sampleRate / 4;
    Wav impulse;
    impulse.sampleRate = c.sampleRate;
    impulse.channels.assign (2, std::vector<float> ((size_t) c.sampleRate / 2, 0.0f));
    impulse.channels[0][at] = 0.5f;
    impulse.channels[1][at] = -0.25f; // a swapped or shared channel would show
    const auto input = scratch.file ("impulse.wav");
    ASSERT_TRUE (writeFloatWav (input, impulse));

    auto args = allOffArgs();
    for (const auto& a : { std::string ("lowShelfBypass=0"), std::string ("lowShelfGain=0"),
                           "oversample=" + std::to_string (c.oversample) })
    {
        args.push_back ("--set");
        args.push_back (a);
    }
    const auto rendition = renderThrough (scratch, c.format, input, scratch.file ("out.wav"), args);
    ASSERT_TRUE (rendition.has_value());
    if (c.oversample == 0)
    {
        EXPECT_EQ (rendition->latency, 0u) << "1x has no oversampled path to wait for";
    }
    else
    {
        EXPECT_GT (rendition->latency, 0u);
    }

    const auto& out = rendition->out;
    ASSERT_EQ (out.channels.size(), 2u);
    ASSERT_EQ (out.length(), impulse.length());
    for (size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const auto& y = out.channels[ch];
        size_t peak = 0;
        for (size_t i = 1; i < y.size(); ++i)
            if (std::abs (y[i]) > std::abs (y[peak]))
                peak = i;
        EXPECT_EQ (peak, at) << "the impulse came out " << (long) peak - (long) at << " samples off the reported latency";
        const auto height = impulse.channels[ch][at];
        EXPECT_NEAR (y[peak], height, std::abs (height) * 0.05f);
        for (size_t k = 1; k <= 16; ++k)
            EXPECT_NEAR (y[at - k], y[at + k], std::abs (height) * 1.0e-5f) << "asymmetric at +-" << k;
    }
}
INSTANTIATE_TEST_SUITE_P (Orders, ImpulseTest,
                          ::testing::Values (ImpulseCase { Format::vst3, 44100, 1 }, ImpulseCase { Format::vst3, 96000, 2 },
                                             ImpulseCase { Format::lv2, 48000, 2 }, ImpulseCase { Format::lv2, 44100, 0 }),
                          impulseCaseName);

//==============================================================================
TEST (RenderAgreement, BothFormatsAndPrecisionsRenderTheDefaultsAlike)
{
    // The same plug-in at the same settings, in the same blocks: the VST3 and LV2 wrappers
    // must hand it the same samples and return its output untouched, and the double
    // instantiation must do what the float one does, to float precision.
    ScratchHome scratch;
    const auto input = scratch.file ("in.wav");
    const auto gen = scratch.render ({ "--generate-test-signal", input, "--rate", "48000" });
    ASSERT_TRUE (gen.ok()) << gen.describe();

    const auto vst3 = renderThrough (scratch, Format::vst3, input, scratch.file ("vst3.wav"), { "--block", "512" });
    const auto lv2 = renderThrough (scratch, Format::lv2, input, scratch.file ("lv2.wav"), { "--block", "512" });
    const auto vst3Double = renderThrough (scratch, Format::vst3, input, scratch.file ("vst3d.wav"), { "--block", "512", "--double" });
    ASSERT_TRUE (vst3 && lv2 && vst3Double);
    EXPECT_EQ (vst3->latency, lv2->latency);
    EXPECT_EQ (vst3->latency, vst3Double->latency);
    // Nothing changed, so the plug-in tells the host each value once at most (the LV2 wrapper
    // announces every parameter in its first block): a value echoed every block (the LV2
    // wrapper did that with "Main Bypass", from the host's enabled port) floods a host's
    // channel to the plug-in's UI.
    for (const auto* r : { &*vst3, &*lv2 })
    {
        EXPECT_GE (r->parameterChanges, 0) << "the renderer did not count";
        std::stringstream list (r->changedParameters);
        for (std::string item; std::getline (list, item, ',');)
            EXPECT_EQ (item.substr (item.rfind (':') + 1), "1") << item << " sent again and again";
    }

    for (size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const auto& a = vst3->out.channels[ch];
        const auto& b = lv2->out.channels[ch];
        const auto& d = vst3Double->out.channels[ch];
        ASSERT_EQ (a.size(), b.size());
        ASSERT_EQ (a.size(), d.size());
        size_t differ = 0;
        double signal = 0.0, error = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            differ += a[i] != b[i] ? 1 : 0;
            signal += (double) a[i] * a[i];
            error += ((double) a[i] - d[i]) * ((double) a[i] - d[i]);
        }
        ASSERT_GT (signal, 0.0);
        EXPECT_EQ (differ, 0u) << "VST3 and LV2 renders differ";
        EXPECT_LT (10.0 * std::log10 (std::max (error, 1.0e-300) / signal), -100.0) << "double and float differ";
    }
}

//==============================================================================
TEST (GpuRender, BothFormatsTellTheGpuLatencyAndRenderInTimeWithIt)
{
    // The GPU switch on at the shipped settings ("Hybrid-" at 2x), on the CPU OpenCL driver
    // (two threads, so the sanitizer build stays light). A host must be told the latency
    // with the GPU part (4 x 512 samples at block 512) and get the output in time with it,
    // from the first sample to the last: a latency told before the GPU came on, or a GPU
    // that never came on, shows as output off by 2048 samples or a short latency.
    ScratchHome scratch;
    scratch.extraEnvironment = { { "TARVO_GPU_ALLOW_CPU_DEVICE", "1" },
                                 { "POCL_MAX_PTHREAD_COUNT", "2" },
                                 { "POCL_CACHE_DIR", TARVO_POCL_CACHE_DIR } };

    // 0.5 s of a 440 Hz sine, a noise burst at 0.55 s, silence to 0.7 s.
    const int rate = 48000;
    Wav in;
    in.sampleRate = rate;
    in.channels.assign (2, std::vector<float> ((size_t) (0.7 * rate), 0.0f));
    std::uint32_t state = 0x1234567u;
    for (size_t i = 0; i < in.length(); ++i)
    {
        float v = 0.0f;
        if (i < (size_t) (0.5 * rate))
            v = 0.25f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate);
        else if (i >= (size_t) (0.55 * rate) && i < (size_t) (0.6 * rate))
        {
            state = state * 1664525u + 1013904223u;
            v = 0.5f * ((float) (state >> 8) / (float) (1u << 24) * 2.0f - 1.0f);
        }
        in.channels[0][i] = v;
        in.channels[1][i] = -0.5f * v;
    }
    const auto input = scratch.file ("in.wav");
    ASSERT_TRUE (writeFloatWav (input, in));

    std::optional<Rendition> renders[2];
    for (const auto format : { Format::vst3, Format::lv2 })
    {
        SCOPED_TRACE (formatName (format));
        auto& r = renders[format == Format::vst3 ? 0 : 1];
        r = renderThrough (scratch, format, input, scratch.file (std::string (formatName (format)) + ".wav"),
                           { "--block", "512", "--set", "gpuProcessing=1" });
        ASSERT_TRUE (r.has_value());
        EXPECT_GT (r->latency, 2048u) << "the GPU latency was not told";
        ASSERT_EQ (r->out.length(), in.length());

        for (size_t ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const auto& x = in.channels[ch];
            const auto& y = r->out.channels[ch];
            double levelDb = 0.0;
            EXPECT_GE (correlation (x, y, (size_t) (0.05 * rate), (size_t) (0.45 * rate), 0, &levelDb), 0.99);
            EXPECT_NEAR (levelDb, 0.0, 1.0);

            long bestLag = 0;
            double best = -2.0;
            for (long lag = -64; lag <= 64; ++lag)
            {
                const auto c = correlation (x, y, (size_t) (0.53 * rate), (size_t) (0.65 * rate), lag);
                if (c > best)
                {
                    best = c;
                    bestLag = lag;
                }
            }
            EXPECT_LE (std::abs (bestLag), 2L) << "the burst comes out " << bestLag << " samples off the told latency";
            EXPECT_GE (best, 0.5);
        }
    }

    // Both wrappers host the same engines on the same driver.
    ASSERT_TRUE (renders[0].has_value() && renders[1].has_value());
    EXPECT_EQ (renders[0]->latency, renders[1]->latency);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        double signal = 0.0, error = 0.0;
        for (size_t i = 0; i < in.length(); ++i)
        {
            const double a = renders[0]->out.channels[ch][i], b = renders[1]->out.channels[ch][i];
            signal += a * a;
            error += (a - b) * (a - b);
        }
        EXPECT_LT (10.0 * std::log10 (std::max (error, 1.0e-300) / signal), -60.0) << "channel " << ch;
    }
}
