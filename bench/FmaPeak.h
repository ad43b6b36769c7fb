#pragma once

// Single-core FMA peak of this machine, measured once per run so that FLOP rates can be
// reported as a share of it: figures from loaded or different machines then compare.

#include <benchmark/benchmark.h>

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

typedef float V8 __attribute__ ((vector_size (32)));

/** 16 independent 8-lane FMA chains, enough to fill two FMA pipes. Timed in this
    thread's CPU time, so a loaded machine that preempts the thread does not bend it. */
__attribute__ ((target ("avx2,fma"), noinline)) inline double fmaPeakFlopsPerSecond()
{
    constexpr int chains = 16;
    V8 acc[chains];
    for (int c = 0; c < chains; ++c)
        acc[c] = V8 {} + (float) c * 1e-3f;
    const V8 a = V8 {} + 0.999999f, b = V8 {} + 1e-7f;
    double best = 0.0;
    for (int trial = 0; trial < 5; ++trial)
    {
        constexpr long iterations = 4000000;
        const double t0 = threadSeconds();
        for (long i = 0; i < iterations; ++i)
        {
#pragma GCC unroll 16
            for (int c = 0; c < chains; ++c)
                acc[c] = __builtin_ia32_vfmaddps256 (acc[c], a, b);
            asm volatile ("" : "+x"(acc[0]), "+x"(acc[1]), "+x"(acc[2]), "+x"(acc[3]));
        }
        const double s = threadSeconds() - t0;
        best = std::max (best, (double) iterations * chains * 8 * 2 / s);
    }
    float sink = 0.0f;
    for (int c = 0; c < chains; ++c)
        sink += acc[c][0];
    benchmark::DoNotOptimize (sink);
    return best;
}

/** Measured on first use, then the same figure for the rest of the run. */
inline double fmaPeak()
{
    static const double peak = fmaPeakFlopsPerSecond();
    return peak;
}
} // namespace tarvo::bench
