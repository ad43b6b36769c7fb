// Checks the committed model documents against what they were fitted to. The networks
// are run here with plain reference arithmetic read straight from the JSON keys
// (independent of the plug-in's and the generator's own evaluators), so a layout mistake
// in the files shows up as a large error.
//
// Networks trained against the reference stage model (their metadata says so) must follow
// it on tones and noise within an error-to-signal ratio of -6 dB at every knob (they come
// to -8 to -10 dB on this short, hard-driven material at 48 kHz); a file read in the wrong
// layout comes out near 0 dB or worse. How close each one comes, and the
// ordering by size, is the fidelity test's business. Memoryless fits of the static
// characteristic stay within an RMS error of 8e-3 and a peak error of 3e-2 of full scale
// in the stage domain for |x| <= 1 over the whole knob range, and a larger one of a family
// is never further off (RMS) than a smaller one. Every network outputs less than 1e-5 for
// silence.

#include "tools/resgen/ReferenceStage.h"
#include "tools/resgen/TransferCharacteristic.h"

#include "TrainingInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

namespace
{
namespace ch = tarvo::characteristic;
using nlohmann::json;

constexpr double rmsBound = 8e-3;
constexpr double peakBound = 3e-2;
constexpr double idleBound = 1e-5;

json loadResource (const std::string& name)
{
    std::ifstream in (std::string (TARVO_SOURCE_DIR) + "/resources/" + name);
    if (! in)
        return json();
    return json::parse (in);
}

// Knobs in steps of 0.05 (mostly between the generator's fitting points) and levels in
// steps of 0.02, visited in a scrambled order, so that a network with memory would be
// caught. The generator reports its errors on the same grid.
std::vector<double> makeTestKnobs()
{
    std::vector<double> knobs;
    for (int i = 0; i <= 20; ++i)
        knobs.push_back (i / 20.0);
    return knobs;
}
const std::vector<double> testKnobs = makeTestKnobs();

std::vector<double> scrambledLevels()
{
    constexpr int n = 101;
    std::vector<double> levels;
    for (int i = 0; i < n; ++i)
        levels.push_back (-1.0 + ((i * 37) % n) / 50.0);
    return levels;
}

struct Stats
{
    double rms = 0.0;
    double peak = 0.0;
    double idle = 0.0;
    double esrDb = 0.0; // worst knob, networks trained against the reference stage
};

constexpr double referenceEsrBoundDb = -6.0;


// Target of a network in its normalised domain.
double expectedOutput (ch::Stage stage, bool residual, float norm, double u, double knob)
{
    const double y = ch::evaluate (stage, u * norm, knob) / norm;
    return residual ? y - u : y;
}

float sigmoid (float v) { return 1.0f / (1.0f + std::exp (-v)); }

void requireShape (bool ok, const char* what)
{
    if (! ok)
        throw std::runtime_error (std::string ("unexpected shape of ") + what);
}

class LstmReference
{
public:
    explicit LstmReference (const json& doc)
    {
        wih = doc.at ("lstm.weight_ih_l0").get<std::vector<std::vector<float>>>();
        whh = doc.at ("lstm.weight_hh_l0").get<std::vector<std::vector<float>>>();
        const auto bih = doc.at ("lstm.bias_ih_l0").get<std::vector<float>>();
        const auto bhh = doc.at ("lstm.bias_hh_l0").get<std::vector<float>>();
        dense = doc.at ("linear.weight").get<std::vector<std::vector<float>>>().at (0);
        denseBias = doc.at ("linear.bias").get<std::vector<float>>().at (0);
        hidden = static_cast<int> (dense.size());
        const auto rows = static_cast<size_t> (4 * hidden);
        requireShape (wih.size() == rows && whh.size() == rows && bih.size() == rows && bhh.size() == rows, "LSTM arrays");
        for (size_t r = 0; r < rows; ++r)
            requireShape ((wih[r].size() == 1 || wih[r].size() == wih[0].size()) && whh[r].size() == dense.size(), "LSTM rows");
        requireShape (wih[0].size() == 1 || wih[0].size() == 2, "LSTM inputs");
        // Only the non-zero recurrent weights are visited; the result is the same.
        recurrent.resize (rows);
        for (size_t r = 0; r < rows; ++r)
            for (size_t j = 0; j < whh[r].size(); ++j)
                if (whh[r][j] != 0.0f)
                    recurrent[r].push_back ({ j, whh[r][j] });
        bias.resize (bih.size());
        for (size_t i = 0; i < bih.size(); ++i)
            bias[i] = bih[i] + bhh.at (i);
        reset();
    }

    int hiddenSize() const { return hidden; }
    int inputSize() const { return static_cast<int> (wih.at (0).size()); }

    void reset()
    {
        h.assign (static_cast<size_t> (hidden), 0.0f);
        c.assign (static_cast<size_t> (hidden), 0.0f);
    }

    float step (float sample, float knob)
    {
        const float in[2] = { sample, knob };
        std::vector<float> z (static_cast<size_t> (4 * hidden));
        for (size_t r = 0; r < z.size(); ++r)
        {
            float acc = bias[r];
            for (size_t j = 0; j < wih[r].size(); ++j)
                acc += wih[r][j] * in[j];
            for (const auto& [j, w] : recurrent[r])
                acc += w * h[j];
            z[r] = acc;
        }
        const auto H = static_cast<size_t> (hidden);
        float y = denseBias;
        for (size_t u = 0; u < H; ++u)
        {
            const float i = sigmoid (z[u]);
            const float f = sigmoid (z[H + u]);
            const float g = std::tanh (z[2 * H + u]);
            const float o = sigmoid (z[3 * H + u]);
            c[u] = f * c[u] + i * g;
            h[u] = o * std::tanh (c[u]);
        }
        for (size_t u = 0; u < H; ++u)
            y += dense[u] * h[u];
        return y;
    }

private:
    std::vector<std::vector<float>> wih, whh;
    std::vector<std::vector<std::pair<size_t, float>>> recurrent;
    std::vector<float> bias, dense, h, c;
    float denseBias = 0.0f;
    int hidden = 0;
};

// The FiLM block over one stream: dilated taps (current, d and 2d frames back, silence
// before the start), per-layer scale and shift from the conditioning, tanh, skip sum
// before and residual sum after each layer, dense head.
class FilmReference
{
public:
    explicit FilmReference (const json& doc)
    {
        const auto& meta = doc.at ("__metadata__");
        layers = meta.at ("num_layers").get<int>();
        channels = doc.at ("conv0.weight").size();
        for (int l = 0; l < layers; ++l)
        {
            conv.push_back (doc.at ("conv" + std::to_string (l) + ".weight").get<Tensor3>());
            convBias.push_back (doc.at ("conv" + std::to_string (l) + ".bias").get<std::vector<float>>());
        }
        film = doc.at ("film.weight").get<std::vector<std::vector<float>>>();
        filmBias = doc.at ("film.bias").get<std::vector<float>>();
        res = doc.at ("res_proj.weight").get<Tensor3>();
        resBias = doc.at ("res_proj.bias").get<std::vector<float>>();
        dense = doc.at ("linear.weight").get<std::vector<std::vector<float>>>().at (0);
        denseBias = doc.at ("linear.bias").get<std::vector<float>>().at (0);

        const size_t C = channels;
        for (int l = 0; l < layers; ++l)
        {
            const auto& w = conv[static_cast<size_t> (l)];
            requireShape (w.size() == C && convBias[static_cast<size_t> (l)].size() == C, "convolution");
            for (const auto& row : w)
            {
                requireShape (row.size() == (l == 0 ? 2u : C), "convolution inputs");
                for (const auto& kernel : row)
                    requireShape (kernel.size() == 3, "convolution taps");
            }
        }
        requireShape (film.size() == 2 * C * static_cast<size_t> (layers) && filmBias.size() == film.size(), "conditioning");
        for (const auto& row : film)
            requireShape (row.size() == 1, "conditioning rows");
        requireShape (res.size() == C && resBias.size() == C && dense.size() == C, "projection and head");
        for (const auto& row : res)
            requireShape (row.size() == 2 && row[0].size() == 1 && row[1].size() == 1, "projection rows");

        // Only the non-zero taps are visited; the result is the same.
        for (const auto& w : conv)
        {
            std::vector<std::vector<Tap>> perOutput (C);
            for (size_t o = 0; o < C; ++o)
                for (size_t j = 0; j < w[o].size(); ++j)
                    for (size_t tap = 0; tap < 3; ++tap)
                        if (w[o][j][tap] != 0.0f)
                            perOutput[o].push_back ({ tap, j, w[o][j][tap] });
            taps.push_back (std::move (perOutput));
        }
    }

    size_t channelCount() const { return channels; }
    int layerCount() const { return layers; }

    // The stream as it comes after silence as long as the stack looks back (every layer
    // settled on it), as the plug-in starts a stream.
    std::vector<float> runAfterSilence (const std::vector<float>& samples, float cond) const
    {
        size_t lead = 0;
        for (int l = 0; l < layers; ++l)
            lead += size_t { 2 } << (l % 10);
        std::vector<float> padded (lead, 0.0f);
        padded.insert (padded.end(), samples.begin(), samples.end());
        const auto out = run (padded, cond);
        return std::vector<float> (out.begin() + static_cast<std::ptrdiff_t> (lead), out.end());
    }
    size_t filmParameterCount() const { return film.size(); }

    std::vector<float> run (const std::vector<float>& samples, float cond) const
    {
        const size_t n = samples.size();
        const size_t C = channels;
        std::vector<std::vector<float>> input (n, std::vector<float> (2));
        for (size_t t = 0; t < n; ++t)
            input[t] = { samples[t], cond };
        std::vector<std::vector<float>> x = input;
        std::vector<std::vector<float>> skip (n, std::vector<float> (C, 0.0f));
        for (int l = 0; l < layers; ++l)
        {
            const auto& layerTaps = taps[static_cast<size_t> (l)];
            const auto& b = convBias[static_cast<size_t> (l)];
            const size_t d = size_t { 1 } << (l % 10);
            std::vector<std::vector<float>> a (n, std::vector<float> (C));
            for (size_t t = 0; t < n; ++t)
                for (size_t o = 0; o < C; ++o)
                {
                    float acc = b[o];
                    for (const Tap& tap : layerTaps[o])
                    {
                        const size_t back = (2 - tap.tap) * d; // tap 2 is the current frame
                        if (back <= t)
                            acc += tap.weight * x[t - back][tap.input];
                    }
                    const size_t k = 2 * C * static_cast<size_t> (l) + o;
                    const float gamma = film[k][0] * cond + filmBias[k];
                    const float beta = film[k + C][0] * cond + filmBias[k + C];
                    a[t][o] = std::tanh (acc * gamma + beta);
                }
            for (size_t t = 0; t < n; ++t)
                for (size_t o = 0; o < C; ++o)
                {
                    skip[t][o] += a[t][o];
                    a[t][o] += l == 0 ? res[o][0][0] * input[t][0] + res[o][1][0] * input[t][1] + resBias[o] : x[t][o];
                }
            x = std::move (a);
        }
        std::vector<float> out (n);
        for (size_t t = 0; t < n; ++t)
        {
            float acc = denseBias;
            for (size_t o = 0; o < C; ++o)
                acc += skip[t][o] * dense[o];
            out[t] = acc;
        }
        return out;
    }

private:
    using Tensor3 = std::vector<std::vector<std::vector<float>>>;
    struct Tap
    {
        size_t tap, input;
        float weight;
    };
    std::vector<std::vector<std::vector<Tap>>> taps; // per layer and output channel
    int layers = 0;
    size_t channels = 0;
    std::vector<Tensor3> conv;
    std::vector<std::vector<float>> convBias, film;
    std::vector<float> filmBias, resBias, dense;
    Tensor3 res;
    float denseBias = 0.0f;
};

struct ModelCase
{
    const char* file;
    ch::Stage stage;
    bool film;
    const char* family;
    int capacity; // order within the family
};

const ModelCase modelCases[] = {
    { "model_tube_R_lstm_sd.json", ch::Stage::tube, false, "tube LSTM", 32 },
    { "model_tube_R_lstm_sd_64.json", ch::Stage::tube, false, "tube LSTM", 64 },
    { "model_tube_R_lstm_sd_96.json", ch::Stage::tube, false, "tube LSTM", 96 },
    { "model_trans_A_lstm_sd.json", ch::Stage::transformerA, false, "A LSTM", 32 },
    { "model_trans_A_lstm_sd_64.json", ch::Stage::transformerA, false, "A LSTM", 64 },
    { "model_trans_A_lstm_sd_96.json", ch::Stage::transformerA, false, "A LSTM", 96 },
    { "model_trans_B_lstm_sd.json", ch::Stage::transformerB, false, "B LSTM", 32 },
    { "model_trans_B_lstm_sd_64.json", ch::Stage::transformerB, false, "B LSTM", 64 },
    { "model_trans_B_lstm_sd_96.json", ch::Stage::transformerB, false, "B LSTM", 96 },
    { "film_tube_R_10L8ch.json", ch::Stage::tube, true, "tube FiLM", 1 },
    { "film_tube_R.json", ch::Stage::tube, true, "tube FiLM", 2 },
    { "film_tube_R_plus.json", ch::Stage::tube, true, "tube FiLM", 3 },
    { "film_trans_A_10L8ch.json", ch::Stage::transformerA, true, "A FiLM", 1 },
    { "film_trans_A.json", ch::Stage::transformerA, true, "A FiLM", 2 },
    { "film_trans_A_plus.json", ch::Stage::transformerA, true, "A FiLM", 3 },
    { "film_trans_B_10L8ch.json", ch::Stage::transformerB, true, "B FiLM", 1 },
    { "film_trans_B.json", ch::Stage::transformerB, true, "B FiLM", 2 },
    { "film_trans_B_plus.json", ch::Stage::transformerB, true, "B FiLM", 3 },
};

Stats measureLstm (const json& doc, ch::Stage stage, bool residual, float norm, const std::vector<double>& knobs)
{
    LstmReference model (doc);
    Stats s;
    double sum = 0.0;
    int count = 0;
    for (double k : knobs)
    {
        const auto kf = static_cast<float> (k);
        model.reset();
        for (int i = 0; i < 4; ++i)
            model.step (0.0f, kf);
        s.idle = std::max (s.idle, std::abs (static_cast<double> (model.step (0.0f, kf))) * norm);
        for (double x : scrambledLevels())
        {
            const float u = static_cast<float> (x) * (1.0f / norm);
            const double err = (model.step (u, kf) - expectedOutput (stage, residual, norm, u, k)) * norm;
            sum += err * err;
            s.peak = std::max (s.peak, std::abs (err));
            ++count;
        }
    }
    s.rms = std::sqrt (sum / count);
    return s;
}

Stats measureFilm (const FilmReference& model, ch::Stage stage, float norm)
{
    Stats s;
    double sum = 0.0;
    int count = 0;
    for (double k : testKnobs)
    {
        std::vector<float> samples;
        for (double x : scrambledLevels())
            samples.push_back (static_cast<float> (x) * (1.0f / norm));
        const auto out = model.run (samples, static_cast<float> (k));
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double err = (out[i] - expectedOutput (stage, true, norm, samples[i], k)) * norm;
            sum += err * err;
            s.peak = std::max (s.peak, std::abs (err));
            ++count;
        }
        if (k == 0.0 || k == 0.5 || k == 1.0)
        {
            const auto silent = model.runAfterSilence (std::vector<float> (8, 0.0f), static_cast<float> (k));
            s.idle = std::max (s.idle, std::abs (static_cast<double> (silent.back())) * norm);
        }
    }
    s.rms = std::sqrt (sum / count);
    return s;
}

// Held-out material at 48 kHz in the stage domain: two tones at -12 dBFS, a low tone with
// a rising level, and band-limited noise bursts, so the bias shift and the low-frequency
// saturation both take part.
std::vector<double> referenceMaterial()
{
    constexpr int n = 9600;
    constexpr double rate = 48000.0;
    std::vector<double> x (n);
    unsigned state = 777u;
    double lp = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        double v;
        if (i < n / 3)
            v = 0.18 * std::sin (2.0 * M_PI * 220.0 * t) + 0.18 * std::sin (2.0 * M_PI * 1100.0 * t);
        else if (i < 2 * n / 3)
            v = (0.1 + 0.6 * (i - n / 3) / (n / 3.0)) * std::sin (2.0 * M_PI * 60.0 * t);
        else
        {
            state = state * 1664525u + 1013904223u;
            lp += 0.3 * ((static_cast<double> (state >> 8) / 16777216.0 - 0.5) * 2.0 - lp);
            v = ((i / 800) % 2 == 0 ? 1.2 : 0.2) * lp;
        }
        x[static_cast<size_t> (i)] = v;
    }
    return x;
}

// The network's stage output (the residual added back) against the reference stage at
// 48 kHz, as an error-to-signal ratio in dB at each knob; the worst is kept.
template <typename Run>
double worstEsrAgainstReference (ch::Stage stage, float norm, Run&& run)
{
    const auto x = referenceMaterial();
    double worst = -300.0;
    for (double k : { 0.25, 0.5, 1.0 })
    {
        tarvo::reference::ReferenceStage ref (stage, 48000.0);
        std::vector<float> u (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            u[i] = static_cast<float> (x[i]) * (1.0f / norm);
        const std::vector<float> out = run (u, static_cast<float> (k));
        double error = 0.0, signal = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double target = ref.process (x[i], k);
            const double y = (static_cast<double> (out[i]) + u[i]) * norm;
            error += (y - target) * (y - target);
            signal += target * target;
        }
        worst = std::max (worst, 10.0 * std::log10 (std::max (error, 1e-30) / signal));
    }
    return worst;
}

// Loud material (noise at about -6 dBFS RMS, then a 100 Hz tone at full scale in the
// stage domain) and then silence: the largest residual at the end of the silence, over
// the knob. A network whose state the loud part pushes
// somewhere it never leaves again leaves a DC offset at the plug-in's output.
constexpr int loudSamples = 2400;
constexpr int silentSamples = 4800; // 0.1 s at 48 kHz: five times the slowest recovery
constexpr double settledBound = 1e-4; // -80 dBFS in the stage domain

std::vector<float> loudThenSilent (float norm)
{
    std::vector<float> x (static_cast<size_t> (loudSamples + silentSamples), 0.0f);
    unsigned state = 12345u;
    for (int i = 0; i < loudSamples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double> (state >> 8) / 16777216.0 - 0.5) * 1.7;
        const double tone = std::sin (2.0 * M_PI * 100.0 * i / 48000.0);
        x[static_cast<size_t> (i)] = static_cast<float> ((i < loudSamples / 2 ? noise : tone) / norm);
    }
    return x;
}

const double settleKnobs[] = { 0.0, 0.75, 1.0 }; // a pushed state is likeliest at high drive

double settledLstm (const json& doc, float norm)
{
    LstmReference model (doc);
    double worst = 0.0;
    const auto x = loudThenSilent (norm);
    for (double k : settleKnobs)
    {
        const auto kf = static_cast<float> (k);
        model.reset();
        float last = 0.0f;
        for (float v : x)
            last = model.step (v, kf);
        worst = std::max (worst, std::abs (static_cast<double> (last)) * norm);
    }
    return worst;
}

double settledFilm (const FilmReference& model, float norm)
{
    double worst = 0.0;
    const auto x = loudThenSilent (norm);
    for (double k : settleKnobs)
        worst = std::max (worst, std::abs (static_cast<double> (model.run (x, static_cast<float> (k)).back())) * norm);
    return worst;
}

// What one model file holds and how close it comes; measured once for all tests.
struct ModelResult
{
    Stats stats;
    float norm = 0.0f;
    bool residual = false;
    int layers = 0;         // FiLM
    size_t width = 0;       // FiLM channels or LSTM units
    size_t filmParams = 0;  // FiLM
    int inputs = 0;         // LSTM
    bool reference = false; // trained against the reference stage
};

const std::map<std::string, ModelResult>& modelResults()
{
    static const std::map<std::string, ModelResult> results = [] {
        std::map<std::string, ModelResult> all;
        for (const auto& m : modelCases)
        {
            const json doc = loadResource (m.file);
            if (! doc.is_object())
                continue;
            try
            {
            ModelResult r;
            const auto& meta = doc.at ("__metadata__");
            r.norm = meta.at ("norm_factor").get<float>();
            r.residual = meta.at ("residual").get<bool>();
            const float norm = ch::normFactor (m.stage);
            if (m.film)
            {
                const FilmReference model (doc);
                r.layers = model.layerCount();
                r.width = model.channelCount();
                r.filmParams = model.filmParameterCount();
                r.stats = measureFilm (model, m.stage, norm);
                if ((r.reference = tarvo::test::trainedAgainstReference (doc)))
                    r.stats.esrDb = worstEsrAgainstReference (m.stage, norm, [&model] (const std::vector<float>& u, float k) {
                        return model.runAfterSilence (u, k);
                    });
            }
            else
            {
                r.stats = measureLstm (doc, m.stage, true, norm, testKnobs);
                LstmReference model (doc);
                r.width = static_cast<size_t> (model.hiddenSize());
                r.inputs = model.inputSize();
                if ((r.reference = tarvo::test::trainedAgainstReference (doc)))
                    r.stats.esrDb = worstEsrAgainstReference (m.stage, norm, [&model] (const std::vector<float>& u, float k) {
                        model.reset();
                        std::vector<float> out;
                        for (float v : u)
                            out.push_back (model.step (v, k));
                        return out;
                    });
            }
            if (r.reference)
                std::printf ("%-30s against the reference: worst ESR %.1f dB  idle %.3e\n", m.file, r.stats.esrDb, r.stats.idle);
            else
                std::printf ("%-30s rms %.3e  peak %.3e  idle %.3e\n", m.file, r.stats.rms, r.stats.peak, r.stats.idle);
            all[m.file] = r;
            }
            catch (const std::exception& e)
            {
                std::printf ("%-30s unreadable: %s\n", m.file, e.what());
            }
        }
        return all;
    }();
    return results;
}
} // namespace

// One test for all three checks: measuring every network takes a moment, and ctest runs
// each test in its own process.
TEST (ResourceFit, NetworksFollowWhatTheyWereFittedToAndImproveWithSize)
{
    const auto& results = modelResults();
    for (const auto& m : modelCases)
    {
        SCOPED_TRACE (m.file);
        ASSERT_EQ (results.count (m.file), 1u) << "missing or unreadable";
        const ModelResult& r = results.at (m.file);
        if (r.reference)
        {
            EXPECT_LE (r.stats.esrDb, referenceEsrBoundDb);
        }
        else
        {
            EXPECT_LE (r.stats.rms, rmsBound);
            EXPECT_LE (r.stats.peak, peakBound);
        }
        EXPECT_LE (r.stats.idle, idleBound) << "a silent input must give a silent residual";

        EXPECT_EQ (r.norm, ch::normFactor (m.stage));
        EXPECT_TRUE (r.residual);
        if (m.film)
        {
            const int expectedLayers = m.capacity == 3 ? 20 : 10;
            const size_t expectedChannels = m.capacity == 1 ? 8 : m.capacity == 2 ? 16 : 24;
            EXPECT_EQ (r.layers, expectedLayers);
            EXPECT_EQ (r.width, expectedChannels);
            EXPECT_EQ (r.filmParams, 2 * static_cast<size_t> (expectedLayers) * expectedChannels);
        }
        else
        {
            EXPECT_EQ (r.width, static_cast<size_t> (m.capacity));
            EXPECT_EQ (r.inputs, 2);
        }
    }

    for (const auto& smaller : modelCases)
        for (const auto& larger : modelCases)
        {
            if (std::string (smaller.family) != larger.family || larger.capacity <= smaller.capacity)
                continue;
            if (results.count (smaller.file) == 0 || results.count (larger.file) == 0)
                continue; // reported above
            if (results.at (smaller.file).reference || results.at (larger.file).reference)
                continue; // the fidelity test orders these, on what they were trained for
            EXPECT_LE (results.at (larger.file).stats.rms, results.at (smaller.file).stats.rms)
                << larger.file << " vs " << smaller.file;
        }
}

TEST (ResourceFit, FallbackModelIsTheTubeAtMiddleDriveWithOneInput)
{
    const json doc = loadResource ("default_model.json");
    ASSERT_TRUE (doc.is_object());
    EXPECT_FALSE (doc.contains ("__metadata__")); // norm 1, full output
    LstmReference model (doc);
    EXPECT_EQ (model.hiddenSize(), 32);
    EXPECT_EQ (model.inputSize(), 1);
    const Stats s = measureLstm (doc, ch::Stage::tube, false, 1.0f, { 0.5 });
    std::printf ("%-30s rms %.3e  peak %.3e  idle %.3e\n", "default_model.json", s.rms, s.peak, s.idle);
    EXPECT_LE (s.rms, rmsBound);
    EXPECT_LE (s.peak, peakBound);
    EXPECT_LE (s.idle, idleBound);
}

TEST (ResourceFit, EveryNetworkComesBackToSilenceAfterLoudMaterial)
{
    for (const auto& m : modelCases)
    {
        SCOPED_TRACE (m.file);
        const json doc = loadResource (m.file);
        ASSERT_TRUE (doc.is_object());
        const float norm = ch::normFactor (m.stage);
        const double settled = m.film ? settledFilm (FilmReference (doc), norm) : settledLstm (doc, norm);
        std::printf ("%-30s residual after loud material and silence %.3e\n", m.file, settled);
        EXPECT_LE (settled, settledBound);
    }
}
