#pragma once

// The committed stage networks, loaded by the plug-in's own loaders and run by its own
// model code, as small stream objects for the tests: raw network output in the
// normalised domain, or the stage output with the render's scaling around it.

#include "models/FiLMModelLoader.h"
#include "models/FiLMWaveNetConvBlock.h"
#include "models/LstmModel.h"
#include "models/ModelDocumentLoader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::test
{
inline models::Json loadJsonFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    return models::parseDocument (bytes.data(), bytes.size());
}

inline models::Json loadResourceDocument (const std::string& name)
{
    return loadJsonFile (std::string (TARVO_SOURCE_DIR) + "/resources/" + name);
}

/** One channel of a network. run() continues the stream; reset() starts a new one, from
    rest at the knob. */
class StageNetwork
{
public:
    virtual ~StageNetwork() = default;
    virtual void reset (float knob) = 0;
    // Network output for normalised inputs u at knob k (the knob is constant per call, as
    // the render holds it per block).
    virtual void runNormalised (const float* u, float* r, int n, float knob) = 0;
    float norm = 1.0f;
    bool residual = false;
};

template <typename Model>
class LstmStageNetwork : public StageNetwork
{
public:
    bool load (const models::Json& doc)
    {
        std::unique_ptr<Model> pair[2] = { std::make_unique<Model>(), std::make_unique<Model>() };
        ParsedLSTMWeights lstm;
        ParsedDenseWeights dense;
        if (! models::loadLstmDocument<Model> (doc, pair, norm, residual, lstm, dense))
            return false;
        model = std::move (pair[0]);
        return true;
    }
    void reset (float) override { model->reset(); }
    void runNormalised (const float* u, float* r, int n, float knob) override
    {
        for (int i = 0; i < n; ++i)
        {
            const float in[2] = { u[i], knob };
            r[i] = model->forward (in);
        }
    }
    // The render's own start: settled on silence at the knob.
    void warmUp (float knob) { model->warmUp (knob); }

private:
    std::unique_ptr<Model> model;
};

template <typename Block>
class FilmStageNetwork : public StageNetwork
{
public:
    static constexpr int chunk = 2048;

    bool load (const models::Json& doc)
    {
        block = std::make_unique<Block>();
        try
        {
            if (! models::loadFiLMModelGeneric (doc, *block, denseW, denseB, "FiLM"))
                return false;
            norm = models::readMeta (doc, "norm_factor", 1.0f);
        }
        catch (const std::exception&)
        {
            return false;
        }
        residual = true;
        block->prepare (chunk);
        block->reset();
        tmp.resize ((size_t) chunk * Block::channels);
        pairs.resize (2 * (size_t) chunk);
        return true;
    }
    void reset (float knob) override
    {
        block->setFiLM (knob);
        block->reset();
    }
    void runNormalised (const float* u, float* r, int n, float knob) override
    {
        block->setFiLM (knob);
        for (int done = 0; done < n; done += chunk)
        {
            const int m = std::min (chunk, n - done);
            filmForwardChannel (*block, tmp.data(), pairs.data(), r + done, denseW, denseB, 1.0f, knob, u + done, m);
        }
    }

private:
    std::unique_ptr<Block> block;
    Eigen::RowVectorXf denseW;
    float denseB = 0.0f;
    std::vector<float> tmp, pairs;
};

using FilmMinus = FiLMWaveNetConvBlock<8, 2, 10>;
using FilmNormal = FiLMWaveNetConvBlock<16, 2, 10>;
using FilmPlus = FiLMWaveNetConvBlock<24, 2, 20>;
} // namespace tarvo::test
