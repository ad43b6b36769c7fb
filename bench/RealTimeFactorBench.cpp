// Real-time factor of the whole host callback for every processing model and oversampling
// order, with the default section settings (tube bypassed) and with the tube stage on.
// Stereo, 512-sample blocks at 48 kHz, a two-tone signal per channel.
//
// Counters:
//   rtf        audio seconds per second of CPU time of the whole process (all threads: the
//              FiLM worker's right channel counts), the figure that says how many such
//              instances one core carries;
//   rtf_wall   audio seconds per wall-clock second (includes preemption on a loaded machine
//              and, for the FiLM models, the overlap of the worker with the audio thread);
//   GFLOPS     network FLOPs per CPU second (LSTM gate products and dense heads, FiLM
//              convolutions, input projections and dense heads; element-wise maths not
//              counted; 0 for "Standard", which has no network);
//   peak_share GFLOPS as a share of this core's AVX2 FMA peak, measured right before the
//              instance's timing loop (peak_GFLOPS);
//   level_share GFLOPS as a share of the peak of the instruction set the model kernels run
//              (SSE2 multiply and add, AVX2 or AVX-512 FMA), measured the same way; the label
//              names that level (TARVO_CPU_LEVEL lowers it);
//   transitions timed blocks that ran inside a click-free transition (should be 0);
//   other_threads share of the process CPU time not spent on the audio thread (the FiLM
//              worker for the Hybrid models, the diagnostic logger's threads).
#include "models/CpuLevel.h"
#include "processor/PluginProcessor.h"

#include "FmaPeak.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Multiply-adds of one LSTM step's gate product plus the dense head, as FLOPs. */
constexpr double lstmStepFlops (int h)
{
    return 2.0 * (4.0 * h * (h + 3) + h);
}

/** One frame of one channel of a FiLM stage: every layer's kernel-3 convolution, the
    input projection and the dense head, as FLOPs. */
template <typename Block>
constexpr double filmFrameFlops()
{
    double perFrame = 2.0 * (2 * Block::channels + Block::channels);
    for (int l = 0; l < Block::layers; ++l)
        perFrame += 2.0 * Block::kernelSize * Block::inChannelsOf (l) * Block::channels;
    return perFrame;
}

/** Network FLOPs per oversampled sample of one channel of one model stage. */
double stageSampleFlops (int model)
{
    switch (model)
    {
        case tarvo::modelProfessional:     return lstmStepFlops (32);
        case tarvo::modelProfessionalPlus: return lstmStepFlops (64);
        case tarvo::modelExtreme:          return lstmStepFlops (96);
        case tarvo::modelHybrid:           return filmFrameFlops<VantrelProcessor::FiLMBlock>();
        case tarvo::modelHybridPlus:       return filmFrameFlops<VantrelProcessor::FiLMPlusBlock>();
        case tarvo::modelHybridMinus:      return filmFrameFlops<VantrelProcessor::FiLMMinusBlock>();
        default:                           return 0.0;
    }
}

void setParameter (VantrelProcessor& proc, const char* id, float plain)
{
    auto* p = proc.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** One second of a stereo two-tone signal at -6 dBFS peak, different per channel. */
std::vector<float> makeSignal (int channel)
{
    std::vector<float> v ((size_t) sampleRate);
    const double f1 = channel == 0 ? 110.0 : 165.0, f2 = channel == 0 ? 2750.0 : 1900.0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        v[i] = (float) (0.5 * (0.7 * std::sin (2.0 * M_PI * f1 * t) + 0.3 * std::sin (2.0 * M_PI * f2 * t)));
    }
    return v;
}
} // namespace

static void BM_RealTimeFactor (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    const int order = static_cast<int> (state.range (1));
    const bool tubeOn = state.range (2) != 0;
    // Measured for this instance rather than once per run: on a shared machine the FMA units
    // are shared with the sibling hardware thread, so the peak moves with the load.
    const double peak = tarvo::bench::fmaPeakFlopsPerSecond();
    const auto level = tarvo::activeCpuLevel();
    const double levelPeak = level == tarvo::CpuLevel::avx512 ? tarvo::bench::avx512PeakFlopsPerSecond()
                           : level == tarvo::CpuLevel::avx2   ? peak
                                                              : tarvo::bench::sse2PeakFlopsPerSecond();

    // On the heap: the processor carries its delay lines and model state by value.
    auto owner = std::make_unique<VantrelProcessor>();
    auto& proc = *owner;
    setParameter (proc, "modelMode", (float) model);
    setParameter (proc, "oversample", (float) order);
    if (tubeOn)
        setParameter (proc, "tubeBypass", 0.0f);
    proc.setRateAndBufferSizeDetails (sampleRate, blockSize);
    proc.prepareToPlay (sampleRate, blockSize);

    const std::vector<float> signal[2] { makeSignal (0), makeSignal (1) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t pos = 0;
    auto nextBlock = [&]
    {
        if (pos + blockSize > signal[0].size())
            pos = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal[c].data() + pos, blockSize);
        pos += blockSize;
        proc.processBlock (buffer, midi);
    };

    // Past the model start's transition and the FiLM stacks' receptive field, so every
    // timed block runs the model rather than the dry hand-over.
    for (int k = 0; k < 24; ++k)
        nextBlock();

    double cpu = 0.0, wall = 0.0, audioThread = 0.0;
    int transitionBlocks = 0;
    for (auto _ : state)
    {
        const double c0 = tarvo::bench::processSeconds(), w0 = tarvo::bench::wallSeconds(), t0 = tarvo::bench::threadSeconds();
        nextBlock();
        cpu += tarvo::bench::processSeconds() - c0;
        wall += tarvo::bench::wallSeconds() - w0;
        audioThread += tarvo::bench::threadSeconds() - t0;
        // A block inside a click-free transition (a model fault restarts one) is not a
        // plain model block; the count says whether the figures are what they claim.
        if (proc.muteBlocksRemaining > 0 || proc.modelFault)
            ++transitionBlocks;
        benchmark::ClobberMemory();
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    const int stages = tubeOn ? 2 : 1;
    const double flops = (double) state.iterations() * blockSize * (1 << order) * 2 /* channels */ * stages * stageSampleFlops (model);
    state.counters["rtf"] = cpu > 0.0 ? audioSeconds / cpu : 0.0;
    state.counters["rtf_wall"] = wall > 0.0 ? audioSeconds / wall : 0.0;
    state.counters["GFLOPS"] = cpu > 0.0 ? flops / cpu * 1e-9 : 0.0;
    state.counters["peak_share"] = cpu > 0.0 && peak > 0.0 ? flops / cpu / peak : 0.0;
    state.counters["peak_GFLOPS"] = peak * 1e-9;
    state.counters["level_share"] = cpu > 0.0 && levelPeak > 0.0 ? flops / cpu / levelPeak : 0.0;
    state.counters["transitions"] = transitionBlocks;
    state.counters["other_threads"] = cpu > 0.0 ? (cpu - audioThread) / cpu : 0.0;
    state.SetLabel (std::string (tubeOn ? "tube on, " : "defaults, ") + tarvo::cpuLevelName (level));
}
BENCHMARK (BM_RealTimeFactor)
    ->ArgNames ({ "model", "os", "tube" })
    ->ArgsProduct ({ { 0, 6, 1, 5, 2, 3, 4 }, { 0, 1, 2 }, { 0, 1 } })
    ->MinTime (0.5)
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMicrosecond);
