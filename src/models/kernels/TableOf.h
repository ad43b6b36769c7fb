#pragma once

// The table of one instruction-set level, from its FiLM and LSTM kernel choices (include from
// a kernel unit only, after the kernels).

#include "KernelTable.h"

#ifndef TARVO_KERNEL_NS
#error "define TARVO_KERNEL_NS before including a kernel header"
#endif

namespace tarvo::kernels::TARVO_KERNEL_NS
{
namespace
{
/** Film<Ch>::forward runs a block of Ch channels, Lstm<H, channels>::step one LSTM step. */
template <template <int> class Film, template <int, int> class Lstm>
constexpr KernelTable tableOf (CpuLevel level)
{
    return { level,
             &Film<8>::forward,
             &Film<16>::forward,
             &Film<24>::forward,
             { &Lstm<32, 1>::step, &Lstm<32, 2>::step },
             { &Lstm<64, 1>::step, &Lstm<64, 2>::step },
             { &Lstm<96, 1>::step, &Lstm<96, 2>::step } };
}
} // namespace
} // namespace tarvo::kernels::TARVO_KERNEL_NS
