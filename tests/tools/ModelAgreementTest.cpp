// The seven processing models, loaded from the committed documents by the plug-in's own
// loaders and run by its own model code, against what each was made from: "Standard" and
// the memoryless network fits against the shared transfer characteristic, the networks
// trained against the reference stage model against that model's answer to the same
// input (at the same rate). The stage's output for a sine (reference level 1.0, no
// oversampling), in its eighth period, when the memory of the stage and of the networks
// has settled, must agree within 0.25 dB in level and 0.03 of full scale in waveform. The
// trained networks are held to 1.25 dB and 0.45 only: driven hard (knob 0.7 and 1 at
// -3 dBFS) they are still up to 1.0 dB and 0.35 off (the fidelity test measures how far
// on music); a network read in a wrong layout, or one that does nothing, is further off.

#include "models/FiLMModelLoader.h"
#include "models/FiLMWaveNetConvBlock.h"
#include "models/LstmModel.h"
#include "models/ModelDocumentLoader.h"
#include "models/StaticCurves.h"
#include "tools/resgen/ReferenceStage.h"
#include "tools/resgen/TransferCharacteristic.h"

#include "TrainingInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace ch = tarvo::characteristic;
namespace mdl = tarvo::models;

mdl::Json loadDocument (const std::string& name)
{
    std::ifstream in (std::string (TARVO_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    return mdl::parseDocument (bytes.data(), bytes.size());
}

struct StageFiles
{
    ch::Stage stage;
    const char* curves;
    const char* lstm[3];
    const char* film[3]; // Hybrid-, Hybrid, Hybrid+
};

const StageFiles stageFiles[] = {
    { ch::Stage::tube, "static_curves_tube_R.json",
      { "model_tube_R_lstm_sd.json", "model_tube_R_lstm_sd_64.json", "model_tube_R_lstm_sd_96.json" },
      { "film_tube_R_10L8ch.json", "film_tube_R.json", "film_tube_R_plus.json" } },
    { ch::Stage::transformerA, "static_curves_trans_A.json",
      { "model_trans_A_lstm_sd.json", "model_trans_A_lstm_sd_64.json", "model_trans_A_lstm_sd_96.json" },
      { "film_trans_A_10L8ch.json", "film_trans_A.json", "film_trans_A_plus.json" } },
    { ch::Stage::transformerB, "static_curves_trans_B.json",
      { "model_trans_B_lstm_sd.json", "model_trans_B_lstm_sd_64.json", "model_trans_B_lstm_sd_96.json" },
      { "film_trans_B_10L8ch.json", "film_trans_B.json", "film_trans_B_plus.json" } },
};

constexpr int period = 64;
constexpr int periods = 8; // the last one is compared, after the memory has settled
constexpr int sineLength = period * periods;

std::vector<float> sine (double amplitude)
{
    std::vector<float> x (sineLength);
    for (int i = 0; i < sineLength; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * (i + 0.5) / period));
    return x;
}

std::vector<float> lastPeriod (const std::vector<float>& y)
{
    return std::vector<float> (y.end() - period, y.end());
}

// Stage output of one model for a block of input samples at one knob setting.
using StageModel = std::function<std::vector<float> (const std::vector<float>&, float knob)>;

template <typename Model>
StageModel lstmStage (const char* file)
{
    std::unique_ptr<Model> pair[2] = { std::make_unique<Model>(), std::make_unique<Model>() };
    float norm = 1.0f;
    bool residual = false;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    if (! mdl::loadLstmDocument<Model> (loadDocument (file), pair, norm, residual, lstm, dense))
        return {};
    std::shared_ptr<Model> model (pair[0].release());
    return [model, norm, residual] (const std::vector<float>& x, float knob) {
        model->reset();
        std::vector<float> y;
        for (float s : x)
        {
            const float in[2] = { s * (1.0f / norm), knob };
            const float r = norm * model->forward (in);
            y.push_back (residual ? r + s : r);
        }
        return y;
    };
}

template <typename Block>
StageModel filmStage (const char* file)
{
    const auto doc = loadDocument (file);
    auto block = std::make_shared<Block>();
    auto denseW = std::make_shared<Eigen::RowVectorXf>();
    float denseB = 0.0f;
    try
    {
        if (! mdl::loadFiLMModelGeneric (doc, *block, *denseW, denseB, "FiLM"))
            return {};
    }
    catch (const std::exception&)
    {
        return {};
    }
    const float norm = mdl::readMeta (doc, "norm_factor", 1.0f);
    block->prepare (sineLength);
    return [block, denseW, denseB, norm] (const std::vector<float>& x, float knob) {
        const int n = static_cast<int> (x.size());
        std::vector<float> tmp (x.size() * Block::channels), pairs (2 * x.size()), out (x.size());
        block->setFiLM (knob);
        block->reset();
        filmForwardChannel (*block, tmp.data(), pairs.data(), out.data(), *denseW, denseB, norm, knob, x.data(), n);
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = norm * out[i] + x[i];
        return out;
    };
}

// The make-up gain of a set at a knob, as the render interpolates it.
float makeUpGain (const StaticCurveSet& set, const std::vector<float>& gains, float knob)
{
    const auto bracket = curves::findGainBracket (set, knob);
    const auto lo = static_cast<size_t> (bracket.lo);
    const auto hi = static_cast<size_t> (bracket.hi);
    return gains[lo] + bracket.t * (gains[hi] - gains[lo]);
}

double rms (const std::vector<float>& v)
{
    double sum = 0.0;
    for (float s : v)
        sum += static_cast<double> (s) * s;
    return std::sqrt (sum / static_cast<double> (v.size()));
}
} // namespace

TEST (ModelAgreement, AllSevenModelsFollowWhatTheyWereMadeFromInLevelAndShape)
{
    for (const auto& files : stageFiles)
    {
        SCOPED_TRACE (files.curves);
        StaticCurveSet set;
        mdl::loadStaticCurves (loadDocument (files.curves), set);
        ASSERT_TRUE (set.valid);
        std::vector<float> gains;
        computeTubeGainComp (set, gains);
        ASSERT_EQ (gains.size(), set.curves.size());

        struct Named
        {
            const char* name;
            StageModel model;
            bool reference = tarvo::test::trainedAgainstReference (loadDocument (name));
        };
        std::vector<Named> networks = {
            { files.lstm[0], lstmStage<LstmModel32> (files.lstm[0]) },
            { files.lstm[1], lstmStage<LstmModel64> (files.lstm[1]) },
            { files.lstm[2], lstmStage<LstmModel96> (files.lstm[2]) },
            { files.film[0], filmStage<FiLMWaveNetConvBlock<8, 2, 10>> (files.film[0]) },
            { files.film[1], filmStage<FiLMWaveNetConvBlock<16, 2, 10>> (files.film[1]) },
            { files.film[2], filmStage<FiLMWaveNetConvBlock<24, 2, 20>> (files.film[2]) },
        };
        for (const auto& n : networks)
            ASSERT_TRUE (n.model) << n.name << " did not load";

        BlendedCurve blended;
        for (float knob : { 0.0f, 0.35f, 0.7f, 1.0f })
        {
            blendCurveSet (set, knob, blended);
            ASSERT_TRUE (blended.valid);
            const float gain = makeUpGain (set, gains, knob);
            // The tube's make-up gain applies to its curves only, the transformer's to
            // every path.
            const float networkGain = files.stage == ch::Stage::tube ? 1.0f : gain;

            for (double amplitude : { 0.1, 0.7 })
            {
                const auto x = sine (amplitude);
                std::vector<float> characteristic, reference;
                tarvo::reference::ReferenceStage stage (files.stage, 48000.0);
                for (float s : x)
                {
                    characteristic.push_back (static_cast<float> (ch::evaluate (files.stage, s, knob)));
                    reference.push_back (static_cast<float> (stage.process (s, knob)));
                }

                const auto check = [&] (const char* name, const std::vector<float>& whole, bool againstReference = false) {
                    SCOPED_TRACE (testing::Message() << name << " knob " << knob << " amplitude " << amplitude);
                    const auto expected = lastPeriod (againstReference ? reference : characteristic);
                    const auto y = lastPeriod (whole);
                    EXPECT_NEAR (20.0 * std::log10 (rms (y) / rms (expected)), 0.0, againstReference ? 1.25 : 0.25) << "level differs";
                    double worst = 0.0;
                    for (size_t i = 0; i < y.size(); ++i)
                        worst = std::max (worst, std::abs (static_cast<double> (y[i]) - expected[i]));
                    EXPECT_LT (worst, againstReference ? 0.45 : 0.03) << "waveform differs";
                };

                std::vector<float> standard;
                for (float s : x)
                    standard.push_back (blendedLookup (blended, s) * gain);
                check ("Standard", standard);

                for (const auto& n : networks)
                {
                    auto y = n.model (x, knob);
                    for (auto& v : y)
                        v *= networkGain;
                    check (n.name, y, n.reference);
                }
            }
        }
    }
}
