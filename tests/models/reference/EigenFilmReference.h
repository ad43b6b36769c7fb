#pragma once

// The FiLM block's forward pass as the plug-in computed it before the direct-convolution
// kernels: per tile of at most 64 frames and per layer, the taps gathered into a matrix,
// one Eigen product with the weights, then bias, modulation and activation as Eigen
// expressions, skip sum and residual. It reads the weights and the FiLM parameters of a
// block and keeps its own histories (started from the block's), so it runs beside the
// block on the same stream.
// Tests compare the kernels against it; the benchmarks time it as the earlier figure.

#include "models/FiLMWaveNetConvBlock.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tarvo::test
{
template <typename Block>
class EigenFilmReference
{
public:
    static constexpr int Ch = Block::channels;
    static constexpr int L = Block::layers;
    static constexpr int NumInputs = Block::inputs;
    static constexpr int maxTileFrames = 64;

    using Frames = Eigen::Matrix<float, Eigen::Dynamic, Ch, Eigen::RowMajor>;
    using TapMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    /** weights: the block whose weights and current FiLM parameters are used. */
    EigenFilmReference (const Block& weights, int maxFrames) : w (weights)
    {
        tileFrames = std::min (std::max (maxFrames, 1), maxTileFrames);
        for (int l = 0; l < L; ++l)
            staging[(size_t) l].assign ((size_t) ((w.historyLengths[(size_t) l] + tileFrames) * w.inChannels[(size_t) l]), 0.0f);
        im2col.resize (tileFrames, Block::kernelSize * std::max (NumInputs, Ch));
        convOut.resize (tileFrames, Ch);
        for (auto& a : activations)
            a.resize (tileFrames, Ch);
        skipSum.resize (tileFrames, Ch);
        resProj.resize (tileFrames, Ch);
        reset();
    }

    /** Takes over the block's histories as they stand: call it right after the block's own
        reset(), so that both start from the same rest. */
    void reset()
    {
        for (int l = 0; l < L; ++l)
        {
            auto& s = staging[(size_t) l];
            std::fill (s.begin(), s.end(), 0.0f);
            const auto history = w.historyOf (l);
            std::copy (history.begin(), history.end(), s.begin());
        }
    }

    /** in: n frames of (sample, conditioning); out: n x Ch. */
    void forward (const float* in, float* out, int n)
    {
        for (int start = 0; start < n; start += tileFrames)
        {
            const int m = std::min (tileFrames, n - start);
            forwardTile (in + start * NumInputs, out + start * Ch, m);
        }
    }

    /** The dense head as filmForwardChannel applies it: sum over c, then the bias. */
    static void denseHead (const float* blockOut, const float* denseW, float denseB, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < Ch; ++c)
                sum += blockOut[i * Ch + c] * denseW[c];
            out[i] = sum + denseB;
        }
    }

private:
    void forwardTile (const float* in, float* out, int m)
    {
        auto skip = skipSum.topRows (m);
        skip.setZero();

        const float* layerInput = in;
        int current = 0;

        for (int l = 0; l < L; ++l)
        {
            const auto li = (size_t) l;
            const int d = w.dilations[li];
            const int h = w.historyLengths[li];
            const int k = w.inChannels[li];
            const int width = w.im2colWidths[li];
            float* st = staging[li].data();

            std::memcpy (st + h * k, layerInput, sizeof (float) * (size_t) m * (size_t) k);

            for (int t = 0; t < m; ++t)
            {
                float* row = im2col.row (t).data();
                std::memcpy (row, st + (h + t) * k, sizeof (float) * (size_t) k);
                std::memcpy (row + k, st + (h + t - d) * k, sizeof (float) * (size_t) k);
                std::memcpy (row + 2 * k, st + t * k, sizeof (float) * (size_t) k);
            }

            auto conv = convOut.topRows (m);
            conv.noalias() = im2col.topLeftCorner (m, width) * w.convWeights[li];
            conv.rowwise() += w.convBiases[li];

            auto act = activations[(size_t) current].topRows (m);
            act.array() = ((conv.array().rowwise() * w.gammas[li].array()).rowwise() + w.betas[li].array()).tanh();

            skip += act;

            if (l == 0)
            {
                const Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, NumInputs, Eigen::RowMajor>> blockIn (in, m, NumInputs);
                auto proj = resProj.topRows (m);
                proj.noalias() = blockIn * w.resWeight;
                proj.rowwise() += w.resBias;
                act += proj;
            }
            else
            {
                act += activations[(size_t) (1 - current)].topRows (m);
            }

            std::memmove (st, st + m * k, sizeof (float) * (size_t) h * (size_t) k);

            layerInput = activations[(size_t) current].data();
            current = 1 - current;
        }

        Eigen::Map<Frames> (out, m, Ch) = skip;
    }

    const Block& w;
    int tileFrames = 0;
    std::array<std::vector<float>, (size_t) L> staging;
    TapMatrix im2col;
    Frames convOut;
    std::array<Frames, 2> activations;
    Frames skipSum;
    Frames resProj;
};
} // namespace tarvo::test
