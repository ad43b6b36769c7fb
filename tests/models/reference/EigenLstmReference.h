#pragma once

// The LSTM step as the plug-in computed it before the packed kernels: the gate
// pre-activations as one Eigen matrix-vector product of [W | U | b] (sigmoid rows halved)
// with (in0, in1, h, 1), then Eigen's tanh over all of them. Built from a model's weights;
// tests compare the kernels against it, the benchmarks time it as the earlier figure.

#include "models/LstmModel.h"

#include <Eigen/Dense>

namespace tarvo::test
{
template <int H>
class EigenLstmReference
{
public:
    explicit EigenLstmReference (const LstmModelT<H>& model) : gates (Eigen::MatrixXf::Zero (4 * H, H + 3))
    {
        for (int row = 0; row < 4 * H; ++row)
        {
            const float s = row / H == LstmModelT<H>::cellGate ? 1.0f : 0.5f;
            gates (row, 0) = model.getInputWeight (0, row) * s;
            gates (row, 1) = model.getInputWeight (1, row) * s;
            for (int u = 0; u < H; ++u)
                gates (row, 2 + u) = model.getRecurrentWeight (u, row) * s;
            gates (row, H + 2) = model.getBias (row) * s;
        }
        for (int u = 0; u < H; ++u)
            dense (u) = model.getDenseWeight (u);
        denseBias = model.getDenseBias();
        reset();
    }

    void reset()
    {
        stepInput.setZero();
        stepInput (H + 2) = 1.0f;
        cell.setZero();
    }

    float forward (const float* in)
    {
        stepInput (0) = in[0];
        stepInput (1) = in[1];
        pre.noalias() = gates * stepInput;
        pre.array() = pre.array().tanh();
        const auto i = 0.5f * pre.template segment<H> (0).array() + 0.5f;
        const auto f = 0.5f * pre.template segment<H> (H).array() + 0.5f;
        const auto g = pre.template segment<H> (2 * H).array();
        const auto o = 0.5f * pre.template segment<H> (3 * H).array() + 0.5f;
        cell.array() = f * cell.array() + i * g;
        auto hidden = stepInput.template segment<H> (2);
        hidden.array() = o * cell.array().tanh();
        return dense.dot (hidden) + denseBias;
    }

private:
    Eigen::MatrixXf gates;
    Eigen::Matrix<float, H + 3, 1> stepInput;
    Eigen::Matrix<float, 4 * H, 1> pre;
    Eigen::Matrix<float, H, 1> cell;
    Eigen::Matrix<float, H, 1> dense;
    float denseBias = 0.0f;
};
} // namespace tarvo::test
