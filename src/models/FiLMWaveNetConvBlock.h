#pragma once

#include "models/AlignedFloats.h"
#include "models/kernels/KernelTable.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Causal stack of dilated convolutions (kernel 3) over a stream of
// (normalised sample, conditioning) frames. Every layer's output is scaled and
// shifted per channel by parameters generated from the conditioning value
// (FiLM), passed through tanh, summed into the block output and, plus the
// layer's input (layer 0: a projection of the block input), fed to the next
// layer. Dilations run 1, 2, 4 ... 512 and repeat for more than ten layers.
//
// Each layer keeps the last 2*dilation input frames as history, so any
// sequence of forward() calls forms one continuous stream. The arithmetic is
// done by the direct-convolution kernel of the instruction set chosen at start-up
// (src/models/kernels): every layer's input lives in channel-major rows, its
// history followed by the frames of the current run, and the previous layer
// writes straight into them. A call is worked through in runs of at most
// maxChunkFrames frames, each ending with one history move per layer.
template <int Ch, int NumInputs, int L>
class FiLMWaveNetConvBlock
{
    static_assert (NumInputs == 2, "the block input is (sample, conditioning)");
    static_assert (Ch == 8 || Ch == 16 || Ch == 24, "the kernels exist for 8, 16 and 24 channels");
    static_assert (L > 0, "empty block");

public:
    static constexpr int channels = Ch;
    static constexpr int inputs = NumInputs;
    static constexpr int layers = L;
    static constexpr int kernelSize = 3;
    static constexpr int filmParameterCount = 2 * L * Ch;
    static constexpr int maxChunkFrames = 512;
    static constexpr std::size_t layerCount = static_cast<std::size_t> (L);

    static constexpr int dilationOf (int layer) noexcept { return 1 << (layer % 10); }
    static constexpr int inChannelsOf (int layer) noexcept { return layer == 0 ? NumInputs : Ch; }
    static constexpr int lookBack() noexcept
    {
        int sum = 0;
        for (int l = 0; l < L; ++l)
            sum += 2 * dilationOf (l);
        return sum;
    }

    using Weights = Eigen::Matrix<float, Eigen::Dynamic, Ch, Eigen::RowMajor>;   // rows x Ch
    using ChannelVector = Eigen::Matrix<float, 1, Ch>;
    using FilmVector = Eigen::Matrix<float, 1, Eigen::Dynamic>;

    // ---- structure (fixed at construction) ----
    std::array<int, layerCount> dilations {};
    std::array<int, layerCount> inChannels {};
    std::array<int, layerCount> historyLengths {};
    std::array<int, layerCount> im2colWidths {};

    // ---- weights (write them through the setters below; shapes never change) ----
    // convWeights[l]: 3*inChannels rows x Ch. Rows 0..k-1 meet frame t,
    // rows k..2k-1 frame t-d, rows 2k..3k-1 frame t-2d.
    std::array<Weights, layerCount> convWeights;
    std::array<ChannelVector, layerCount> convBiases;
    Eigen::Matrix<float, NumInputs, Ch, Eigen::RowMajor> resWeight;  // row 0: sample, row 1: conditioning
    ChannelVector resBias;
    FilmVector filmWeight;  // 2*L*Ch; layer l: Ch scales then Ch shifts
    FilmVector filmBias;
    FilmVector filmParams;  // filmWeight * cond + filmBias of the last setFiLM
    std::array<ChannelVector, layerCount> gammas;
    std::array<ChannelVector, layerCount> betas;

    FiLMWaveNetConvBlock();

    // Sizes the work storage. maxFrames is the largest run the caller will
    // hand to forward(); the histories are kept.
    void prepare (int maxFrames);

    // The start of a new stream: every layer's history holds what the layer sees after
    // endless silence at the conditioning of the last setFiLM (zeros for the sample and the
    // layers' constant answers to it), so a network with memory starts from rest instead of
    // answering an all-zero history with a transient. No allocation.
    void reset();

    // filmParams = filmWeight * cond + filmBias, copied into the per-layer
    // gammas and betas.
    void setFiLM (float cond) noexcept;

    // in: n frames of (sample, conditioning); out: n frames of Ch floats.
    // Allocation-free after prepare(). Writes zeros when not prepared.
    void forward (const float* in, float* out, int n) noexcept;

    // The same stream, but out receives the dense head of each frame:
    // denseBias + sum over c of denseW[c] * block output[c] (denseW: Ch floats).
    // Writes denseBias when not prepared.
    void forwardWithHead (const float* in, const float* denseW, float denseBias, float* out, int n) noexcept;

    int getMaxFrames() const noexcept { return maxFrames; }

    // Runs the kernels of the given level from now on; false (nothing changes) when
    // this machine cannot run it. The level chosen at start-up is the default.
    bool useKernels (tarvo::CpuLevel level) noexcept;
    tarvo::CpuLevel kernelLevel() const noexcept { return kernels->level; }

    // Weight setters in the layout of the model files. tap: 2 multiplies the
    // current frame, 1 the frame one dilation back, 0 the frame two back.
    // Each returns false (writing nothing) for an index out of range.
    bool setConvWeight (int layer, int outChannel, int inChannel, int tap, float value) noexcept;
    bool setConvBias (int layer, int outChannel, float value) noexcept;
    bool setResProjWeight (int outChannel, int input, float value) noexcept;
    bool setResProjBias (int outChannel, float value) noexcept;
    bool setFiLMGenerator (int index, float weight, float bias) noexcept;

    // A copy of layer l's history: 2*dilation frames, oldest first, channels
    // interleaved per frame.
    std::vector<float> historyOf (int layer) const;

private:
    static int rowStride (int layer, int frames) noexcept
    {
        // whole cache lines per row
        return (2 * dilationOf (layer) + frames + tarvo::kernels::filmRowSlack + 15) / 16 * 16;
    }

    void run (const float* in, float* blockOut, const float* denseW, float denseBias, float* headOut, int n) noexcept;

    int maxFrames = 0;
    int chunkFrames = 0;  // frames per kernel run
    float lastCond = 0.0f; // of the last setFiLM
    const tarvo::kernels::KernelTable* kernels = &tarvo::kernels::activeTable();

    // Per layer: inChannels rows of strides[l] floats, each the layer's history
    // followed by room for one run of input frames.
    std::array<tarvo::AlignedFloats, layerCount> layerInputs;
    std::array<int, layerCount> strides {};
    tarvo::AlignedFloats skipSum;  // Ch rows of chunkFrames + slack
};

// Runs one audio channel through a block and its dense head: frames are
// (input * (1/norm), cond); out[i] = dense(block output of frame i).
// pairs: 2*n floats, out: n floats; tmp (n*Ch floats) holds the block output
// only when the dense head is narrower than the block. No allocation.
template <typename Block, typename T>
void filmForwardChannel (Block& block, float* tmp, float* pairs, float* out,
                         const Eigen::RowVectorXf& denseW, float denseBias,
                         float norm, float cond, const T* input, int n) noexcept
{
    if (n < 1)
        return;

    const float invNorm = 1.0f / norm;
    for (int i = 0; i < n; ++i)
    {
        pairs[2 * i] = static_cast<float> (input[i]) * invNorm;
        pairs[2 * i + 1] = cond;
    }

    constexpr int Ch = Block::channels;
    if (denseW.size() >= Ch)
    {
        block.forwardWithHead (pairs, denseW.data(), denseBias, out, n);
        return;
    }

    block.forward (pairs, tmp, n);
    const int width = static_cast<int> (denseW.size());
    for (int i = 0; i < n; ++i)
    {
        const float* row = tmp + static_cast<std::ptrdiff_t> (i) * Ch;
        float sum = 0.0f;
        for (int c = 0; c < width; ++c)
            sum += row[c] * denseW[c];
        out[i] = sum + denseBias;
    }
}

// ---------------------------------------------------------------------------

template <int Ch, int NumInputs, int L>
FiLMWaveNetConvBlock<Ch, NumInputs, L>::FiLMWaveNetConvBlock()
{
    for (int l = 0; l < L; ++l)
    {
        const auto li = (size_t) l;
        dilations[li] = dilationOf (l);
        inChannels[li] = inChannelsOf (l);
        historyLengths[li] = 2 * dilations[li];
        im2colWidths[li] = kernelSize * inChannels[li];

        convWeights[li] = Weights::Zero (im2colWidths[li], Ch);
        convBiases[li].setZero();
        gammas[li].setOnes();
        betas[li].setZero();
        strides[li] = rowStride (l, 0);
        layerInputs[li].assignZeros ((size_t) strides[li] * (size_t) inChannels[li]);
    }
    resWeight.setZero();
    resBias.setZero();
    filmWeight = FilmVector::Zero (filmParameterCount);
    filmBias = FilmVector::Zero (filmParameterCount);
    filmParams = FilmVector::Zero (filmParameterCount);
    reset();
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::prepare (int newMaxFrames)
{
    maxFrames = std::max (newMaxFrames, 1);
    chunkFrames = std::min (maxFrames, maxChunkFrames);

    for (int l = 0; l < L; ++l)
    {
        const auto li = (size_t) l;
        const int stride = rowStride (l, chunkFrames);
        if (stride == strides[li])
            continue;
        // new rows, the history carried over in front
        tarvo::AlignedFloats rows ((size_t) stride * (size_t) inChannels[li]);
        for (int i = 0; i < inChannels[li]; ++i)
            std::copy_n (layerInputs[li].data() + (std::ptrdiff_t) i * strides[li], historyLengths[li],
                         rows.data() + (std::ptrdiff_t) i * stride);
        layerInputs[li] = std::move (rows);
        strides[li] = stride;
    }
    skipSum.assignZeros ((size_t) Ch * (size_t) (chunkFrames + tarvo::kernels::filmRowSlack));
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::reset()
{
    // On silence every frame of a layer's input is the same, so all three taps meet one
    // constant vector x; the layer's answer plus its residual is the next layer's x.
    std::array<float, static_cast<std::size_t> (Ch > NumInputs ? Ch : NumInputs)> x {}, next {};
    x[0] = 0.0f;
    x[1] = lastCond;
    for (int l = 0; l < L; ++l)
    {
        const auto li = (size_t) l;
        const int k = inChannels[li];
        for (int i = 0; i < k; ++i)
            std::fill_n (layerInputs[li].data() + (std::ptrdiff_t) i * strides[li], historyLengths[li], x[(size_t) i]);

        for (int c = 0; c < Ch; ++c)
        {
            float acc = convBiases[li][c];
            for (int tap = 0; tap < kernelSize; ++tap)
                for (int i = 0; i < k; ++i)
                    acc += convWeights[li] (tap * k + i, c) * x[(size_t) i];
            const int f = 2 * Ch * l + c;
            const float gamma = filmWeight[f] * lastCond + filmBias[f];
            const float beta = filmWeight[f + Ch] * lastCond + filmBias[f + Ch];
            float r = 0.0f;
            if (l == 0)
            {
                r = resBias[c];
                for (int i = 0; i < NumInputs; ++i)
                    r += resWeight (i, c) * x[(size_t) i];
            }
            else
            {
                r = x[(size_t) c];
            }
            next[(size_t) c] = std::tanh (acc * gamma + beta) + r;
        }
        x = next;
    }
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::setFiLM (float cond) noexcept
{
    lastCond = cond;
    for (int i = 0; i < filmParameterCount; ++i)
        filmParams[i] = std::fma (filmWeight[i], cond, filmBias[i]);

    for (int l = 0; l < L; ++l)
    {
        gammas[(size_t) l] = filmParams.template segment<Ch> (2 * Ch * l);
        betas[(size_t) l] = filmParams.template segment<Ch> (2 * Ch * l + Ch);
    }
}

template <int Ch, int NumInputs, int L>
bool FiLMWaveNetConvBlock<Ch, NumInputs, L>::useKernels (tarvo::CpuLevel level) noexcept
{
    const auto* table = tarvo::kernels::tableFor (level);
    if (table == nullptr)
        return false;
    kernels = table;
    return true;
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::forward (const float* in, float* out, int n) noexcept
{
    if (n < 1)
        return;
    if (chunkFrames < 1)
    {
        std::fill_n (out, (size_t) n * Ch, 0.0f);
        return;
    }
    run (in, out, nullptr, 0.0f, nullptr, n);
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::forwardWithHead (const float* in, const float* denseW, float denseBias,
                                                             float* out, int n) noexcept
{
    if (n < 1)
        return;
    if (chunkFrames < 1)
    {
        std::fill_n (out, (size_t) n, denseBias);
        return;
    }
    run (in, nullptr, denseW, denseBias, out, n);
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::run (const float* in, float* blockOut, const float* denseW, float denseBias,
                                                 float* headOut, int n) noexcept
{
    tarvo::kernels::FilmLayer layerViews[layerCount];
    for (int l = 0; l < L; ++l)
    {
        const auto li = (size_t) l;
        auto& v = layerViews[li];
        v.weights = convWeights[li].data();
        v.bias = convBiases[li].data();
        v.gamma = gammas[li].data();
        v.beta = betas[li].data();
        v.buffer = layerInputs[li].data();
        v.stride = strides[li];
        v.dilation = dilations[li];
    }

    tarvo::kernels::FilmRun r;
    r.layers = layerViews;
    r.numLayers = L;
    r.resWeight = resWeight.data();
    r.resBias = resBias.data();
    r.skip = skipSum.data();
    r.skipStride = chunkFrames + tarvo::kernels::filmRowSlack;
    r.denseW = denseW;
    r.denseB = denseBias;

    const tarvo::kernels::FilmRunFn fn = Ch == 8 ? kernels->film8 : Ch == 16 ? kernels->film16 : kernels->film24;
    for (int start = 0; start < n; start += chunkFrames)
    {
        r.n = std::min (chunkFrames, n - start);
        r.frames = in + (std::ptrdiff_t) start * NumInputs;
        r.blockOut = blockOut != nullptr ? blockOut + (std::ptrdiff_t) start * Ch : nullptr;
        r.headOut = headOut != nullptr ? headOut + start : nullptr;
        fn (r);
    }
}

template <int Ch, int NumInputs, int L>
bool FiLMWaveNetConvBlock<Ch, NumInputs, L>::setConvWeight (int layer, int outChannel, int inChannel, int tap, float value) noexcept
{
    if (layer < 0 || layer >= L || outChannel < 0 || outChannel >= Ch || tap < 0 || tap >= kernelSize)
        return false;
    const int k = inChannels[(size_t) layer];
    if (inChannel < 0 || inChannel >= k)
        return false;
    // tap 2 (current frame) goes to row block 0
    convWeights[(size_t) layer] ((kernelSize - 1 - tap) * k + inChannel, outChannel) = value;
    return true;
}

template <int Ch, int NumInputs, int L>
bool FiLMWaveNetConvBlock<Ch, NumInputs, L>::setConvBias (int layer, int outChannel, float value) noexcept
{
    if (layer < 0 || layer >= L || outChannel < 0 || outChannel >= Ch)
        return false;
    convBiases[(size_t) layer][outChannel] = value;
    return true;
}

template <int Ch, int NumInputs, int L>
bool FiLMWaveNetConvBlock<Ch, NumInputs, L>::setResProjWeight (int outChannel, int input, float value) noexcept
{
    if (outChannel < 0 || outChannel >= Ch || input < 0 || input >= NumInputs)
        return false;
    resWeight (input, outChannel) = value;
    return true;
}

template <int Ch, int NumInputs, int L>
bool FiLMWaveNetConvBlock<Ch, NumInputs, L>::setResProjBias (int outChannel, float value) noexcept
{
    if (outChannel < 0 || outChannel >= Ch)
        return false;
    resBias[outChannel] = value;
    return true;
}

template <int Ch, int NumInputs, int L>
bool FiLMWaveNetConvBlock<Ch, NumInputs, L>::setFiLMGenerator (int index, float weight, float bias) noexcept
{
    if (index < 0 || index >= filmParameterCount)
        return false;
    filmWeight[index] = weight;
    filmBias[index] = bias;
    return true;
}

template <int Ch, int NumInputs, int L>
std::vector<float> FiLMWaveNetConvBlock<Ch, NumInputs, L>::historyOf (int layer) const
{
    const auto li = (size_t) layer;
    const int h = historyLengths[li], k = inChannels[li];
    std::vector<float> frames ((size_t) (h * k));
    for (int f = 0; f < h; ++f)
        for (int i = 0; i < k; ++i)
            frames[(size_t) (f * k + i)] = layerInputs[li][(size_t) (i * strides[li] + f)];
    return frames;
}

extern template class FiLMWaveNetConvBlock<16, 2, 10>;
extern template class FiLMWaveNetConvBlock<24, 2, 20>;
extern template class FiLMWaveNetConvBlock<8, 2, 10>;
