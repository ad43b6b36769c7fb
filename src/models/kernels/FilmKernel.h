#pragma once

// Direct dilated convolution of a FiLM block, written once over the vector structs of
// Simd.h and compiled per instruction set (include from a kernel unit only).
//
// Data is channel-major: a layer's input is one row per input channel, frames along the
// row, so a tap at t - k*d is a plain unaligned load and any channel count vectorises over
// frames. A register tile holds CG output channels x FV vectors of frames; for every tap
// and input channel it loads FV vectors of input once and meets them with CG broadcast
// weights. The tile then gets its FiLM modulation, the activation, the skip sum and the
// residual while still in registers, and is stored once as the next layer's input.
//
// A run goes through the frames in tiles of tileFrames, every layer per tile (the taps only
// reach back, so this equals layer after layer over the run and keeps the tile's data in
// the first-level cache), then moves each layer's history once. The last register tile
// may run past n into the rows' slack; those frames are never read as valid input, and
// they are not part of the history moved.

#include "KernelTable.h"
#include "Simd.h"

#include <cstddef>

namespace tarvo::kernels::TARVO_KERNEL_NS
{
namespace
{
template <typename S, int Ch, int CG, int FV, int TileVectors>
struct FilmKernel
{
    using R = typename S::R;
    static constexpr int W = S::lanes;
    static constexpr int F = FV * W;              // frames per register tile
    static constexpr int tileFrames = TileVectors * W;
    static_assert (Ch % CG == 0, "channel groups must tile the channels");
    static_assert (tileFrames % F == 0, "cache tiles hold whole register tiles");
    static_assert (F <= filmRowSlack, "register tiles may not run past the rows' slack");
    static constexpr std::size_t nCg = CG, nFv = FV;  // array extents

    /** Frames [t0, t1) of one layer; t1 - t0 is a multiple of F. */
    template <int InCh, bool First, bool Last>
    static void layer (const FilmRun& run, int l, int t0, int t1) noexcept
    {
        const FilmLayer& L = run.layers[l];
        const int d = L.dilation;
        const int stride = L.stride;
        const float* in = L.buffer + 2 * d;   // frame 0 of the run
        float* out = nullptr;
        int outStride = 0;
        if constexpr (! Last)
        {
            const FilmLayer& next = run.layers[l + 1];
            out = next.buffer + 2 * next.dilation;
            outStride = next.stride;
        }

        for (int t = t0; t < t1; t += F)
        {
            for (int g = 0; g < Ch; g += CG)
            {
                R acc[nCg][nFv];
#pragma GCC unroll 16
                for (int cg = 0; cg < CG; ++cg)
                {
                    const R b = S::set1 (L.bias[g + cg]);
#pragma GCC unroll 8
                    for (int fv = 0; fv < FV; ++fv)
                        acc[cg][fv] = b;
                }

#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                {
                    const float* src = in + t - k * d;
                    const float* w = L.weights + k * InCh * Ch + g;
                    for (int i = 0; i < InCh; ++i)
                    {
                        R x[nFv];
#pragma GCC unroll 8
                        for (int fv = 0; fv < FV; ++fv)
                            x[fv] = S::load (src + i * stride + fv * W);
#pragma GCC unroll 16
                        for (int cg = 0; cg < CG; ++cg)
                        {
                            const R wb = S::set1 (w[i * Ch + cg]);
#pragma GCC unroll 8
                            for (int fv = 0; fv < FV; ++fv)
                                acc[cg][fv] = S::fmadd (wb, x[fv], acc[cg][fv]);
                        }
                    }
                }

#pragma GCC unroll 16
                for (int cg = 0; cg < CG; ++cg)
                {
                    const int c = g + cg;
                    const R gamma = S::set1 (L.gamma[c]);
                    const R beta = S::set1 (L.beta[c]);
                    float* skip = run.skip + c * run.skipStride + t;
                    R r0 {}, r1 {}, rb {};
                    if constexpr (First && ! Last)
                    {
                        r0 = S::set1 (run.resWeight[c]);
                        r1 = S::set1 (run.resWeight[Ch + c]);
                        rb = S::set1 (run.resBias[c]);
                    }
#pragma GCC unroll 8
                    for (int fv = 0; fv < FV; ++fv)
                    {
                        const R a = tanhApprox<S> (S::fmadd (gamma, acc[cg][fv], beta));
                        if constexpr (First)
                            S::store (skip + fv * W, a);
                        else
                            S::store (skip + fv * W, S::add (S::load (skip + fv * W), a));

                        if constexpr (! Last)
                        {
                            R residual;
                            const int f = t + fv * W;
                            if constexpr (First)
                                residual = S::fmadd (S::load (in + stride + f), r1, S::fmadd (S::load (in + f), r0, rb));
                            else
                                residual = S::load (in + c * stride + f);
                            S::store (out + c * outStride + f, S::add (a, residual));
                        }
                    }
                }
            }
        }
    }

    static void forward (const FilmRun& run) noexcept
    {
        const int n = run.n;
        const int numLayers = run.numLayers;
        const int end = (n + F - 1) / F * F;

        // Layer 0's input rows: the sample and the conditioning, after their history.
        {
            const FilmLayer& L0 = run.layers[0];
            float* row0 = L0.buffer + 2 * L0.dilation;
            float* row1 = row0 + L0.stride;
            for (int t = 0; t < n; ++t)
            {
                row0[t] = run.frames[2 * t];
                row1[t] = run.frames[2 * t + 1];
            }
            // Whole register tiles read a little past n: keep that finite.
            for (int t = n; t < end; ++t)
                row0[t] = row1[t] = 0.0f;
        }

        for (int t0 = 0; t0 < end; t0 += tileFrames)
        {
            const int t1 = t0 + tileFrames < end ? t0 + tileFrames : end;
            if (numLayers == 1)
            {
                layer<2, true, true> (run, 0, t0, t1);
            }
            else
            {
                layer<2, true, false> (run, 0, t0, t1);
                for (int l = 1; l + 1 < numLayers; ++l)
                    layer<Ch, false, false> (run, l, t0, t1);
                layer<Ch, false, true> (run, numLayers - 1, t0, t1);
            }

            const int valid = (t1 < n ? t1 : n);
            if (run.headOut != nullptr)
                head (run, t0, valid);
            if (run.blockOut != nullptr)
                for (int t = t0; t < valid; ++t)
                    for (int c = 0; c < Ch; ++c)
                        run.blockOut[t * Ch + c] = run.skip[c * run.skipStride + t];
        }

        // Each layer keeps its last 2d input frames in front of the next run's.
        for (int l = 0; l < numLayers; ++l)
        {
            const FilmLayer& L = run.layers[l];
            const int h = 2 * L.dilation;
            const int rows = l == 0 ? 2 : Ch;
            for (int i = 0; i < rows; ++i)
            {
                float* row = L.buffer + i * L.stride;
                __builtin_memmove (row, row + n, sizeof (float) * static_cast<unsigned long> (h));
            }
        }
    }

    /** Dense head over frames [t0, t1): out = denseB + sum of denseW[c] * skip[c]. */
    static void head (const FilmRun& run, int t0, int t1) noexcept
    {
        int t = t0;
        for (; t + W <= t1; t += W)
        {
            R acc = S::set1 (run.denseB);
            for (int c = 0; c < Ch; ++c)
                acc = S::fmadd (S::load (run.skip + c * run.skipStride + t), S::set1 (run.denseW[c]), acc);
            S::store (run.headOut + t, acc);
        }
        for (; t < t1; ++t)
        {
            float acc = run.denseB;
            for (int c = 0; c < Ch; ++c)
                acc += run.skip[c * run.skipStride + t] * run.denseW[c];
            run.headOut[t] = acc;
        }
    }
};
} // namespace
} // namespace tarvo::kernels::TARVO_KERNEL_NS
