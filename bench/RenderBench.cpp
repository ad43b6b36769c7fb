#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <ctime>

#if defined(__x86_64__)
 #include <ucontext.h>
 #include <xmmintrin.h>
#endif

namespace
{
using P = tarvo::CachedParam;

std::unique_ptr<VantrelProcessor> makeChain (int order, int block)
{
    auto proc = std::make_unique<VantrelProcessor>();
    auto set = [&] (P p, float v) { proc->cachedParam (p)->store (v); };
    set (P::oversample, static_cast<float> (order));
    set (P::hpfBypass, 0.0f);
    set (P::hpfResonance, 100.0f);
    set (P::lpfBypass, 0.0f);
    set (P::lpfResonance, 100.0f);
    set (P::lowShelfBypass, 0.0f);
    set (P::highShelfBypass, 0.0f);
    set (P::lowShelfGain, 6.0f);
    set (P::highShelfGain, -6.0f);
    proc->setRateAndBufferSizeDetails (48000.0, block);
    proc->prepareToPlay (48000.0, block);
    return proc;
}

/** CPU time of the whole process (the FiLM worker's share included) for one silent block. */
double secondsFor (VantrelProcessor& proc, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    timespec a {}, b {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &a);
    proc.processBlock (buffer, midi);
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &b);
    return (double) (b.tv_sec - a.tv_sec) + 1e-9 * (double) (b.tv_nsec - a.tv_nsec);
}

#if defined(__x86_64__)
/** Counts the blocks in which the audio thread used a denormal operand, independent of
    how much this CPU charges for one: the denormal-operand exception is unmasked around
    the call, the first one in a scope traps, the handler counts it and masks the exception
    again so the instruction completes; the next restore of the control register by the
    chain's floating-point scopes re-arms it. With denormals-are-zero in force no operand
    is denormal and nothing traps. (The FiLM worker thread keeps its own register and is
    not watched.) */
struct DenormalWatch
{
    static constexpr unsigned denormalMask = 1u << 8, denormalFlag = 1u << 1;
    static inline volatile sig_atomic_t traps = 0;

    static void onFpe (int, siginfo_t*, void* context)
    {
        ++traps;
        auto* uc = static_cast<ucontext_t*> (context);
        uc->uc_mcontext.fpregs->mxcsr |= denormalMask;
        uc->uc_mcontext.fpregs->mxcsr &= ~denormalFlag;
    }

    DenormalWatch()
    {
        struct sigaction sa {};
        sa.sa_sigaction = &onFpe;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset (&sa.sa_mask);
        sigaction (SIGFPE, &sa, &previous);
    }
    ~DenormalWatch() { sigaction (SIGFPE, &previous, nullptr); }

    /** Runs one call with the exception armed; true when it touched a denormal. */
    template <typename Fn>
    bool touchedDenormal (Fn&& fn)
    {
        const sig_atomic_t before = traps;
        _mm_setcsr ((_mm_getcsr() & ~denormalMask) & ~denormalFlag);
        fn();
        _mm_setcsr (_mm_getcsr() | denormalMask);
        return traps != before;
    }

    struct sigaction previous {};
};
#else
struct DenormalWatch
{
    template <typename Fn>
    bool touchedDenormal (Fn&& fn) { fn(); return false; }
};
#endif
} // namespace

// Silence right after loud material, where every filter and delay tail decays towards the
// denormal range, against silence on a chain that never saw a signal: both stages (tube on),
// expansion, hysteresis with bloom, shelves, both filters at full resonance, the clipper and
// the fluctuation, with the processing model of the second argument. Counters:
//   afterLoudOverFresh  per-block CPU time ratio over the whole silent tail;
//   worstWindow         the largest ratio over eight consecutive windows of the tail, which
//                       a passing denormal phase of one slow filter would show in;
//   denormalBlocksLoud, denormalBlocksFresh
//                       blocks in which the audio thread used a denormal operand (x86),
//                       a count that does not depend on this CPU's denormal penalty.
static void BM_SilenceAfterLoudMaterial (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int model = static_cast<int> (state.range (1));
    const int block = 256;
    auto setUp = [&]
    {
        auto proc = makeChain (order, block);
        auto set = [&] (P p, float v) { proc->cachedParam (p)->store (v); };
        set (P::modelMode, (float) model);
        set (P::tubeBypass, 0.0f);
        set (P::hysteresisBloom, 4.0f);
        return proc;
    };
    auto fresh = setUp();
    auto loud = setUp();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);

    juce::Random rng (3);
    for (int k = 0; k < 200; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, rng.nextFloat() * 2.0f - 1.0f);
        loud->processBlock (buffer, midi);
        buffer.clear();
        fresh->processBlock (buffer, midi);
    }

    DenormalWatch watch;
    constexpr int windows = 8;
    const auto total = static_cast<double> (state.max_iterations);
    double freshSeconds[windows] {}, loudSeconds[windows] {};
    int denormalFresh = 0, denormalLoud = 0;
    long index = 0;
    for (auto _ : state)
    {
        const int w = juce::jlimit (0, windows - 1, (int) ((double) index++ * windows / total));
        denormalFresh += watch.touchedDenormal ([&] { freshSeconds[w] += secondsFor (*fresh, buffer, midi); }) ? 1 : 0;
        denormalLoud += watch.touchedDenormal ([&] { loudSeconds[w] += secondsFor (*loud, buffer, midi); }) ? 1 : 0;
    }
    double fs = 0.0, ls = 0.0, worst = 0.0;
    for (int w = 0; w < windows; ++w)
    {
        fs += freshSeconds[w];
        ls += loudSeconds[w];
        if (freshSeconds[w] > 0.0)
            worst = std::max (worst, loudSeconds[w] / freshSeconds[w]);
    }
    state.counters["afterLoudOverFresh"] = fs > 0.0 ? ls / fs : 0.0;
    state.counters["worstWindow"] = worst;
    state.counters["denormalBlocksLoud"] = denormalLoud;
    state.counters["denormalBlocksFresh"] = denormalFresh;
    state.SetItemsProcessed (state.iterations() * block * 2);
}
BENCHMARK (BM_SilenceAfterLoudMaterial)
    ->ArgNames ({ "os", "model" })
    ->ArgsProduct ({ { 0, 1, 2 }, { tarvo::modelStandard, tarvo::modelHybridMinus, tarvo::modelProfessional } })
    ->Iterations (4000)
    ->Unit (benchmark::kMicrosecond);

template <typename T>
static void BM_RenderPath (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (1));
    auto proc = makeChain (static_cast<int> (state.range (0)), block);
    juce::MidiBuffer midi;
    juce::AudioBuffer<T> buffer (2, block);
    juce::Random rng (5);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, static_cast<T> (rng.nextFloat() * 0.5f - 0.25f));
        proc->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK_TEMPLATE (BM_RenderPath, float)->Args ({ 0, 512 })->Args ({ 1, 512 })->Args ({ 2, 512 });
BENCHMARK_TEMPLATE (BM_RenderPath, double)->Args ({ 2, 512 });
