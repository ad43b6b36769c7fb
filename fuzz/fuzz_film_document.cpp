// FiLM model files into the three block sizes: a document loads completely, is refused
// (false) or raises a std::exception; the block then still runs.

#include "JsonMutator.h"

#include "models/FiLMModelLoader.h"

#include <cstdlib>

using namespace tarvo::models;

namespace
{
template <typename Block>
void loadInto (const Json& doc, const char* tag)
{
    Block block;
    Eigen::RowVectorXf denseW;
    float denseB = 0.0f;
    bool loaded = false;
    try
    {
        loaded = loadFiLMModelGeneric (doc, block, denseW, denseB, tag);
        (void) readMeta (doc, "norm_factor", 1.0f);
    }
    catch (const std::exception&)
    {
        loaded = false;
    }
    if (loaded && denseW.size() != Block::channels)
        std::abort();

    block.prepare (8);
    block.setFiLM (0.5f);
    float in[16] {};
    float out[8 * Block::channels] {};
    block.forward (in, out, 8);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const Json doc = parseDocument (reinterpret_cast<const char*> (data), size);
    loadInto<FiLMWaveNetConvBlock<8, 2, 10>> (doc, "FiLM-");
    loadInto<FiLMWaveNetConvBlock<16, 2, 10>> (doc, "FiLM");
    loadInto<FiLMWaveNetConvBlock<24, 2, 20>> (doc, "FiLM+");
    return 0;
}
