#pragma once

// Blocks with random weights and the generated model files, for the export and
// kernel tests.

#include "models/FiLMModelLoader.h"
#include "models/FiLMWaveNetConvBlock.h"
#include "models/ModelDocumentLoader.h"
#include "models/gpu/MetalRuntime.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarvo::gputest
{
// A block whose every weight is random (dense in every tap and layer), with a
// dense head, scaled so the layers run well into the tanh's curve.
template <typename Block>
struct RandomModel
{
    std::unique_ptr<Block> block = std::make_unique<Block>();
    Eigen::RowVectorXf denseW;
    float denseB = 0.0f;

    explicit RandomModel (unsigned seed)
    {
        constexpr int Ch = Block::channels;
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (int l = 0; l < Block::layers; ++l)
        {
            const int k = Block::inChannelsOf (l);
            const float scale = 1.6f / std::sqrt (3.0f * (float) k);
            for (int o = 0; o < Ch; ++o)
            {
                for (int i = 0; i < k; ++i)
                    for (int tap = 0; tap < 3; ++tap)
                        block->setConvWeight (l, o, i, tap, scale * u (rng));
                block->setConvBias (l, o, 0.2f * u (rng));
            }
            for (int c = 0; c < Ch; ++c) // scales around 1
                block->setFiLMGenerator (2 * Ch * l + c, 0.3f * u (rng), 1.0f + 0.3f * u (rng));
            for (int c = 0; c < Ch; ++c) // shifts around 0
                block->setFiLMGenerator (2 * Ch * l + Ch + c, 0.2f * u (rng), 0.2f * u (rng));
        }
        for (int o = 0; o < Ch; ++o)
        {
            block->setResProjWeight (o, 0, 0.8f * u (rng));
            block->setResProjWeight (o, 1, 0.8f * u (rng));
            block->setResProjBias (o, 0.1f * u (rng));
        }
        denseW.resize (Ch);
        for (int c = 0; c < Ch; ++c)
            denseW[c] = 0.5f * u (rng);
        denseB = 0.1f * u (rng);
    }
};

// One of the generated model files of resources/, loaded like the processor does.
template <typename Block>
struct FileModel
{
    std::unique_ptr<Block> block = std::make_unique<Block>();
    Eigen::RowVectorXf denseW;
    float denseB = 0.0f;
    float norm = 1.0f;
    bool loaded = false;

    explicit FileModel (const std::string& fileName)
    {
        std::ifstream f (std::string (TARVO_SOURCE_DIR) + "/resources/" + fileName, std::ios::binary);
        const std::string text ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
        const auto doc = models::parseDocument (text.data(), text.size());
        try
        {
            loaded = models::loadFiLMModelGeneric (doc, *block, denseW, denseB, fileName.c_str());
            norm = models::readMeta (doc, "norm_factor", 1.0f);
        }
        catch (...)
        {
            loaded = false;
        }
    }
};

// A test signal in the normalised domain: two slow sines and some noise.
inline std::vector<float> testSignal (int n, unsigned seed, float level = 0.7f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    std::vector<float> x ((size_t) n);
    for (int t = 0; t < n; ++t)
        x[(size_t) t] = level * std::sin (0.031f * (float) t) * std::sin (0.0017f * (float) t + 0.4f) + noise (rng);
    return x;
}

// The runtime when a device is usable; nullptr (the caller skips) otherwise.
inline TarvoMetalRuntime* usableRuntime()
{
    auto& rt = TarvoMetalRuntime::get();
    return rt.ok ? &rt : nullptr;
}

#define TARVO_SKIP_WITHOUT_DEVICE(rt)                                                                  \
    auto* rt = ::tarvo::gputest::usableRuntime();                                                      \
    if (rt == nullptr)                                                                                 \
        GTEST_SKIP() << "no usable OpenCL device (a CPU device needs TARVO_GPU_ALLOW_CPU_DEVICE=1)"
} // namespace tarvo::gputest
