#pragma once

#include "models/LstmWeights.h"

#include <cmath>
#include <random>
#include <vector>

namespace tarvo::test
{
/** Random weights for H units in PyTorch's initial range, with per-gate offsets in the
    biases so that every gate is exercised away from 0.5. */
inline void randomLstmWeights (int H, unsigned seed, ParsedLSTMWeights& lstm, ParsedDenseWeights& dense)
{
    std::mt19937 rng (seed);
    const float r = 1.0f / std::sqrt ((float) H);
    std::uniform_real_distribution<float> u (-r, r);
    lstm.Wih.assign (2, std::vector<float> ((size_t) (4 * H)));
    lstm.Whh.assign ((size_t) H, std::vector<float> ((size_t) (4 * H)));
    lstm.bias.assign ((size_t) (4 * H), 0.0f);
    for (auto& row : lstm.Wih)
        for (auto& v : row)
            v = 4.0f * u (rng);
    for (auto& row : lstm.Whh)
        for (auto& v : row)
            v = 2.0f * u (rng);
    const float gateOffset[4] { 0.3f, 1.0f, 0.0f, -0.2f };
    for (int k = 0; k < 4 * H; ++k)
        lstm.bias[(size_t) k] = u (rng) + gateOffset[k / H];
    dense.weight.assign (1, std::vector<float> ((size_t) H));
    for (auto& v : dense.weight[0])
        v = 3.0f * u (rng);
    dense.bias = { 0.05f };
}
} // namespace tarvo::test
