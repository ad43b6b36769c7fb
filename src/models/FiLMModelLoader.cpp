/*
 * Copies a parsed model document into a convolution block and its dense output head, in two
 * phases. The first checks the layer count, the head and the shape and finiteness of each array
 * against the block's compile-time constants. The second writes through the block's setters, so a
 * document refused in the first leaves the block and head untouched. The copied generator reaches
 * the per-layer gammas and betas only at the next setFiLM.
 */
#include "FiLMModelLoader.h"

#include <stdexcept>
#include <string>

namespace tarvo::models
{
namespace
{
using detail::member;

bool isFiniteNumber (const Json& v) noexcept
{
    float f = 0.0f;
    return detail::readFiniteFloat (v, f);
}

bool isVector (const Json* v, std::size_t n) noexcept
{
    if (v == nullptr || ! v->is_array() || v->size() != n)
        return false;
    for (const auto& e : *v)
        if (! isFiniteNumber (e))
            return false;
    return true;
}

// Each row is checked for its own length, so a ragged array fails even when its row count is
// right.
bool isMatrix (const Json* v, std::size_t rows, std::size_t cols) noexcept
{
    if (v == nullptr || ! v->is_array() || v->size() != rows)
        return false;
    for (const auto& r : *v)
        if (! isVector (&r, cols))
            return false;
    return true;
}

bool isTensor (const Json* v, std::size_t a, std::size_t b, std::size_t c) noexcept
{
    if (v == nullptr || ! v->is_array() || v->size() != a)
        return false;
    for (const auto& m : *v)
        if (! isMatrix (&m, b, c))
            return false;
    return true;
}

// Layer 3 with ".bias" gives "conv3.bias".
std::string layerKey (int layer, const char* suffix)
{
    return "conv" + std::to_string (layer) + suffix;
}

template <typename Block>
bool shapesMatch (const Json& doc)
{
    constexpr auto Ch = static_cast<std::size_t> (Block::channels);
    constexpr auto L = Block::layers;
    constexpr auto generated = static_cast<std::size_t> (Block::filmParameterCount);

    for (int l = 0; l < L; ++l)
    {
        // Layer 0 reads the block's 2 inputs, later layers the Ch channels of the layer before, so
        // the middle dimension differs for layer 0.
        const auto in = static_cast<std::size_t> (Block::inChannelsOf (l));
        if (! isTensor (member (doc, layerKey (l, ".weight").c_str()), Ch, in, Block::kernelSize)
            || ! isVector (member (doc, layerKey (l, ".bias").c_str()), Ch))
            return false;
    }

    // For 16 channels and 10 layers the generator has 2 * 10 * 16 = 320 rows of one weight each.
    return isTensor (member (doc, "res_proj.weight"), Ch, static_cast<std::size_t> (Block::inputs), 1)
        && isVector (member (doc, "res_proj.bias"), Ch)
        && isMatrix (member (doc, "film.weight"), generated, 1)
        && isVector (member (doc, "film.bias"), generated)
        && isMatrix (member (doc, "linear.weight"), 1, Ch)
        && isVector (member (doc, "linear.bias"), 1);
}
} // namespace

template <typename Block>
bool loadFiLMModelGeneric (const Json& doc, Block& block, Eigen::RowVectorXf& denseW, float& denseB, const char* tag)
{
    constexpr int Ch = Block::channels;
    constexpr int L = Block::layers;

    const Json& meta = doc.at ("__metadata__");
    if (! meta.is_object())
        throw std::invalid_argument ("metadata is not an object");
    int numLayers = L;
    if (const Json* n = member (meta, "num_layers"))
        numLayers = detail::toInt (*n);
    if (numLayers != L)
        return false;

    // An empty head is reported by name; it is the one defect a caller may want to tell apart.
    const Json* lw = member (doc, "linear.weight");
    const Json* lb = member (doc, "linear.bias");
    // This must run before shapesMatch, which would turn an empty head into a plain false. The
    // order inside matters too: element 0 is looked at only once the array is known to have one.
    if (lw != nullptr && lb != nullptr && lw->is_array() && lb->is_array()
        && (lw->empty() || ((*lw)[0].is_array() && (*lw)[0].empty()) || lb->empty()))
        throw std::runtime_error (std::string (tag) + " dense weight/bias is empty");

    if (! shapesMatch<Block> (doc))
        return false;

    // Every value below is a finite number of the checked shape: nothing can throw or
    // land outside the block from here on.
    for (int l = 0; l < L; ++l)
    {
        // operator[] on a const document requires the key to exist; shapesMatch has established
        // that.
        const Json& w = doc[layerKey (l, ".weight")];
        const Json& b = doc[layerKey (l, ".bias")];
        const int in = Block::inChannelsOf (l);
        for (int o = 0; o < Ch; ++o)
        {
            // Taps are passed in file order, oldest frame first; setConvWeight reverses them. In
            // layer 0, input 1 at tap 0 lands in row (3 - 1 - 0) * 2 + 1 = 5.
            for (int j = 0; j < in; ++j)
                for (int tap = 0; tap < Block::kernelSize; ++tap)
                    block.setConvWeight (l, o, j, tap, w[(std::size_t) o][(std::size_t) j][(std::size_t) tap].template get<float>());
            block.setConvBias (l, o, b[(std::size_t) o].template get<float>());
        }
    }

    const Json& rw = doc["res_proj.weight"];
    const Json& rb = doc["res_proj.bias"];
    for (int c = 0; c < Ch; ++c)
    {
        for (int j = 0; j < Block::inputs; ++j)
            block.setResProjWeight (c, j, rw[(std::size_t) c][(std::size_t) j][0].template get<float>());
        block.setResProjBias (c, rb[(std::size_t) c].template get<float>());
    }

    const Json& fw = doc["film.weight"];
    const Json& fb = doc["film.bias"];
    // The index runs layer by layer, Ch scales then Ch shifts: with 16 channels, layer 1's first
    // shift is 2 * 16 * 1 + 16 = 48.
    for (int i = 0; i < Block::filmParameterCount; ++i)
        block.setFiLMGenerator (i, fw[(std::size_t) i][0].template get<float>(), fb[(std::size_t) i].template get<float>());

    // lw and lb need no null test here, since shapesMatch rejects a document lacking either.
    denseW.resize (Ch);
    for (int c = 0; c < Ch; ++c)
        denseW[c] = (*lw)[0][(std::size_t) c].template get<float>();
    denseB = (*lb)[0].template get<float>();
    return true;
}

// These match the extern declarations in the header; another block size needs a line in both
// places.
template bool loadFiLMModelGeneric (const Json&, FiLMWaveNetConvBlock<16, 2, 10>&, Eigen::RowVectorXf&, float&, const char*);
template bool loadFiLMModelGeneric (const Json&, FiLMWaveNetConvBlock<24, 2, 20>&, Eigen::RowVectorXf&, float&, const char*);
template bool loadFiLMModelGeneric (const Json&, FiLMWaveNetConvBlock<8, 2, 10>&, Eigen::RowVectorXf&, float&, const char*);
} // namespace tarvo::models
