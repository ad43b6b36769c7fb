#pragma once

#include "LstmWeights.h"

#include <Eigen/Dense>

#include <cstddef>

// One LSTM layer (2 inputs, H units) followed by one dense output neuron,
// stepped once per sample. Single precision; the gate order is input, forget,
// cell candidate, output, as in the state dictionaries.
//
// The whole gate pre-activation is one matrix-vector product of
// [W | U | b] (4H rows) with (in0, in1, h, 1). That matrix is too large for
// Eigen's fixed-size storage at H = 96, so it lives in aligned dynamic storage
// allocated once by the constructor; every vector is fixed-size, and a step
// allocates nothing.
template <int HiddenSize>
class LstmModelT
{
public:
    static constexpr int numInputs = 2;
    static constexpr int hiddenSize = HiddenSize;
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

    // Resets, then steps `steps` times on (0, knob); outputs are discarded.
    void warmUp (float knob, int steps = defaultWarmupSteps) noexcept;

    float getOutput() const noexcept { return output; }
    HiddenVector hiddenState() const noexcept { return stepInput.template segment<HiddenSize> (numInputs); }
    const HiddenVector& cellState() const noexcept { return cell; }

    /** Everything a step carries to the next one. Copying a settled state into a model with
        the same weights continues exactly as if that model had run the settling steps. */
    struct State
    {
        HiddenVector hidden = HiddenVector::Zero();
        HiddenVector cell = HiddenVector::Zero();
        float output = 0.0f;
    };
    State getState() const noexcept { return { hiddenState(), cell, output }; }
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
    void setDenseWeight (int unit, float value) noexcept { denseWeights (unit) = value; }
    void setDenseBias (float value) noexcept { denseBias = value; }

    float getInputWeight (int input, int row) const noexcept { return gates (row, input) * unscale (row); }
    float getRecurrentWeight (int unit, int row) const noexcept { return gates (row, numInputs + unit) * unscale (row); }
    float getBias (int row) const noexcept { return gates (row, stepColumns - 1) * unscale (row); }
    float getDenseWeight (int unit) const noexcept { return denseWeights (unit); }
    float getDenseBias() const noexcept { return denseBias; }

private:
    // Rows of the three sigmoid gates are stored halved, so that one tanh over
    // all 4H pre-activations serves every gate: sigmoid(v) = 0.5 * tanh(v / 2) + 0.5.
    // Halving is exact in binary floating point.
    static float scaleFor (int row) noexcept { return row / HiddenSize == cellGate ? 1.0f : 0.5f; }
    static float unscale (int row) noexcept { return row / HiddenSize == cellGate ? 1.0f : 2.0f; }

    Eigen::MatrixXf gates;                               // 4H x (2 + H + 1): W, U, b
    Eigen::Matrix<float, stepColumns, 1> stepInput;      // (in0, in1, h, 1)
    Eigen::Matrix<float, gateRows, 1> preActivation;
    HiddenVector cell;
    HiddenVector denseWeights;
    float denseBias = 0.0f;
    float output = 0.0f;
};

using LstmModel32 = LstmModelT<32>;
using LstmModel64 = LstmModelT<64>;
using LstmModel96 = LstmModelT<96>;

// ---------------------------------------------------------------------------

template <int H>
LstmModelT<H>::LstmModelT()
    : gates (Eigen::MatrixXf::Zero (gateRows, stepColumns))
{
    preActivation.setZero();
    denseWeights.setZero();
    reset();
}

template <int H>
void LstmModelT<H>::reset() noexcept
{
    stepInput.setZero();
    stepInput (stepColumns - 1) = 1.0f;
    preActivation.setZero();
    cell.setZero();
    output = 0.0f;
}

template <int H>
float LstmModelT<H>::forward (const float* in) noexcept
{
    stepInput (0) = in[0];
    stepInput (1) = in[1];

    preActivation.noalias() = gates * stepInput;
    preActivation.array() = preActivation.array().tanh();

    const auto i = 0.5f * preActivation.template segment<H> (inputGate * H).array() + 0.5f;
    const auto f = 0.5f * preActivation.template segment<H> (forgetGate * H).array() + 0.5f;
    const auto g = preActivation.template segment<H> (cellGate * H).array();
    const auto o = 0.5f * preActivation.template segment<H> (outputGate * H).array() + 0.5f;

    cell.array() = f * cell.array() + i * g;
    auto hidden = stepInput.template segment<H> (numInputs);
    hidden.array() = o * cell.array().tanh();

    output = denseWeights.dot (hidden) + denseBias;
    return output;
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
    stepInput.template segment<H> (numInputs) = s.hidden;
    cell = s.cell;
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
        denseWeights (u) = dense.weight[0][(size_t) u];
    denseBias = dense.bias[0];
    return true;
}

template <int H>
void LstmModelT<H>::setInputWeight (int input, int row, float value) noexcept
{
    gates (row, input) = value * scaleFor (row);
}

template <int H>
void LstmModelT<H>::setRecurrentWeight (int unit, int row, float value) noexcept
{
    gates (row, numInputs + unit) = value * scaleFor (row);
}

template <int H>
void LstmModelT<H>::setBias (int row, float value) noexcept
{
    gates (row, stepColumns - 1) = value * scaleFor (row);
}

extern template class LstmModelT<32>;
extern template class LstmModelT<64>;
extern template class LstmModelT<96>;
