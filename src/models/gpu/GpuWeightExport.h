#pragma once

#include "TarvoWnGeom.h"

#include <Eigen/Dense>

#include <cstdint>
#include <vector>

namespace tarvo
{
// Flattens one CPU FiLM block and its dense head into the layout the GPU
// kernels read: per layer the convolution weights (the block's row-major
// (3*k) x Ch matrix as stored) and bias, then the FiLM generator weights and
// bias, the residual projection weights and bias, the Ch dense weights and
// the dense bias, back to back. geom and weights are overwritten completely;
// weights keeps its capacity so that a second export reuses the storage.
// Allocates: never call it on the audio thread.
template <class Block>
void exportBlockWithDense (const Block& block, const Eigen::RowVectorXf& denseW, float denseBias,
                           TarvoWnGeom& geom, std::vector<float>& weights)
{
    constexpr int L = Block::layers;
    constexpr int Ch = Block::channels;

    geom = TarvoWnGeom {};
    geom.layers = L;
    geom.channels = Ch;
    geom.inputs = Block::inputs;
    geom.kernel = Block::kernelSize;

    geom.dilations.resize ((size_t) L);
    geom.inChannels.resize ((size_t) L);
    geom.convWOffsets.resize ((size_t) L);
    geom.convBOffsets.resize ((size_t) L);

    weights.clear();

    const auto append = [&weights] (const float* data, std::ptrdiff_t count)
    {
        if (count > 0)
            weights.insert (weights.end(), data, data + count);
    };
    const auto here = [&weights] { return (uint32_t) weights.size(); };

    for (int l = 0; l < L; ++l)
    {
        const auto li = (size_t) l;
        geom.dilations[li] = (uint32_t) block.dilations[li];
        geom.inChannels[li] = (uint32_t) block.inChannels[li];

        geom.convWOffsets[li] = here();
        append (block.convWeights[li].data(), block.convWeights[li].size());
        geom.convBOffsets[li] = here();
        append (block.convBiases[li].data(), block.convBiases[li].size());
    }

    geom.filmWOffset = here();
    append (block.filmWeight.data(), block.filmWeight.size());
    geom.filmBOffset = here();
    append (block.filmBias.data(), block.filmBias.size());
    geom.resWOffset = here();
    append (block.resWeight.data(), block.resWeight.size());
    geom.resBOffset = here();
    append (block.resBias.data(), block.resBias.size());

    // The head kernel reads exactly Ch weights. A head of another length is
    // taken the way the CPU head takes it (its first Ch weights, missing ones
    // counting 0), so the kernels never read past the array.
    geom.denseWOffset = here();
    for (Eigen::Index c = 0; c < (Eigen::Index) Ch; ++c)
        weights.push_back (c < denseW.size() ? denseW[c] : 0.0f);
    geom.denseBOffset = here();
    weights.push_back (denseBias);

    geom.normFactor = 1.0f;
    geom.normFactorInv = 1.0f;
    geom.outputGain = 1.0f;
}
} // namespace tarvo
