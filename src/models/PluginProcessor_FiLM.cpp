// FiLM block prepasses: one stage's network over the whole oversampled block before the
// render's per-sample pass reads its output. With two channels the right one runs on the
// FiLM worker while the audio thread runs the left; both halves touch only their own
// block and scratch, and share the dense head read-only.
#include "processor/PluginProcessor.h"

namespace
{
/** Everything the right channel's pass needs, kept in the prepass's frame. The worker gets
    a pointer to it inside a two-word job record, so the hand-over never allocates. */
template <typename Block, typename T>
struct ChannelPass
{
    Block* block = nullptr;
    float* tmp = nullptr;
    float* pairs = nullptr;
    float* out = nullptr;
    const Eigen::RowVectorXf* denseW = nullptr;
    float denseB = 0.0f, norm = 1.0f, cond = 0.0f;
    const T* input = nullptr;
    int n = 0;

    void operator()() const noexcept
    {
        filmForwardChannel (*block, tmp, pairs, out, *denseW, denseB, norm, cond, input, n);
    }

    static void run (void* self) { (*static_cast<const ChannelPass*> (self))(); }
};

template <typename Block>
bool scratchFits (const std::unique_ptr<Block>& block, const std::vector<float>& tmp, const std::vector<float>& pairs,
                  const std::vector<float>& out, int n) noexcept
{
    const auto frames = static_cast<size_t> (n);
    return block != nullptr && tmp.size() >= frames * static_cast<size_t> (Block::channels)
        && pairs.size() >= frames * 2 && out.size() >= frames;
}
} // namespace

template <typename Block, typename T>
void VantrelProcessor::filmStagePrepass (std::unique_ptr<Block> (&blocks)[2], std::vector<float> (&tmp)[2],
                                         std::vector<float> (&pairs)[2], std::vector<float> (&out)[2],
                                         const Eigen::RowVectorXf& denseW, float denseB, float norm, float cond,
                                         T* const* ch, int numChannels, int n)
{
    // The input pairs are checked too: a block longer than prepared must not run past them.
    if (n < 1 || numChannels < 1 || ! scratchFits (blocks[0], tmp[0], pairs[0], out[0], n))
        return;

    blocks[0]->setFiLM (cond);

    const bool right = numChannels > 1 && scratchFits (blocks[1], tmp[1], pairs[1], out[1], n);
    ChannelPass<Block, T> rightPass;
    if (right)
    {
        // Set up on this thread before the hand-over: the start signal publishes it.
        blocks[1]->setFiLM (cond);
        rightPass = { blocks[1].get(), tmp[1].data(), pairs[1].data(), out[1].data(), &denseW, denseB, norm, cond, ch[1], n };
        filmParallelRun ({ &ChannelPass<Block, T>::run, &rightPass });
    }

    filmForwardChannel (*blocks[0], tmp[0].data(), pairs[0].data(), out[0].data(), denseW, denseB, norm, cond, ch[0], n);

    if (right)
        filmParallelWait();
}

// The render calls the prepass for each family and sample type.
#define TARVO_FILM_PREPASS(BlockType, SampleType)                                                                     \
    template void VantrelProcessor::filmStagePrepass<VantrelProcessor::BlockType, SampleType> (                      \
        std::unique_ptr<VantrelProcessor::BlockType> (&)[2], std::vector<float> (&)[2], std::vector<float> (&)[2],   \
        std::vector<float> (&)[2], const Eigen::RowVectorXf&, float, float, float, SampleType* const*, int, int);

TARVO_FILM_PREPASS (FiLMBlock, float)
TARVO_FILM_PREPASS (FiLMBlock, double)
TARVO_FILM_PREPASS (FiLMPlusBlock, float)
TARVO_FILM_PREPASS (FiLMPlusBlock, double)
TARVO_FILM_PREPASS (FiLMMinusBlock, float)
TARVO_FILM_PREPASS (FiLMMinusBlock, double)
#undef TARVO_FILM_PREPASS
