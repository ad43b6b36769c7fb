#pragma once

#include "AlignedFloats.h"
#include "LstmWeights.h"
#include "kernels/KernelTable.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One LSTM layer (2 inputs, H units) followed by one dense output neuron,
// stepped once per sample. Single precision; the gate order is input, forget,
// cell candidate, output, as in the state dictionaries.
//
// The weights are kept packed for the kernels of src/models/kernels (blocks of
// 8 units, one 32-float column per input; see KernelTable.h), which the step of
// 32, 64 and 96 units runs with the instruction set chosen at start-up. Other
// sizes step through a plain loop over the same layout. The packed storage is
// allocated once by the constructor; a step allocates nothing.
template <int HiddenSize>
class LstmModelT
{
public:
    static constexpr int numInputs = 2;
    static constexpr int hiddenSize = HiddenSize;
    static constexpr int paddedUnits = tarvo::kernels::lstmPaddedUnits (HiddenSize);
    static constexpr std::size_t stateFloats = (std::size_t) paddedUnits;
    static constexpr int gateRows = 4 * HiddenSize;
    static constexpr int stepColumns = numInputs + HiddenSize + 1;
    static constexpr int defaultWarmupSteps = 512;

    enum Gate { inputGate = 0, forgetGate = 1, cellGate = 2, outputGate = 3 };

    using HiddenVector = Eigen::Matrix<float, HiddenSize, 1>;

    LstmModelT();

    // Clears hidden state, cell state and the last output.
    void reset() noexcept;

    // One step on in[0] (normalised sample) and in[1] (conditioning knob).
    float forward (const float* in) noexcept;

    // One step of each model, the same as left.forward (inLeft) and
    // right.forward (inRight); when both hold the weights of one setWeights
    // source, through one pass over them.
    static void forwardPair (LstmModelT& left, LstmModelT& right, const float* inLeft, const float* inRight,
                             float& yLeft, float& yRight) noexcept;

    // Resets, then steps `steps` times on (0, knob); outputs are discarded.
    void warmUp (float knob, int steps = defaultWarmupSteps) noexcept;

    float getOutput() const noexcept { return output; }
    HiddenVector hiddenState() const noexcept { return Eigen::Map<const HiddenVector> (hiddenNow); }
    HiddenVector cellState() const noexcept { return Eigen::Map<const HiddenVector> (cellNow); }

    /** Everything a step carries to the next one. Copying a settled state into a model with
        the same weights continues exactly as if that model had run the settling steps. */
    struct State
    {
        HiddenVector hidden = HiddenVector::Zero();
        HiddenVector cell = HiddenVector::Zero();
        float output = 0.0f;
    };
    State getState() const noexcept { return { hiddenState(), cellState(), output }; }
    void setState (const State& s) noexcept;

    // Copies weights of exactly this model's shape (2 x 4H, H x 4H, 4H, 1 x H, 1).
    // Returns false and changes nothing when any shape differs, so a file made
    // for another network can never be read past its ends.
    bool setWeights (const ParsedLSTMWeights& lstm, const ParsedDenseWeights& dense);
    static bool shapesMatch (const ParsedLSTMWeights& lstm, const ParsedDenseWeights& dense) noexcept;

    // Element access in state-dictionary order: row k = gate * H + unit.
    void setInputWeight (int input, int row, float value) noexcept;
    void setRecurrentWeight (int unit, int row, float value) noexcept;
    void setBias (int row, float value) noexcept;
    void setDenseWeight (int unit, float value) noexcept
    {
        denseWeights[unit] = value;
        weightsKey = 0;
    }
    void setDenseBias (float value) noexcept
    {
        denseBias = value;
        weightsKey = 0;
    }

    float getInputWeight (int input, int row) const noexcept { return panels[panelIndex (row, 1 + input)] * unscale (row); }
    float getRecurrentWeight (int unit, int row) const noexcept { return panels[panelIndex (row, 3 + unit)] * unscale (row); }
    float getBias (int row) const noexcept { return panels[panelIndex (row, 0)] * unscale (row); }
    float getDenseWeight (int unit) const noexcept { return denseWeights[unit]; }
    float getDenseBias() const noexcept { return denseBias; }

    // Runs the kernels of the given level from now on; false (nothing changes)
    // when this machine cannot run it. The level chosen at start-up is the default.
    bool useKernels (tarvo::CpuLevel level) noexcept;
    tarvo::CpuLevel kernelLevel() const noexcept { return kernels->level; }

    // True when both models got their weights from equal setWeights sources (and
    // no single weight changed since), so one pass over the weights serves both.
    bool sharesWeightsWith (const LstmModelT& other) const noexcept
    {
        return weightsKey != 0 && weightsKey == other.weightsKey;
    }

private:
    // Rows of the three sigmoid gates are stored halved, so that one tanh over
    // all 4H pre-activations serves every gate: sigmoid(v) = 0.5 * tanh(v / 2) + 0.5.
    // Halving is exact in binary floating point.
    static float scaleFor (int row) noexcept { return row / HiddenSize == cellGate ? 1.0f : 0.5f; }
    static float unscale (int row) noexcept { return row / HiddenSize == cellGate ? 1.0f : 2.0f; }

    // Packed position of state-dictionary row `row` in column `column`
    // (0 bias, 1 and 2 the inputs, 3 + j the previous output of unit j).
    static std::size_t panelIndex (int row, int column) noexcept
    {
        const int gate = row / HiddenSize, unit = row % HiddenSize;
        const int block = unit / tarvo::kernels::lstmBlockUnits;
        return (std::size_t) ((block * (HiddenSize + 3) + column) * tarvo::kernels::lstmColumnFloats
                              + gate * tarvo::kernels::lstmBlockUnits + unit % tarvo::kernels::lstmBlockUnits);
    }

    tarvo::kernels::LstmParams params() const noexcept { return { panels.data(), denseWeights, denseBias }; }
    tarvo::kernels::LstmStepFn stepFunction (int channels) const noexcept;
    void stepPlain (const float* in) noexcept;
    std::uint64_t fingerprint() const noexcept;

    tarvo::AlignedFloats panels { (std::size_t) tarvo::kernels::lstmPanelFloats (HiddenSize) };
    alignas (64) float denseWeights[stateFloats] {};
    alignas (64) float hiddenNow[stateFloats] {};
    alignas (64) float cellNow[stateFloats] {};
    float denseBias = 0.0f;
    float output = 0.0f;
    std::uint64_t weightsKey = 0;  // fingerprint of the last setWeights; 0 once a single weight changed
    const tarvo::kernels::KernelTable* kernels = &tarvo::kernels::activeTable();
};

using LstmModel32 = LstmModelT<32>;
using LstmModel64 = LstmModelT<64>;
using LstmModel96 = LstmModelT<96>;

// ---------------------------------------------------------------------------

namespace tarvo::detail
{
/** The kernels' activation, one value at a time (see kernels/Simd.h). */
inline float tanhApprox (float z) noexcept
{
    const float x = std::max (-7.90531110763549805f, std::min (7.90531110763549805f, z));
    if (std::abs (z) < 0.0004f)
        return x;
    const float s = x * x;
    float p = s * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = s * p + -8.60467152213735e-11f;
    p = s * p + 5.12229709037114e-08f;
    p = s * p + 1.48572235717979e-05f;
    p = s * p + 6.37261928875436e-04f;
    p = s * p + 4.89352455891786e-03f;
    p = x * p;
    float q = s * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = s * q + 2.26843463243900e-03f;
    q = s * q + 4.89352518554385e-03f;
    return p / q;
}
} // namespace tarvo::detail

template <int H>
LstmModelT<H>::LstmModelT()
{
    reset();
}

template <int H>
void LstmModelT<H>::reset() noexcept
{
    std::fill_n (hiddenNow, stateFloats, 0.0f);
    std::fill_n (cellNow, stateFloats, 0.0f);
    output = 0.0f;
}

template <int H>
tarvo::kernels::LstmStepFn LstmModelT<H>::stepFunction (int channels) const noexcept
{
    const int k = channels - 1;
    if constexpr (H == 32)
        return kernels->lstm32[k];
    else if constexpr (H == 64)
        return kernels->lstm64[k];
    else if constexpr (H == 96)
        return kernels->lstm96[k];
    else
        return nullptr;
}

template <int H>
float LstmModelT<H>::forward (const float* in) noexcept
{
    if (const auto fn = stepFunction (1))
    {
        float* h[1] = { hiddenNow };
        float* c[1] = { cellNow };
        fn (params(), in, h, c, &output);
    }
    else
    {
        stepPlain (in);
    }
    return output;
}

template <int H>
void LstmModelT<H>::forwardPair (LstmModelT& left, LstmModelT& right, const float* inLeft, const float* inRight,
                                 float& yLeft, float& yRight) noexcept
{
    const auto fn = left.stepFunction (2);
    if (fn == nullptr || left.kernels != right.kernels || ! left.sharesWeightsWith (right))
    {
        yLeft = left.forward (inLeft);
        yRight = right.forward (inRight);
        return;
    }
    const float in[4] { inLeft[0], inLeft[1], inRight[0], inRight[1] };
    float* h[2] = { left.hiddenNow, right.hiddenNow };
    float* c[2] = { left.cellNow, right.cellNow };
    float y[2];
    fn (left.params(), in, h, c, y);
    left.output = yLeft = y[0];
    right.output = yRight = y[1];
}

template <int H>
void LstmModelT<H>::stepPlain (const float* in) noexcept
{
    // The kernels' arithmetic one unit at a time, for sizes without a kernel.
    using tarvo::kernels::lstmBlockUnits;
    using tarvo::kernels::lstmColumnFloats;
    float next[stateFloats];
    float y = 0.0f;
    for (int unit = 0; unit < paddedUnits; ++unit)
    {
        const float* col = panels.data() + (unit / lstmBlockUnits) * (H + 3) * lstmColumnFloats + unit % lstmBlockUnits;
        float z[4];
        for (int gate = 0; gate < 4; ++gate)
        {
            const float* w = col + gate * lstmBlockUnits;
            float acc = w[0] + w[lstmColumnFloats] * in[0] + w[2 * lstmColumnFloats] * in[1];
            for (int j = 0; j < H; ++j)
                acc += w[(3 + j) * lstmColumnFloats] * hiddenNow[j];
            z[gate] = tarvo::detail::tanhApprox (acc);
        }
        const float i = 0.5f * z[inputGate] + 0.5f, f = 0.5f * z[forgetGate] + 0.5f, o = 0.5f * z[outputGate] + 0.5f;
        cellNow[unit] = f * cellNow[unit] + i * z[cellGate];
        next[unit] = o * tarvo::detail::tanhApprox (cellNow[unit]);
        y += denseWeights[unit] * next[unit];
    }
    std::copy_n (next, stateFloats, hiddenNow);
    output = y + denseBias;
}

template <int H>
bool LstmModelT<H>::useKernels (tarvo::CpuLevel level) noexcept
{
    const auto* table = tarvo::kernels::tableFor (level);
    if (table == nullptr)
        return false;
    kernels = table;
    return true;
}

template <int H>
std::uint64_t LstmModelT<H>::fingerprint() const noexcept
{
    // FNV-1a over the bits of every weight
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash] (float v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    for (std::size_t k = 0; k < panels.size(); ++k)
        add (panels[k]);
    for (float v : denseWeights)
        add (v);
    add (denseBias);
    return hash == 0 ? 1 : hash;
}

template <int H>
void LstmModelT<H>::warmUp (float knob, int steps) noexcept
{
    reset();
    const float in[numInputs] { 0.0f, knob };
    for (int s = 0; s < steps; ++s)
        forward (in);
}

template <int H>
void LstmModelT<H>::setState (const State& s) noexcept
{
    std::copy_n (s.hidden.data(), H, hiddenNow);
    std::copy_n (s.cell.data(), H, cellNow);
    output = s.output;
}

template <int H>
bool LstmModelT<H>::shapesMatch (const ParsedLSTMWeights& lstm, const ParsedDenseWeights& dense) noexcept
{
    auto rowsOf = [] (const std::vector<std::vector<float>>& m, std::size_t rows, std::size_t cols)
    {
        if (m.size() != rows)
            return false;
        for (const auto& r : m)
            if (r.size() != cols)
                return false;
        return true;
    };

    return rowsOf (lstm.Wih, numInputs, gateRows)
        && rowsOf (lstm.Whh, H, gateRows)
        && lstm.bias.size() == static_cast<std::size_t> (gateRows)
        && rowsOf (dense.weight, 1, H)
        && dense.bias.size() == 1;
}

template <int H>
bool LstmModelT<H>::setWeights (const ParsedLSTMWeights& lstm, const ParsedDenseWeights& dense)
{
    if (! shapesMatch (lstm, dense))
        return false;

    for (int k = 0; k < gateRows; ++k)
    {
        for (int in = 0; in < numInputs; ++in)
            setInputWeight (in, k, lstm.Wih[(size_t) in][(size_t) k]);
        for (int u = 0; u < H; ++u)
            setRecurrentWeight (u, k, lstm.Whh[(size_t) u][(size_t) k]);
        setBias (k, lstm.bias[(size_t) k]);
    }

    for (int u = 0; u < H; ++u)
        denseWeights[u] = dense.weight[0][(size_t) u];
    denseBias = dense.bias[0];
    weightsKey = fingerprint();
    return true;
}

template <int H>
void LstmModelT<H>::setInputWeight (int input, int row, float value) noexcept
{
    panels[panelIndex (row, 1 + input)] = value * scaleFor (row);
    weightsKey = 0;
}

template <int H>
void LstmModelT<H>::setRecurrentWeight (int unit, int row, float value) noexcept
{
    panels[panelIndex (row, 3 + unit)] = value * scaleFor (row);
    weightsKey = 0;
}

template <int H>
void LstmModelT<H>::setBias (int row, float value) noexcept
{
    panels[panelIndex (row, 0)] = value * scaleFor (row);
    weightsKey = 0;
}

extern template class LstmModelT<32>;
extern template class LstmModelT<64>;
extern template class LstmModelT<96>;
