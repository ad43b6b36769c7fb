#pragma once

#include <vector>

// Weights of one recurrent model as read from a state dictionary, before they
// are copied into a model. Kernels are stored transposed: one row per input
// (Wih) or per previous hidden unit (Whh), each row holding 4H values in the
// gate order input, forget, cell candidate, output.
struct ParsedLSTMWeights
{
    std::vector<std::vector<float>> Wih;  // inputs x 4H
    std::vector<std::vector<float>> Whh;  // H x 4H
    std::vector<float> bias;              // 4H, input and recurrent bias summed
};

// The dense output layer: one row of H weights and one bias value.
struct ParsedDenseWeights
{
    std::vector<std::vector<float>> weight; // 1 x H
    std::vector<float> bias;                // 1
};
