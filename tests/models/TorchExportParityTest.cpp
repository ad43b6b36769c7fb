// The training script's networks and the plug-in's inference compute the same function:
// small random networks exported by tools/train/train_models.py (--write-parity-fixture),
// with the input and the outputs torch computed for them, run here through the
// plug-in's loaders and model code. A mismatch in gate order, tap order, the FiLM
// layout or the residual wiring shows up as a difference far above float rounding.

#include "StageNetworks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace tarvo::test;

struct Fixture
{
    tarvo::models::Json doc = loadJsonFile (std::string (TARVO_SOURCE_DIR) + "/tests/models/data/torch_export_parity.json");
    std::vector<float> input = doc.at ("input").get<std::vector<float>>();
    float knob = doc.at ("knob").get<float>();
};

double worstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (a[i]) - b[i]));
    return worst;
}

void expectMatches (StageNetwork& net, const Fixture& f, const char* key)
{
    const auto expected = f.doc.at (key).get<std::vector<float>>();
    ASSERT_EQ (expected.size(), f.input.size());
    std::vector<float> out (f.input.size());
    // In uneven pieces, as the render feeds blocks.
    size_t done = 0;
    for (size_t piece : { 1u, 511u, 64u, 1300u })
    {
        const size_t m = std::min (piece, f.input.size() - done);
        net.runNormalised (f.input.data() + done, out.data() + done, static_cast<int> (m), f.knob);
        done += m;
    }
    net.runNormalised (f.input.data() + done, out.data() + done, static_cast<int> (f.input.size() - done), f.knob);

    double scale = 0.0;
    for (float v : expected)
        scale = std::max (scale, static_cast<double> (std::abs (v)));
    ASSERT_GT (scale, 0.05) << "the fixture's network must do something";
    EXPECT_LT (worstDifference (out, expected), 2.0e-5 * std::max (1.0, scale)) << key;
}
} // namespace

TEST (TorchExportParity, LstmStepsLikeTorch)
{
    Fixture f;
    LstmStageNetwork<LstmModel32> net;
    ASSERT_TRUE (net.load (f.doc.at ("lstm")));
    net.reset (f.knob);
    expectMatches (net, f, "lstm_output");
}

TEST (TorchExportParity, FilmBlockConvolvesLikeTorch)
{
    Fixture f;
    FilmStageNetwork<FilmMinus> net;
    ASSERT_TRUE (net.load (f.doc.at ("film")));
    net.reset (f.knob);
    expectMatches (net, f, "film_output");
}
