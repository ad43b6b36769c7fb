#pragma once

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
// sequence of forward() calls forms one continuous stream. A call is worked
// through in tiles of at most tileCapacity frames: every layer runs over a
// tile before the next tile starts, which gives the same result as one pass
// over the whole call (the taps only reach back), keeps the work matrices
// small and lets the per-tile matrix product run without heap allocation.
template <int Ch, int NumInputs, int L>
class FiLMWaveNetConvBlock
{
    static_assert (NumInputs == 2, "the block input is (sample, conditioning)");
    static_assert (Ch > 0 && L > 0, "empty block");

public:
    static constexpr int channels = Ch;
    static constexpr int inputs = NumInputs;
    static constexpr int layers = L;
    static constexpr int kernelSize = 3;
    static constexpr int filmParameterCount = 2 * L * Ch;
    static constexpr int maxTileFrames = 64;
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
    using Frames = Eigen::Matrix<float, Eigen::Dynamic, Ch, Eigen::RowMajor>;    // frames x Ch
    using TapMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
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

    // Zeroes every layer's history: the start of a new stream.
    void reset();

    // filmParams = filmWeight * cond + filmBias, copied into the per-layer
    // gammas and betas.
    void setFiLM (float cond) noexcept;

    // in: n frames of (sample, conditioning); out: n frames of Ch floats.
    // Allocation-free after prepare(). Writes zeros when not prepared.
    void forward (const float* in, float* out, int n) noexcept;

    int getMaxFrames() const noexcept { return maxFrames; }

    // Weight setters in the layout of the model files. tap: 2 multiplies the
    // current frame, 1 the frame one dilation back, 0 the frame two back.
    // Each returns false (writing nothing) for an index out of range.
    bool setConvWeight (int layer, int outChannel, int inChannel, int tap, float value) noexcept;
    bool setConvBias (int layer, int outChannel, float value) noexcept;
    bool setResProjWeight (int outChannel, int input, float value) noexcept;
    bool setResProjBias (int outChannel, float value) noexcept;
    bool setFiLMGenerator (int index, float weight, float bias) noexcept;

    // A copy of layer l's history: 2*dilation frames, oldest first.
    std::vector<float> historyOf (int layer) const;

private:
    void forwardTile (const float* in, float* out, int m) noexcept;

    int maxFrames = 0;
    int tileFrames = 0;

    // Per layer: history (historyLengths*k floats) followed by room for one
    // tile of input frames, channels interleaved per frame.
    std::array<std::vector<float>, layerCount> staging;

    TapMatrix im2col;            // tile x (3*maxInChannels)
    Frames convOut;              // tile x Ch
    std::array<Frames, 2> activations; // ping-pong: this layer and its input
    Frames skipSum;
    Frames resProj;
};

// Runs one audio channel through a block and its dense head: frames are
// (input * (1/norm), cond); out[i] = dense(block output of frame i).
// tmp: n*Ch floats, pairs: 2*n floats, out: n floats. No allocation.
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

    block.forward (pairs, tmp, n);

    constexpr int Ch = Block::channels;
    const int width = std::min<int> (Ch, static_cast<int> (denseW.size()));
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
        dilations[(size_t) l] = dilationOf (l);
        inChannels[(size_t) l] = inChannelsOf (l);
        historyLengths[(size_t) l] = 2 * dilations[(size_t) l];
        im2colWidths[(size_t) l] = kernelSize * inChannels[(size_t) l];

        convWeights[(size_t) l] = Weights::Zero (im2colWidths[(size_t) l], Ch);
        convBiases[(size_t) l].setZero();
        gammas[(size_t) l].setOnes();
        betas[(size_t) l].setZero();
        staging[(size_t) l].assign ((size_t) historyLengths[(size_t) l] * (size_t) inChannels[(size_t) l], 0.0f);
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
    tileFrames = std::min (maxFrames, maxTileFrames);

    for (int l = 0; l < L; ++l)
    {
        const auto k = (size_t) inChannels[(size_t) l];
        // resize keeps the history at the front
        staging[(size_t) l].resize (((size_t) historyLengths[(size_t) l] + (size_t) tileFrames) * k, 0.0f);
    }

    im2col.resize (tileFrames, kernelSize * std::max (NumInputs, Ch));
    convOut.resize (tileFrames, Ch);
    for (auto& a : activations)
        a.resize (tileFrames, Ch);
    skipSum.resize (tileFrames, Ch);
    resProj.resize (tileFrames, Ch);
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::reset()
{
    for (int l = 0; l < L; ++l)
    {
        auto& s = staging[(size_t) l];
        std::fill_n (s.begin(), (size_t) historyLengths[(size_t) l] * (size_t) inChannels[(size_t) l], 0.0f);
    }
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::setFiLM (float cond) noexcept
{
    for (int i = 0; i < filmParameterCount; ++i)
        filmParams[i] = std::fma (filmWeight[i], cond, filmBias[i]);

    for (int l = 0; l < L; ++l)
    {
        gammas[(size_t) l] = filmParams.template segment<Ch> (2 * Ch * l);
        betas[(size_t) l] = filmParams.template segment<Ch> (2 * Ch * l + Ch);
    }
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::forward (const float* in, float* out, int n) noexcept
{
    if (n < 1)
        return;
    if (tileFrames < 1)
    {
        std::fill_n (out, (size_t) n * Ch, 0.0f);
        return;
    }

    for (int start = 0; start < n; start += tileFrames)
    {
        const int m = std::min (tileFrames, n - start);
        forwardTile (in + (std::ptrdiff_t) start * NumInputs, out + (std::ptrdiff_t) start * Ch, m);
    }
}

template <int Ch, int NumInputs, int L>
void FiLMWaveNetConvBlock<Ch, NumInputs, L>::forwardTile (const float* in, float* out, int m) noexcept
{
    auto skip = skipSum.topRows (m);
    skip.setZero();

    const float* layerInput = in;
    int current = 0;

    for (int l = 0; l < L; ++l)
    {
        const auto li = (size_t) l;
        const int d = dilations[li];
        const int h = historyLengths[li];
        const int k = inChannels[li];
        const int width = im2colWidths[li];
        float* st = staging[li].data();

        // history | this tile's input frames
        std::memcpy (st + (std::ptrdiff_t) h * k, layerInput, sizeof (float) * (size_t) m * (size_t) k);

        for (int t = 0; t < m; ++t)
        {
            float* row = im2col.row (t).data();
            std::memcpy (row, st + (std::ptrdiff_t) (h + t) * k, sizeof (float) * (size_t) k);
            std::memcpy (row + k, st + (std::ptrdiff_t) (h + t - d) * k, sizeof (float) * (size_t) k);
            std::memcpy (row + 2 * k, st + (std::ptrdiff_t) t * k, sizeof (float) * (size_t) k);
        }

        auto conv = convOut.topRows (m);
        conv.noalias() = im2col.topLeftCorner (m, width) * convWeights[li];
        conv.rowwise() += convBiases[li];

        auto act = activations[(size_t) current].topRows (m);
        act.array() = ((conv.array().rowwise() * gammas[li].array()).rowwise() + betas[li].array()).tanh();

        skip += act;

        if (l == 0)
        {
            const Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, NumInputs, Eigen::RowMajor>> blockIn (in, m, NumInputs);
            auto proj = resProj.topRows (m);
            proj.noalias() = blockIn * resWeight;
            proj.rowwise() += resBias;
            act += proj;
        }
        else
        {
            act += activations[(size_t) (1 - current)].topRows (m);
        }

        // keep the last h frames as the next call's history
        std::memmove (st, st + (std::ptrdiff_t) m * k, sizeof (float) * (size_t) h * (size_t) k);

        layerInput = activations[(size_t) current].data();
        current = 1 - current;
    }

    Eigen::Map<Frames> (out, m, Ch) = skip;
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
    const auto& s = staging[(size_t) layer];
    const auto len = (size_t) historyLengths[(size_t) layer] * (size_t) inChannels[(size_t) layer];
    return std::vector<float> (s.begin(), s.begin() + (std::ptrdiff_t) len);
}

extern template class FiLMWaveNetConvBlock<16, 2, 10>;
extern template class FiLMWaveNetConvBlock<24, 2, 20>;
extern template class FiLMWaveNetConvBlock<8, 2, 10>;
