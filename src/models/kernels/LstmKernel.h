#pragma once

// One LSTM step with its dense head, written once over the vector structs of Simd.h and
// compiled per instruction set (include from a kernel unit only).
//
// The gate pre-activations are the packed weight columns (KernelTable.h) times
// (1, in0, in1, h). Per group of PG blocks of 8 units the kernel keeps NV vectors of each
// block's 32-float column for every channel in registers and walks the columns once: each
// weight vector is loaded once and meets the broadcast input of every channel, which is
// what two channels through one pass buy (the weights of 64 and 96 units do not fit the
// first-level cache). The pre-activations are set out gate by gate, so the gate maths of
// the group follows at full vector width; the new hidden state goes to a scratch copy
// until every block has read the old one.

#include "KernelTable.h"
#include "Simd.h"

#include <cstddef>

namespace tarvo::kernels::TARVO_KERNEL_NS
{
namespace
{
/** SM: vectors of the matrix product; SU: vectors of the gate maths; PinWeights: load each
    weight vector into a register once for both channels instead of letting the compiler
    fold the load into each channel's multiply-add (fewer loads; pays off where the loads,
    not the multiply-adds, are the limit). */
template <typename SM, typename SU, int H, int NCh, int PG, int NV, bool PinWeights = false>
struct LstmKernel
{
    using RM = typename SM::R;
    using RU = typename SU::R;
    static constexpr int HP = lstmPaddedUnits (H);
    static constexpr int blocks = HP / lstmBlockUnits;
    static constexpr int columns = H + 3;
    static constexpr int columnVectors = lstmColumnFloats / SM::lanes;
    static constexpr int groupUnits = PG * lstmBlockUnits;
    // Weights well beyond the first-level cache (96 units: 152 KB) stream from the second
    // level every step; fetching them a few columns ahead gains 5-8 % there, while at 64
    // units (68 KB) it cost a little.
    static constexpr bool prefetchWeights = lstmPanelFloats (H) > 24 * 1024;
    static constexpr int prefetchDistance = 8;
    static_assert (blocks % PG == 0, "block groups must tile the units");
    static_assert (columnVectors % NV == 0, "vector passes must tile a column");
    static_assert (groupUnits % SU::lanes == 0, "gate vectors must tile a group");
    static_assert (SM::lanes <= 2 * lstmBlockUnits, "a product vector covers at most two gates");
    // array extents
    static constexpr std::size_t nCh = NCh, nPg = PG, nNv = NV, nHp = HP, nGroupUnits = groupUnits;

    static void step (const LstmParams& p, const float* in, float* const* h, float* const* c, float* y) noexcept
    {
        alignas (64) float hNext[nCh][nHp];
        RU yAcc[nCh];
        for (int ch = 0; ch < NCh; ++ch)
            yAcc[ch] = SU::zero();

        for (int b0 = 0; b0 < blocks; b0 += PG)
        {
            // gate pre-activations of the group, gate by gate: z[ch][gate][unit in group]
            alignas (64) float z[nCh][4][nGroupUnits];
            const float* panel = p.panels + b0 * columns * lstmColumnFloats;

            for (int v0 = 0; v0 < columnVectors; v0 += NV)
            {
                RM acc[nCh][nPg][nNv];
                const float* col = panel + v0 * SM::lanes;

                // column 0: the bias, the same start for every channel
#pragma GCC unroll 4
                for (int pg = 0; pg < PG; ++pg)
#pragma GCC unroll 8
                    for (int nv = 0; nv < NV; ++nv)
                    {
                        const RM b = SM::load (col + pg * columns * lstmColumnFloats + nv * SM::lanes);
#pragma GCC unroll 2
                        for (int ch = 0; ch < NCh; ++ch)
                            acc[ch][pg][nv] = b;
                    }

                // columns 1 and 2: the two inputs; then one column per previous hidden unit
                accumulate (acc, col + lstmColumnFloats, in, 2, 2);
                const float* hPrev[nCh];
                for (int ch = 0; ch < NCh; ++ch)
                    hPrev[ch] = h[ch];
                accumulateHidden (acc, col + 3 * lstmColumnFloats, hPrev);

#pragma GCC unroll 2
                for (int ch = 0; ch < NCh; ++ch)
#pragma GCC unroll 4
                    for (int pg = 0; pg < PG; ++pg)
#pragma GCC unroll 8
                        for (int nv = 0; nv < NV; ++nv)
                        {
                            // column floats f.. of block pg: gate f / 8, units f % 8 onwards
                            const int f = (v0 + nv) * SM::lanes;
                            float* to = &z[ch][f / lstmBlockUnits][pg * lstmBlockUnits + f % lstmBlockUnits];
                            if constexpr (SM::lanes > lstmBlockUnits)
                                SM::storeHalves (to, to + groupUnits, acc[ch][pg][nv]);
                            else
                                SM::store (to, acc[ch][pg][nv]);
                        }
            }

            const RU half = SU::set1 (0.5f);
            const int unit0 = b0 * lstmBlockUnits;
            for (int ch = 0; ch < NCh; ++ch)
            {
#pragma GCC unroll 4
                for (int uv = 0; uv < groupUnits; uv += SU::lanes)
                {
                    const int u = unit0 + uv;
                    const RU i = SU::fmadd (tanhApprox<SU> (SU::load (&z[ch][0][uv])), half, half);
                    const RU f = SU::fmadd (tanhApprox<SU> (SU::load (&z[ch][1][uv])), half, half);
                    const RU g = tanhApprox<SU> (SU::load (&z[ch][2][uv]));
                    const RU o = SU::fmadd (tanhApprox<SU> (SU::load (&z[ch][3][uv])), half, half);
                    const RU cell = SU::fmadd (f, SU::load (c[ch] + u), SU::mul (i, g));
                    SU::store (c[ch] + u, cell);
                    const RU hidden = SU::mul (o, tanhApprox<SU> (cell));
                    SU::store (&hNext[ch][u], hidden);
                    yAcc[ch] = SU::fmadd (SU::load (p.denseW + u), hidden, yAcc[ch]);
                }
            }
        }

        for (int ch = 0; ch < NCh; ++ch)
        {
            for (int u = 0; u < HP; u += SU::lanes)
                SU::store (h[ch] + u, SU::load (&hNext[ch][u]));
            y[ch] = SU::sum (yAcc[ch]) + p.denseB;
        }
    }

    /** `count` columns whose broadcast value for channel ch is values[ch * stride + j]. */
    static TARVO_KERNEL_INLINE void accumulate (RM (&acc)[nCh][nPg][nNv], const float* col, const float* values, int count,
                                                int stride) noexcept
    {
        for (int j = 0; j < count; ++j, col += lstmColumnFloats)
        {
            RM v[nCh];
#pragma GCC unroll 2
            for (int ch = 0; ch < NCh; ++ch)
                v[ch] = SM::set1 (values[ch * stride + j]);
            madd (acc, col, v);
        }
    }

    static TARVO_KERNEL_INLINE void accumulateHidden (RM (&acc)[nCh][nPg][nNv], const float* col, const float* const* hPrev) noexcept
    {
        for (int j = 0; j < H; ++j, col += lstmColumnFloats)
        {
            RM v[nCh];
#pragma GCC unroll 2
            for (int ch = 0; ch < NCh; ++ch)
                v[ch] = SM::set1 (hPrev[ch][j]);
            madd (acc, col, v);
        }
    }

    static TARVO_KERNEL_INLINE void madd (RM (&acc)[nCh][nPg][nNv], const float* col, const RM (&v)[nCh]) noexcept
    {
        if constexpr (prefetchWeights)
        {
#pragma GCC unroll 4
            for (int pg = 0; pg < PG; ++pg)
            {
                // the same block's column prefetchDistance ahead (its two cache lines)
                const float* ahead = col + pg * columns * lstmColumnFloats + prefetchDistance * lstmColumnFloats;
                __builtin_prefetch (ahead);
                __builtin_prefetch (ahead + 16);
            }
        }
#pragma GCC unroll 4
        for (int pg = 0; pg < PG; ++pg)
#pragma GCC unroll 8
            for (int nv = 0; nv < NV; ++nv)
            {
                RM w = SM::load (col + pg * columns * lstmColumnFloats + nv * SM::lanes);
                if constexpr (PinWeights && NCh > 1)
                    SM::pin (w);
#pragma GCC unroll 2
                for (int ch = 0; ch < NCh; ++ch)
                    acc[ch][pg][nv] = SM::fmadd (w, v[ch], acc[ch][pg][nv]);
            }
    }
};
} // namespace
} // namespace tarvo::kernels::TARVO_KERNEL_NS
