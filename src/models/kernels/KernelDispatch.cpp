// Chooses each level's kernel table; the only code here runs at baseline.
#include "KernelTable.h"

namespace tarvo::kernels
{
const KernelTable* tableFor (CpuLevel level) noexcept
{
    static const CpuFeatures features = detectCpuFeatures();
    if (! cpuLevelSupported (features, level))
        return nullptr;
    switch (level)
    {
        case CpuLevel::sse2:   return sse2Table();
        case CpuLevel::avx2:   return avx2Table();
        case CpuLevel::avx512: return avx512Table();
    }
    return nullptr;
}

const KernelTable& activeTable() noexcept
{
    static const KernelTable* const table = []
    {
        // A level this build has no unit for falls back to the next lower one.
        for (int level = static_cast<int> (activeCpuLevel()); level > 0; --level)
            if (const auto* t = tableFor (static_cast<CpuLevel> (level)))
                return t;
        return sse2Table();
    }();
    return *table;
}
} // namespace tarvo::kernels
