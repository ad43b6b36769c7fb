#pragma once

#include <cstdint>
#include <vector>

namespace tarvo
{
// Shape of one FiLM convolution network and where each weight group starts in
// its flat weight array (offsets count floats). Written by exportBlockWithDense,
// copied by the GPU engine, which hands the offsets to the kernels.
struct TarvoWnGeom
{
    int32_t layers = 0;
    int32_t channels = 0;
    int32_t inputs = 0;     // layer-0 inputs: normalised sample, conditioning
    int32_t kernel = 3;     // taps per dilated convolution

    std::vector<uint32_t> dilations;     // per layer
    std::vector<uint32_t> inChannels;    // per layer: inputs for layer 0, channels after
    std::vector<uint32_t> convWOffsets;  // per layer
    std::vector<uint32_t> convBOffsets;  // per layer

    uint32_t filmWOffset = 0;
    uint32_t filmBOffset = 0;
    uint32_t resWOffset = 0;
    uint32_t resBOffset = 0;
    uint32_t denseWOffset = 0;
    uint32_t denseBOffset = 0;

    // The samples are normalised on the CPU before they reach the engine, so
    // these stay 1.0; the input kernel still multiplies by normFactorInv.
    float normFactor = 1.0f;
    float normFactorInv = 1.0f;
    float outputGain = 1.0f;
};
} // namespace tarvo
