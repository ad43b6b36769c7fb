/*
 * Settles which kernel level the process runs. detectCpuFeatures collects what the CPU offers and
 * which registers the system saves, chooseCpuLevel reduces that and an optional override to one
 * level, and activeCpuLevel keeps the answer in a static, so a later change to the environment
 * variable has no effect.
 */
#include "CpuLevel.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tarvo
{
namespace
{
#if defined(__x86_64__) || defined(__i386__)
// Call only after CPUID reports OSXSAVE: without it xgetbv raises an illegal-instruction fault.
// ECX = 0 selects XCR0, returned in EDX:EAX.
std::uint64_t readXcr0() noexcept
{
    std::uint32_t eax = 0, edx = 0;
    __asm__ volatile ("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<std::uint64_t> (edx) << 32) | eax;
}
#endif

char lower (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}

/** Compares text (blanks around it ignored, any case) with a lower-case name. */
bool namesLevel (const char* text, const char* name) noexcept
{
    while (*text == ' ' || *text == '\t')
        ++text;
    while (*name != '\0')
    {
        // A text that ends early fails here too, since its terminator differs from the name's
        // character, so the loop never reads past it.
        if (lower (*text) != *name)
            return false;
        ++text;
        ++name;
    }
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    // Leftover characters reject the match: " AVX2 " names avx2, "avx2x" does not.
    return *text == '\0';
}
} // namespace

CpuFeatures detectCpuFeatures() noexcept
{
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Without leaf 1 everything stays false, which leads to sse2.
    if (__get_cpuid (1, &a, &b, &c, &d) == 0)
        return f;
    f.fma = (c & bit_FMA) != 0;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;
    if (osxsave && avx)
    {
        const auto xcr0 = readXcr0();
        f.osSavesYmm = (xcr0 & 0x6) == 0x6;
        // 0xe6 is bits 1, 2, 5, 6 and 7 (2 + 4 + 32 + 64 + 128). All must be set, so this implies
        // osSavesYmm.
        f.osSavesZmm = (xcr0 & 0xe6) == 0xe6;
    }
    // A leaf above the CPU's maximum can return unrelated data, so the maximum is checked first.
    if (__get_cpuid_max (0, nullptr) >= 7)
    {
        __cpuid_count (7, 0, a, b, c, d);
        f.avx2 = (b & bit_AVX2) != 0;
        f.avx512f = (b & bit_AVX512F) != 0;
        f.avx512dq = (b & bit_AVX512DQ) != 0;
        f.avx512bw = (b & bit_AVX512BW) != 0;
        f.avx512vl = (b & bit_AVX512VL) != 0;
    }
#endif
    return f;
}

bool cpuLevelSupported (const CpuFeatures& f, CpuLevel level) noexcept
{
    const bool avx2 = f.avx2 && f.fma && f.osSavesYmm;
    switch (level)
    {
        case CpuLevel::sse2:   return true;
        case CpuLevel::avx2:   return avx2;
        case CpuLevel::avx512: return avx2 && f.osSavesZmm && f.avx512f && f.avx512dq && f.avx512bw && f.avx512vl;
    }
    return false;
}

CpuLevel chooseCpuLevel (const CpuFeatures& f, const char* overrideText) noexcept
{
    CpuLevel best = CpuLevel::sse2;
    // Goes from low to high, so the last supported level wins.
    for (auto level : { CpuLevel::avx2, CpuLevel::avx512 })
        if (cpuLevelSupported (f, level))
            best = level;

    // With best at avx2, "sse2" gives sse2 and "avx512" stays at avx2. An empty text matches no
    // name and falls through to best.
    if (overrideText != nullptr)
        for (auto level : { CpuLevel::sse2, CpuLevel::avx2, CpuLevel::avx512 })
            if (namesLevel (overrideText, cpuLevelName (level)))
                return static_cast<int> (level) < static_cast<int> (best) ? level : best;
    return best;
}

CpuLevel activeCpuLevel() noexcept
{
    static const CpuLevel level = chooseCpuLevel (detectCpuFeatures(), std::getenv ("TARVO_CPU_LEVEL"));
    return level;
}

const char* cpuLevelName (CpuLevel level) noexcept
{
    switch (level)
    {
        case CpuLevel::sse2:   return "sse2";
        case CpuLevel::avx2:   return "avx2";
        case CpuLevel::avx512: return "avx512";
    }
    return "sse2";
}
} // namespace tarvo
