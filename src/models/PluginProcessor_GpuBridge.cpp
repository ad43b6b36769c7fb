// The render's FiLM stage with the GPU in the loop: the block is offered to the stage's
// engine, the stage input is delayed by the GPU latency while one is reported, and the
// CPU blocks compute the stage whenever the engine did not deliver.
#include "processor/PluginProcessor.h"

#include "models/gpu/FiLMWaveNetMetal.h"

#include <algorithm>

namespace
{
/** Stages one oversampled block for the engine and runs it. False means the engine did
    not produce this block's output (missing, not ready, failed, too long a block, or it
    declined the run), and the caller must compute the stage itself. */
template <typename T>
bool gpuFilmStage (tarvo::FiLMWaveNetMetal* engine, std::vector<float> (&inBufs)[2], std::vector<float> (&condBufs)[2],
                   std::vector<float> (&outBufs)[2], const T* const* io, int nFrames, int nCh, float norm,
                   float cond) noexcept
{
    if (engine == nullptr || ! engine->ready || engine->isFailed() || nFrames < 1 || nCh < 1)
        return false;
    const auto frames = static_cast<size_t> (nFrames);
    const int used = std::min (nCh, 2);
    for (int c = 0; c < used; ++c)
        if (inBufs[c].size() < frames || condBufs[c].size() < frames || outBufs[c].size() < frames)
            return false;

    const float scale = norm != 0.0f ? 1.0f / norm : 1.0f;
    for (int c = 0; c < used; ++c)
    {
        float* in = inBufs[c].data();
        float* cv = condBufs[c].data();
        const T* x = io[c];
        for (int i = 0; i < nFrames; ++i)
        {
            in[i] = static_cast<float> (x[i]) * scale;
            cv[i] = cond; // the kernels read the conditioning per frame
        }
    }

    const int k = used > 1 ? 1 : 0;
    const float* in[2] { inBufs[0].data(), inBufs[k].data() };
    const float* cv[2] { condBufs[0].data(), condBufs[k].data() };
    float* out[2] { outBufs[0].data(), outBufs[k].data() };
    return engine->process (in, out, cv, used, nFrames);
}
} // namespace

template <typename T>
void VantrelProcessor::delayStageInput (CpuFallbackDelay& d, T* const* ch, int numChannels, int n) noexcept
{
    // The ring length is the host-rate delay at the order the render runs at now.
    const int length = d.hostLatency << juce::jlimit (0, 2, osOrder);
    if (length < 1 || d.ring[0].size() < static_cast<size_t> (length))
        return;
    if (length != d.lengthInUse)
    {
        for (auto& r : d.ring)
            std::fill (r.begin(), r.end(), 0.0f);
        d.pos[0] = d.pos[1] = 0;
        d.lengthInUse = length;
    }

    const int used = std::min (numChannels, 2);
    for (int c = 0; c < used; ++c)
    {
        if (ch[c] == nullptr || d.ring[c].size() < static_cast<size_t> (length))
            continue;
        float* ring = d.ring[c].data();
        int pos = d.pos[c];
        T* x = ch[c];
        for (int i = 0; i < n; ++i)
        {
            const float delayed = ring[pos];
            ring[pos] = static_cast<float> (x[i]);
            x[i] = static_cast<T> (delayed);
            if (++pos == length)
                pos = 0;
        }
        d.pos[c] = pos;
    }
}

template <typename T>
void VantrelProcessor::runFilmStage (bool tube, T* const* ch, tarvo::StageBlockContext& ctx)
{
    const int n = ctx.numSamples, c = ctx.numChannels;
    if (n < 1 || c < 1)
        return;

    const bool film = tube ? ctx.filmTube : ctx.filmTrans;
    bool onGpu = false;
    if (film && gpuActive && gpuModelMode == ctx.model && gpuOsOrder == osOrder)
    {
        float norm = 1.0f;
        std::vector<float> (*out)[2] = nullptr;
        const bool b = ctx.patternB;
        switch (ctx.model)
        {
            case tarvo::modelHybrid:
                norm = tube ? filmTubeNorm : (b ? filmTransBNorm : filmTransANorm);
                out = tube ? &filmTubeOut : &filmTransOut;
                break;
            case tarvo::modelHybridPlus:
                norm = tube ? filmPlusTubeNorm : (b ? filmPlusTransBNorm : filmPlusTransANorm);
                out = tube ? &filmPlusTubeOut : &filmPlusTransOut;
                break;
            case tarvo::modelHybridMinus:
                norm = tube ? filmMinusTubeNorm : (b ? filmMinusTransBNorm : filmMinusTransANorm);
                out = tube ? &filmMinusTubeOut : &filmMinusTransOut;
                break;
            default:
                break;
        }
        if (out != nullptr)
            onGpu = gpuFilmStage<T> (tube ? gpuTubeEngine.get() : gpuTransEngine.get(), gpuInBuffers, gpuCondBuffers,
                                     *out, ch, n, c, norm * ctx.gRef, tube ? ctx.kt : ctx.kx);
    }

    // Whichever way the stage is computed, and also when it is not a FiLM stage at all, the
    // signal lags by the reported GPU latency.
    if (gpuLatency != 0)
        delayStageInput<T> (tube ? cpuFallbackDelays.tube : cpuFallbackDelays.trans, ch, c, n);

    if (! film)
        return;
    (tube ? gpuDiagSnapshot.tubeEnginePath : gpuDiagSnapshot.transEnginePath)
        .store (onGpu ? 2 : 1, std::memory_order_relaxed);
    if (onGpu)
        return;

    if (tube)
        tubePrepass<T> (ch, ctx);
    else
        transformerPrepass<T> (ch, ctx);
}

template void VantrelProcessor::runFilmStage<float> (bool, float* const*, tarvo::StageBlockContext&);
template void VantrelProcessor::runFilmStage<double> (bool, double* const*, tarvo::StageBlockContext&);
template void VantrelProcessor::delayStageInput<float> (CpuFallbackDelay&, float* const*, int, int) noexcept;
template void VantrelProcessor::delayStageInput<double> (CpuFallbackDelay&, double* const*, int, int) noexcept;
