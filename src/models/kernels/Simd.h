/*
 * Gives kernels templated on a struct S one set of float vector operations over 4, 8 or 16 lanes,
 * picked at compile time by the unit's instruction-set flags. V4 exists in both build variants,
 * while V8 and V16 appear only under their guards, so code naming them needs the same guards. The
 * structs hold no state and share their main member names, which lets tanhApprox compile unchanged
 * for each width. What a mask M looks like differs per struct, so pass the result of absLess only
 * to select of the same struct.
 */
#pragma once

// Vector operations the kernels are written in, one struct per register width. Include
// only from a kernel unit, after defining TARVO_KERNEL_NS: everything here lands in that
// unit's own anonymous namespace (see KernelTable.h), compiled with that unit's flags.
//
// Fused multiply-add where the instruction set has it; SSE2 multiplies and adds.

#ifndef TARVO_KERNEL_NS
#error "define TARVO_KERNEL_NS before including a kernel header"
#endif

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Forces inlining even in unoptimised builds, so an operation becomes part of the kernel loop
// instead of a call per vector.
#define TARVO_KERNEL_INLINE inline __attribute__ ((always_inline))

namespace tarvo::kernels::TARVO_KERNEL_NS
{
namespace
{
#if defined(__SSE2__)
/** 4 lanes, SSE2. */
struct V4
{
    using R = __m128;
    using M = __m128;
    static constexpr int lanes = 4;
    // Unaligned load: p needs no 16-byte alignment, but all four floats from p on must be
    // readable.
    static TARVO_KERNEL_INLINE R load (const float* p) { return _mm_loadu_ps (p); }
    /** Keeps a loaded value in a register rather than folding the load into each use. */
    static TARVO_KERNEL_INLINE void pin (R& v) { __asm__ ("" : "+x"(v)); }
    static TARVO_KERNEL_INLINE void store (float* p, R v) { _mm_storeu_ps (p, v); }
    static TARVO_KERNEL_INLINE R set1 (float v) { return _mm_set1_ps (v); }
    static TARVO_KERNEL_INLINE R zero() { return _mm_setzero_ps(); }
    static TARVO_KERNEL_INLINE R add (R a, R b) { return _mm_add_ps (a, b); }
    static TARVO_KERNEL_INLINE R mul (R a, R b) { return _mm_mul_ps (a, b); }
    static TARVO_KERNEL_INLINE R div (R a, R b) { return _mm_div_ps (a, b); }
    /** a * b + c */
    static TARVO_KERNEL_INLINE R fmadd (R a, R b, R c)
    {
#if defined(__FMA__)
        // Rounds once, where the fallback rounds the product and then the sum, so the last bits
        // can differ between instruction-set levels.
        return _mm_fmadd_ps (a, b, c);
#else
        return _mm_add_ps (_mm_mul_ps (a, b), c);
#endif
    }
    /** The second operand when either is NaN, so min (bound, x) keeps a NaN x. */
    static TARVO_KERNEL_INLINE R min (R a, R b) { return _mm_min_ps (a, b); }
    static TARVO_KERNEL_INLINE R max (R a, R b) { return _mm_max_ps (a, b); }
    // Clearing the sign bit (the only bit set in -0.0f) gives the magnitude: -0.0003 becomes
    // 0.0003 and passes a bound of 0.0004. A passing lane is all ones, the others all zeros, as
    // the bitwise select requires. NaN compares false.
    static TARVO_KERNEL_INLINE M absLess (R a, float bound)
    {
        return _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), a), _mm_set1_ps (bound));
    }
    /** Lanes of a where the mask is set, else b. */
    static TARVO_KERNEL_INLINE R select (M m, R a, R b) { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
    // Adds the upper pair to the lower, then the two remaining lanes: {1, 2, 3, 4} gives 1+3 = 4
    // and 2+4 = 6, then 10.
    static TARVO_KERNEL_INLINE float sum (R v)
    {
        const R h = _mm_add_ps (v, _mm_movehl_ps (v, v));
        return _mm_cvtss_f32 (_mm_add_ss (h, _mm_shuffle_ps (h, h, 1)));
    }
};
#else
/** 4 lanes in plain C++, for architectures without SSE2. */
struct V4
{
    struct R
    {
        float v[4];
    };
    using M = R;
    static constexpr int lanes = 4;
    // Applies op lane by lane; the fixed count of 4 has to match the array in R.
    template <typename Op>
    static TARVO_KERNEL_INLINE R map (R a, R b, Op op)
    {
        R r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = op (a.v[k], b.v[k]);
        return r;
    }
    static TARVO_KERNEL_INLINE R load (const float* p) { return { { p[0], p[1], p[2], p[3] } }; }
    static TARVO_KERNEL_INLINE void pin (R&) {}
    static TARVO_KERNEL_INLINE void store (float* p, R v)
    {
        for (int k = 0; k < 4; ++k)
            p[k] = v.v[k];
    }
    static TARVO_KERNEL_INLINE R set1 (float v) { return { { v, v, v, v } }; }
    static TARVO_KERNEL_INLINE R zero() { return set1 (0.0f); }
    static TARVO_KERNEL_INLINE R add (R a, R b) { return map (a, b, [] (float x, float y) { return x + y; }); }
    static TARVO_KERNEL_INLINE R mul (R a, R b) { return map (a, b, [] (float x, float y) { return x * y; }); }
    static TARVO_KERNEL_INLINE R div (R a, R b) { return map (a, b, [] (float x, float y) { return x / y; }); }
    static TARVO_KERNEL_INLINE R fmadd (R a, R b, R c) { return add (mul (a, b), c); }
    // A comparison with NaN is false and yields y, which keeps the second-operand rule of the SSE2
    // version. Swapping the test or the branches would lose it.
    static TARVO_KERNEL_INLINE R min (R a, R b) { return map (a, b, [] (float x, float y) { return x < y ? x : y; }); }
    static TARVO_KERNEL_INLINE R max (R a, R b) { return map (a, b, [] (float x, float y) { return x > y ? x : y; }); }
    // The mask here is 1.0f or 0.0f per lane, not a bit pattern, and select tests it against zero.
    // NaN fails both comparisons and gives 0.
    static TARVO_KERNEL_INLINE M absLess (R a, float bound)
    {
        R r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = (a.v[k] < bound && a.v[k] > -bound) ? 1.0f : 0.0f;
        return r;
    }
    static TARVO_KERNEL_INLINE R select (M m, R a, R b)
    {
        R r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = m.v[k] != 0.0f ? a.v[k] : b.v[k];
        return r;
    }
    // Pairs lanes 0+2 and 1+3 in the same order as the SSE2 sum, since float addition gives
    // different rounding in another order.
    static TARVO_KERNEL_INLINE float sum (R v) { return (v.v[0] + v.v[2]) + (v.v[1] + v.v[3]); }
};
#endif

#if defined(__AVX2__) && defined(__FMA__)
/** 8 lanes, AVX2 with fused multiply-add. */
struct V8
{
    using R = __m256;
    using M = __m256;
    static constexpr int lanes = 8;
    static TARVO_KERNEL_INLINE R load (const float* p) { return _mm256_loadu_ps (p); }
    static TARVO_KERNEL_INLINE void pin (R& v) { __asm__ ("" : "+x"(v)); }
    static TARVO_KERNEL_INLINE void store (float* p, R v) { _mm256_storeu_ps (p, v); }
    static TARVO_KERNEL_INLINE R set1 (float v) { return _mm256_set1_ps (v); }
    static TARVO_KERNEL_INLINE R zero() { return _mm256_setzero_ps(); }
    static TARVO_KERNEL_INLINE R add (R a, R b) { return _mm256_add_ps (a, b); }
    static TARVO_KERNEL_INLINE R mul (R a, R b) { return _mm256_mul_ps (a, b); }
    static TARVO_KERNEL_INLINE R div (R a, R b) { return _mm256_div_ps (a, b); }
    static TARVO_KERNEL_INLINE R fmadd (R a, R b, R c) { return _mm256_fmadd_ps (a, b, c); }
    static TARVO_KERNEL_INLINE R min (R a, R b) { return _mm256_min_ps (a, b); }
    static TARVO_KERNEL_INLINE R max (R a, R b) { return _mm256_max_ps (a, b); }
    static TARVO_KERNEL_INLINE M absLess (R a, float bound)
    {
        return _mm256_cmp_ps (_mm256_andnot_ps (_mm256_set1_ps (-0.0f), a), _mm256_set1_ps (bound), _CMP_LT_OQ);
    }
    // The intrinsic takes the value for clear lanes first, hence b before a. It looks only at the
    // top bit of each mask lane.
    static TARVO_KERNEL_INLINE R select (M m, R a, R b) { return _mm256_blendv_ps (b, a, m); }
    // Folds lanes 4-7 onto lanes 0-3, then lets V4 reduce the four partial sums.
    static TARVO_KERNEL_INLINE float sum (R v)
    {
        return V4::sum (_mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1)));
    }
};
#endif

#if defined(__AVX512F__)
/** 16 lanes, AVX-512. */
struct V16
{
    using R = __m512;
    using M = __mmask16;
    static constexpr int lanes = 16;
    static TARVO_KERNEL_INLINE R load (const float* p) { return _mm512_loadu_ps (p); }
    static TARVO_KERNEL_INLINE void pin (R& v) { __asm__ ("" : "+v"(v)); }
    static TARVO_KERNEL_INLINE void store (float* p, R v) { _mm512_storeu_ps (p, v); }
    static TARVO_KERNEL_INLINE R set1 (float v) { return _mm512_set1_ps (v); }
    static TARVO_KERNEL_INLINE R zero() { return _mm512_setzero_ps(); }
    static TARVO_KERNEL_INLINE R add (R a, R b) { return _mm512_add_ps (a, b); }
    static TARVO_KERNEL_INLINE R mul (R a, R b) { return _mm512_mul_ps (a, b); }
    static TARVO_KERNEL_INLINE R div (R a, R b) { return _mm512_div_ps (a, b); }
    static TARVO_KERNEL_INLINE R fmadd (R a, R b, R c) { return _mm512_fmadd_ps (a, b, c); }
    static TARVO_KERNEL_INLINE R min (R a, R b) { return _mm512_min_ps (a, b); }
    static TARVO_KERNEL_INLINE R max (R a, R b) { return _mm512_max_ps (a, b); }
    // Yields one bit per lane in a 16-bit integer rather than a vector; the ordered comparison
    // leaves the bit clear for NaN.
    static TARVO_KERNEL_INLINE M absLess (R a, float bound)
    {
        return _mm512_cmp_ps_mask (_mm512_abs_ps (a), _mm512_set1_ps (bound), _CMP_LT_OQ);
    }
    static TARVO_KERNEL_INLINE R select (M m, R a, R b) { return _mm512_mask_blend_ps (m, b, a); }
    static TARVO_KERNEL_INLINE float sum (R v) { return _mm512_reduce_add_ps (v); }
    /** Lanes 0-7 to lo, lanes 8-15 to hi. */
    static TARVO_KERNEL_INLINE void storeHalves (float* lo, float* hi, R v)
    {
        _mm256_storeu_ps (lo, _mm512_castps512_ps256 (v));
        _mm256_storeu_ps (hi, _mm512_extractf32x8_ps (v, 1));
    }
};
#endif

/** The activation shared with the GPU kernels (src/models/gpu/GpuKernelSource.cpp): the
    rational approximation x * P(x^2) / Q(x^2) of tanh, with the argument clamped to
    +-7.905311 and passed through unchanged below 0.0004 in magnitude. A NaN stays NaN. */
template <typename S>
TARVO_KERNEL_INLINE typename S::R tanhApprox (typename S::R z)
{
    using R = typename S::R;
    // The bound comes first in both calls so that a NaN z, as second operand, survives them. An
    // input of 20 becomes 7.905311, which also keeps the powers of x below in range.
    const R x = S::max (S::set1 (-7.90531110763549805f), S::min (S::set1 (7.90531110763549805f), z));
    const R s = S::mul (x, x);
    // Horner evaluation in s = x^2 from the highest coefficient down; the final multiplication by
    // x makes the numerator odd. For x = 1, p is about 0.0055457 and q about 0.0072817, giving
    // 0.76159, which matches tanh(1).
    R p = S::fmadd (s, S::set1 (-2.76076847742355e-16f), S::set1 (2.00018790482477e-13f));
    p = S::fmadd (s, p, S::set1 (-8.60467152213735e-11f));
    p = S::fmadd (s, p, S::set1 (5.12229709037114e-08f));
    p = S::fmadd (s, p, S::set1 (1.48572235717979e-05f));
    p = S::fmadd (s, p, S::set1 (6.37261928875436e-04f));
    p = S::fmadd (s, p, S::set1 (4.89352455891786e-03f));
    p = S::mul (x, p);
    // All coefficients of q are positive and s is not negative, so q stays at or above its
    // constant term and the division cannot hit zero.
    R q = S::fmadd (s, S::set1 (1.19825839466702e-06f), S::set1 (1.18534705686654e-04f));
    q = S::fmadd (s, q, S::set1 (2.26843463243900e-03f));
    q = S::fmadd (s, q, S::set1 (4.89352518554385e-03f));
    // Both candidates are computed for all lanes and the mask picks one. Below the threshold the
    // clamp has changed nothing, so x equals z there.
    return S::select (S::absLess (z, 0.0004f), x, S::div (p, q));
}
} // namespace
} // namespace tarvo::kernels::TARVO_KERNEL_NS
