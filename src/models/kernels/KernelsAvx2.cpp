// The model kernels for AVX2 with fused multiply-add. Built with -mavx2 -mfma (CMake sets
// the flags for this file only); see KernelTable.h for why this unit shares no inline code
// with the others.
#define TARVO_KERNEL_NS avx2
#include "FilmKernel.h"
#include "LstmKernel.h"
#include "TableOf.h"

#if defined(__AVX2__) && defined(__FMA__)
namespace tarvo::kernels::avx2
{
namespace
{
// 4 channels x 3 vectors (24 frames): 12 accumulators, 3 inputs and a broadcast weight
// in the 16 registers.
template <int Ch>
using Film = FilmKernel<V8, Ch, 4, 3, 24>;

// A whole 32-float column of one block per pass: 4 accumulators per channel. Each weight
// vector is loaded once for both channels (5-8 % faster at 96 units than two folded loads).
template <int H, int NCh>
using Lstm = LstmKernel<V8, V8, H, NCh, (NCh == 1 ? 2 : 1), 4, true>;

constexpr KernelTable table = tableOf<Film, Lstm> (CpuLevel::avx2);
} // namespace
} // namespace tarvo::kernels::avx2

const tarvo::kernels::KernelTable* tarvo::kernels::avx2Table() noexcept
{
    return &avx2::table;
}
#else
const tarvo::kernels::KernelTable* tarvo::kernels::avx2Table() noexcept
{
    return nullptr;
}
#endif
