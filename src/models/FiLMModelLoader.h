#pragma once

// Reader of the FiLM model files: the weights of one convolution block in the key
// layout of a PyTorch state dictionary ("conv<i>.weight", "conv<i>.bias", "res_proj.*",
// "film.*"), the dense output head ("linear.*") and "__metadata__".

#include "FiLMWaveNetConvBlock.h"
#include "ModelDocumentLoader.h"

#include <Eigen/Dense>

namespace tarvo::models
{
// Loads doc into block and the stage's dense head.
//
// Returns false, writing nothing, when the metadata's "num_layers" (default: the
// block's own) differs from the block, or when any array is missing or differs from
// the block's shape ([Ch][in(i)][3] per layer, [Ch] biases, [Ch][2][1] projection,
// [2*L*Ch][1] and [2*L*Ch] generator, [1][Ch] and [1] head) or holds a value that is not
// a finite number. Throws when "__metadata__" is missing or not an object, when
// "num_layers" is not a number, and std::runtime_error("<tag> dense weight/bias is
// empty") for an empty dense head.
template <typename Block>
bool loadFiLMModelGeneric (const Json& doc, Block& block, Eigen::RowVectorXf& denseW, float& denseB, const char* tag);

extern template bool loadFiLMModelGeneric (const Json&, FiLMWaveNetConvBlock<16, 2, 10>&, Eigen::RowVectorXf&, float&, const char*);
extern template bool loadFiLMModelGeneric (const Json&, FiLMWaveNetConvBlock<24, 2, 20>&, Eigen::RowVectorXf&, float&, const char*);
extern template bool loadFiLMModelGeneric (const Json&, FiLMWaveNetConvBlock<8, 2, 10>&, Eigen::RowVectorXf&, float&, const char*);
} // namespace tarvo::models
