// The seven processing models through the whole chain, each against "Standard": the same
// test material (sines at several levels and frequencies, noise, a drum-like transient)
// and the same settings must come out at nearly the same level and with a bounded
// difference (switching models changes the character, not the loudness).
// All models have the same latency at a given order, so outputs compare sample by sample.
// The measured figures are printed as a table (and recorded as test properties).
//
// The model comparison runs with the hysteresis bypassed: the hysteresis follows the sign
// history of its input, so differences of -70 dB between two models' stage outputs can turn
// into -20 dB differences after it on transients, between any two models alike (Standard
// included). One configuration with the hysteresis on bounds that separately.
#include "processor/PluginProcessor.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using tarvo::test::twoPi;

constexpr double fs = 48000.0;
constexpr int blockSize = 256;
constexpr int segmentLength = 1536;  // 32 ms per test signal
constexpr int analysedLength = 1024; // its last part, after the change of material settled

const char* modelName (int m)
{
    static const char* names[] { "Standard", "Hybrid", "Professional", "Professional+", "Extreme", "Hybrid+", "Hybrid-" };
    return names[m];
}

struct Segment
{
    const char* name;
    std::vector<float> left, right;
};

/** Test material: one segment per signal, stereo (the right channel a slightly different
    variant so the two channels' models are both checked). */
std::vector<Segment> testSegments()
{
    std::vector<Segment> s;
    auto tone = [&] (const char* name, double amplitude, double hz)
    {
        Segment seg { name, {}, {} };
        for (int i = 0; i < segmentLength; ++i)
        {
            seg.left.push_back ((float) (amplitude * std::sin (twoPi * hz * i / fs)));
            seg.right.push_back ((float) (0.9 * amplitude * std::sin (twoPi * hz * 1.01 * i / fs + 0.3)));
        }
        s.push_back (std::move (seg));
    };
    tone ("sine 100 Hz -24 dBFS", 0.063, 100.0);
    tone ("sine 100 Hz -6 dBFS", 0.5, 100.0);
    tone ("sine 100 Hz -1 dBFS", 0.89, 100.0);
    tone ("sine 1 kHz -18 dBFS", 0.126, 1000.0);
    tone ("sine 5 kHz -12 dBFS", 0.25, 5000.0);

    std::mt19937 rng (11);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    Segment noise { "noise -15 dBFS rms", {}, {} };
    for (int i = 0; i < segmentLength; ++i)
    {
        noise.left.push_back (0.178f * gauss (rng));
        noise.right.push_back (0.178f * gauss (rng));
    }
    s.push_back (std::move (noise));

    // Kick-like hits every 768 samples: a falling 120 -> 50 Hz sine with a fast decay and a
    // short noise click on top, peak about -2 dBFS.
    Segment drum { "drum-like transient", {}, {} };
    for (int i = 0; i < segmentLength; ++i)
    {
        const int t = i % 768;
        const double env = std::exp (-t / 180.0);
        const double f = 50.0 + 70.0 * std::exp (-t / 120.0);
        const double body = 0.75 * env * std::sin (twoPi * f * t / fs);
        const double click = t < 48 ? 0.2 * std::exp (-t / 12.0) * gauss (rng) : 0.0;
        drum.left.push_back ((float) (body + click));
        drum.right.push_back ((float) (0.9 * body - click));
    }
    s.push_back (std::move (drum));
    return s;
}

struct Setting
{
    const char* name;
    int order;
    bool tubeOn;
    bool hysteresisOn;
};

struct Rendered
{
    std::vector<float> out[2];
    int latency = 0;
    size_t leadIn = 0;
};

/** Silence before the material: long enough for a FiLM stack to fill its receptive field
    at the oversampled rate, so what follows is the model's steady answer. */
size_t leadInFor (int model, int order)
{
    int lookBack = 0;
    if (model == tarvo::modelHybrid || model == tarvo::modelHybridMinus)
        lookBack = VantrelProcessor::FiLMBlock::lookBack();
    else if (model == tarvo::modelHybridPlus)
        lookBack = VantrelProcessor::FiLMPlusBlock::lookBack();
    return (size_t) (1024 + ((lookBack + (1 << order) - 1) >> order));
}

/** The whole material through a fresh processor with one model, order and setting. */
Rendered render (const std::vector<Segment>& segments, int model, const Setting& setting)
{
    VantrelProcessor proc;
    auto set = [&proc] (const char* id, float plain)
    {
        auto* p = proc.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    set ("modelMode", (float) model);
    set ("oversample", (float) setting.order);
    set ("tubeBypass", setting.tubeOn ? 0.0f : 1.0f);
    set ("hysteresisBypass", setting.hysteresisOn ? 0.0f : 1.0f);
    // The fluctuation's slow level movement is not a model property; keep it out of the
    // difference.
    set ("amplitudeLfo", 0.0f);
    proc.setRateAndBufferSizeDetails (fs, blockSize);
    proc.prepareToPlay (fs, blockSize);

    Rendered r;
    r.leadIn = leadInFor (model, setting.order);
    std::vector<float> in[2] { std::vector<float> (r.leadIn, 0.0f), std::vector<float> (r.leadIn, 0.0f) };
    for (const auto& seg : segments)
    {
        in[0].insert (in[0].end(), seg.left.begin(), seg.left.end());
        in[1].insert (in[1].end(), seg.right.begin(), seg.right.end());
    }
    r.latency = proc.getLatencySamples();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < in[0].size(); pos += blockSize)
    {
        const int n = (int) std::min<size_t> (blockSize, in[0].size() - pos);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, in[c].data() + pos, n);
        proc.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            r.out[c].insert (r.out[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
    }
    return r;
}

struct Figures
{
    double levelDb = 0.0;  // model level over Standard's
    double esrDb = -200.0; // difference energy over Standard's energy
};

Figures compare (const Rendered& model, const Rendered& standard, size_t segmentIndex)
{
    const size_t offset = segmentIndex * segmentLength + (segmentLength - analysedLength) + (size_t) standard.latency;
    double em = 0.0, es = 0.0, ed = 0.0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = offset; i < offset + analysedLength; ++i)
        {
            const size_t im = model.leadIn + i, is = standard.leadIn + i;
            if (im >= model.out[c].size() || is >= standard.out[c].size())
                break;
            const double m = model.out[c][im], s = standard.out[c][is];
            em += m * m;
            es += s * s;
            ed += (m - s) * (m - s);
        }
    Figures f;
    f.levelDb = 10.0 * std::log10 (std::max (em, 1e-30) / std::max (es, 1e-30));
    f.esrDb = 10.0 * std::log10 (std::max (ed, 1e-30) / std::max (es, 1e-30));
    return f;
}

/** Measured worst case over the material and the configurations (see the printed table),
    with a margin: a model that drifts away from the others in level or character fails
    here. */
struct Bound
{
    int model;
    double maxLevelDb; // |level difference|
    double maxEsrDb;   // error-to-signal ratio
};
const Bound bounds[] = {
    // The tube's networks are trained against the reference stage, which loses highs with
    // drive (Miller) and shifts its bias under loud material, where the static curve does
    // neither: they differ from "Standard" by design, but not in loudness. Measured worst
    // 0.43-0.56 dB and -19.4 to -20.1 dB, on white noise at 1x (its top octave lowered).
    // Of the transformer's (the "defaults" configuration) the three FiLM networks are trained
    // too (-33.0 to -38.5 dB from "Standard" at the default knob); the LSTMs are memoryless
    // fits of its curve.
    { tarvo::modelHybridMinus, 1.0, -15.0 },
    { tarvo::modelHybrid, 1.0, -15.0 },
    { tarvo::modelHybridPlus, 1.0, -15.0 },
    { tarvo::modelProfessional, 1.0, -15.0 },
    { tarvo::modelProfessionalPlus, 1.0, -15.0 },
    { tarvo::modelExtreme, 1.0, -15.0 },
};
/** With the hysteresis on (default settings), for every model alike; measured worst 0.06 dB
    and -17.1 dB. */
const Bound hysteresisBound { -1, 0.3, -12.0 };
} // namespace

TEST (ChainModelAgreement, EveryModelStaysCloseToStandardOnTestMaterial)
{
    const auto segments = testSegments();
    const Setting settings[] {
        { "tube on, hysteresis off", 0, true, false },
        { "tube on, hysteresis off", 1, true, false },
        { "defaults (hysteresis on)", 0, false, true },
    };
    std::string table = "| model | configuration | os | worst level difference dB | worst ESR dB | worst signal |\n|---|---|---|---|---|---|\n";

    for (const auto& setting : settings)
    {
        const auto standard = render (segments, tarvo::modelStandard, setting);
        for (const auto& modelBound : bounds)
        {
            const auto& bound = setting.hysteresisOn ? hysteresisBound : modelBound;
            const int model = modelBound.model;
            SCOPED_TRACE (testing::Message() << modelName (model) << " " << (1 << setting.order) << "x " << setting.name);
            const auto out = render (segments, model, setting);
            ASSERT_EQ (out.latency, standard.latency);
            double worstLevel = 0.0, worstEsr = -200.0;
            std::string worstSignal;
            for (size_t k = 0; k < segments.size(); ++k)
            {
                const auto f = compare (out, standard, k);
                EXPECT_LE (std::abs (f.levelDb), bound.maxLevelDb) << segments[k].name;
                EXPECT_LE (f.esrDb, bound.maxEsrDb) << segments[k].name;
                worstLevel = std::max (worstLevel, std::abs (f.levelDb));
                if (f.esrDb > worstEsr)
                {
                    worstEsr = f.esrDb;
                    worstSignal = segments[k].name;
                }
            }
            char line[240];
            std::snprintf (line, sizeof line, "| %s | %s | %dx | %.2f | %.1f | %s |\n", modelName (model), setting.name,
                           1 << setting.order, worstLevel, worstEsr, worstSignal.c_str());
            table += line;
            testing::Test::RecordProperty (std::string (modelName (model)) + ", " + setting.name + ", " + std::to_string (1 << setting.order) + "x",
                                           std::string (line));
        }
    }
    std::cout << table;
}
