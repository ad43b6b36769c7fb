// The model kernels at baseline x86-64 (SSE2), or in plain C++ on other architectures.
// Built with the project's default flags; see KernelTable.h for why this unit shares no
// inline code with the others.
#define TARVO_KERNEL_NS sse2
#include "FilmKernel.h"
#include "LstmKernel.h"
#include "TableOf.h"

namespace tarvo::kernels::sse2
{
namespace
{
// 4 channels x 2 vectors of frames: 8 accumulators, their inputs and a product fit the
// 16 registers without spilling (no fused multiply-add, so each product needs one).
template <int Ch>
using Film = FilmKernel<V4, Ch, 4, 2, 48>;

// 8 accumulators: half a column (two gates) of one block per pass for both channels, or
// of two blocks for one channel.
template <int H, int NCh>
using Lstm = LstmKernel<V4, V4, H, NCh, (NCh == 1 ? 2 : 1), 4>;

constexpr KernelTable table = tableOf<Film, Lstm> (CpuLevel::sse2);
} // namespace
} // namespace tarvo::kernels::sse2

const tarvo::kernels::KernelTable* tarvo::kernels::sse2Table() noexcept
{
    return &sse2::table;
}
