// The model kernels for AVX-512 (F, DQ, BW, VL). Built with those flags (CMake sets them for
// this file only); see KernelTable.h for why this unit shares no inline code with the
// others.
#define TARVO_KERNEL_NS avx512

// GCC 12 reports the deliberately undefined pass-through operand of the AVX-512 intrinsics
// (_mm512_undefined_ps) as uninitialised.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "FilmKernel.h"
#include "LstmKernel.h"
#include "TableOf.h"

#if defined(__AVX512F__) && defined(__AVX2__) && defined(__FMA__)
namespace tarvo::kernels::avx512
{
namespace
{
// 8 channels x 2 vectors (32 frames): 16 of the 32 registers accumulate.
template <int Ch>
using Film = FilmKernel<V16, Ch, 8, 2, 12>;

// Two gates of a block per vector, four blocks per pass: 8 accumulators per channel.
template <int H, int NCh>
using Lstm = LstmKernel<V16, V16, H, NCh, 4, 2>;

constexpr KernelTable table = tableOf<Film, Lstm> (CpuLevel::avx512);
} // namespace
} // namespace tarvo::kernels::avx512

const tarvo::kernels::KernelTable* tarvo::kernels::avx512Table() noexcept
{
    return &avx512::table;
}
#else
const tarvo::kernels::KernelTable* tarvo::kernels::avx512Table() noexcept
{
    return nullptr;
}
#endif
