#pragma once

// Single-core arithmetic peak of this machine for each instruction set the model kernels
// are built for, measured in the same run as the figures, so that FLOP rates can be
// reported as a share of it: figures from loaded or different machines then compare.
//
// Each loop keeps its accumulators in named registers (no array the compiler could put on
// the stack): 12 chains of 8-lane fused multiply-adds for AVX2 (12 + 2 operands fit the 16
// vector registers), 24 chains of 16 lanes for AVX-512 (32 registers), and for SSE2, which
// has no fused multiply-add, 6 multiply and 6 add chains of 4 lanes (a multiply and an add
// count one FLOP each, a fused multiply-add two). With a latency of 4 to 5 cycles and two
// pipes, 8 to 10 independent chains keep every pipe busy; more do no harm.

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <ctime>

namespace tarvo::bench
{
inline double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

inline double processSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

inline double wallSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

namespace detail
{
constexpr long peakIterations = 2000000;
constexpr int peakTrials = 5;

/** Best of a few trials, in this thread's CPU time so that preemption does not count. */
template <typename Loop>
double bestRate (Loop loop, double flopsPerIteration)
{
    double best = 0.0;
    for (int trial = 0; trial < peakTrials; ++trial)
    {
        const double t0 = threadSeconds();
        benchmark::DoNotOptimize (loop());
        const double s = threadSeconds() - t0;
        if (s > 0.0)
            best = std::max (best, (double) peakIterations * flopsPerIteration / s);
    }
    return best;
}

#define TARVO_PEAK_CHAINS_12(X) X (0) X (1) X (2) X (3) X (4) X (5) X (6) X (7) X (8) X (9) X (10) X (11)
#define TARVO_PEAK_CHAINS_24(X) TARVO_PEAK_CHAINS_12 (X) X (12) X (13) X (14) X (15) X (16) X (17) X (18) \
                                X (19) X (20) X (21) X (22) X (23)

__attribute__ ((target ("avx2,fma"), noinline)) inline float avx2Loop()
{
    const __m256 a = _mm256_set1_ps (0.999999f), b = _mm256_set1_ps (1e-7f);
#define TARVO_DECL(k) __m256 acc##k = _mm256_set1_ps (1.0f + 1e-3f * (float) (k));
    TARVO_PEAK_CHAINS_12 (TARVO_DECL)
#undef TARVO_DECL
    for (long i = 0; i < peakIterations; ++i)
    {
#define TARVO_STEP(k) acc##k = _mm256_fmadd_ps (acc##k, a, b);
        TARVO_PEAK_CHAINS_12 (TARVO_STEP)
#undef TARVO_STEP
    }
    __m256 sum = _mm256_setzero_ps();
#define TARVO_SUM(k) sum = _mm256_add_ps (sum, acc##k);
    TARVO_PEAK_CHAINS_12 (TARVO_SUM)
#undef TARVO_SUM
    return _mm256_cvtss_f32 (sum);
}

__attribute__ ((target ("avx512f"), noinline)) inline float avx512Loop()
{
    const __m512 a = _mm512_set1_ps (0.999999f), b = _mm512_set1_ps (1e-7f);
#define TARVO_DECL(k) __m512 acc##k = _mm512_set1_ps (1.0f + 1e-3f * (float) (k));
    TARVO_PEAK_CHAINS_24 (TARVO_DECL)
#undef TARVO_DECL
    for (long i = 0; i < peakIterations; ++i)
    {
#define TARVO_STEP(k) acc##k = _mm512_fmadd_ps (acc##k, a, b);
        TARVO_PEAK_CHAINS_24 (TARVO_STEP)
#undef TARVO_STEP
    }
    __m512 sum = _mm512_setzero_ps();
#define TARVO_SUM(k) sum = _mm512_add_ps (sum, acc##k);
    TARVO_PEAK_CHAINS_24 (TARVO_SUM)
#undef TARVO_SUM
    return _mm512_cvtss_f32 (sum);
}

__attribute__ ((noinline)) inline float sse2Loop()
{
    const __m128 a = _mm_set1_ps (0.999999f), b = _mm_set1_ps (1e-7f);
#define TARVO_DECL(k) __m128 acc##k = _mm_set1_ps (1.0f + 1e-3f * (float) (k));
    TARVO_PEAK_CHAINS_12 (TARVO_DECL)
#undef TARVO_DECL
    for (long i = 0; i < peakIterations; ++i)
    {
        // Even chains multiply, odd chains add: both pipes of each kind stay busy.
#define TARVO_STEP(k) acc##k = ((k) < 6) ? _mm_mul_ps (acc##k, a) : _mm_add_ps (acc##k, b);
        TARVO_PEAK_CHAINS_12 (TARVO_STEP)
#undef TARVO_STEP
    }
    __m128 sum = _mm_setzero_ps();
#define TARVO_SUM(k) sum = _mm_add_ps (sum, acc##k);
    TARVO_PEAK_CHAINS_12 (TARVO_SUM)
#undef TARVO_SUM
    return _mm_cvtss_f32 (sum);
}

#undef TARVO_PEAK_CHAINS_24
#undef TARVO_PEAK_CHAINS_12
} // namespace detail

/** AVX2 peak: 12 chains x 8 lanes x 2 FLOPs per iteration. */
inline double avx2PeakFlopsPerSecond()
{
    if (! __builtin_cpu_supports ("avx2") || ! __builtin_cpu_supports ("fma"))
        return 0.0;
    return detail::bestRate (detail::avx2Loop, 12.0 * 8 * 2);
}

/** AVX-512 peak: 24 chains x 16 lanes x 2 FLOPs; 0 on a machine without AVX-512. */
inline double avx512PeakFlopsPerSecond()
{
    if (! __builtin_cpu_supports ("avx512f"))
        return 0.0;
    return detail::bestRate (detail::avx512Loop, 24.0 * 16 * 2);
}

/** SSE2 peak: 12 chains x 4 lanes x 1 FLOP (multiplies and adds, no fused operation). */
inline double sse2PeakFlopsPerSecond()
{
    return detail::bestRate (detail::sse2Loop, 12.0 * 4);
}

/** The AVX2 FMA peak, the yardstick of every "peak_share" figure. Kept under its old name:
    the real-time-factor benchmark measures it per instance. */
inline double fmaPeakFlopsPerSecond()
{
    return avx2PeakFlopsPerSecond();
}

struct PeakFigures
{
    double sse2 = 0.0, avx2 = 0.0, avx512 = 0.0;
};

/** All three, measured now (about 0.1 s): on a shared machine the core's share of the
    arithmetic units moves with the load, so a benchmark takes its shares against peaks
    measured right before its own timing loop. */
inline PeakFigures measurePeaks()
{
    return { sse2PeakFlopsPerSecond(), avx2PeakFlopsPerSecond(), avx512PeakFlopsPerSecond() };
}

/** Measured on first use, then the same figures for the rest of the run. */
inline const PeakFigures& peaks()
{
    static const PeakFigures p = measurePeaks();
    return p;
}

inline double fmaPeak()
{
    return peaks().avx2;
}
} // namespace tarvo::bench
