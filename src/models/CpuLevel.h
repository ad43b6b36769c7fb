#pragma once

// The instruction set the model kernels run with, chosen once per process from what the
// CPU and the operating system support. The kernels exist for each level in their own
// units (src/models/kernels); everything else is built for baseline x86-64, so the plug-in
// loads on any x86-64 machine.

namespace tarvo
{
enum class CpuLevel : int
{
    sse2 = 0,   // baseline x86-64 (any other architecture: the portable build)
    avx2 = 1,   // AVX2 with fused multiply-add
    avx512 = 2  // AVX-512 F, DQ, BW and VL
};

constexpr int cpuLevelCount = 3;

/** What the kernels need to know about the CPU. The register states count only when the
    operating system saves them (XCR0), which CPUID alone does not say. */
struct CpuFeatures
{
    bool avx2 = false, fma = false;
    bool avx512f = false, avx512dq = false, avx512bw = false, avx512vl = false;
    bool osSavesYmm = false;  // XCR0 bits 1-2
    bool osSavesZmm = false;  // XCR0 bits 1-2 and 5-7
};

/** This machine's features (CPUID and XGETBV); all false off x86. */
CpuFeatures detectCpuFeatures() noexcept;

/** The highest level the features allow, or a lower one asked for by overrideText
    ("sse2", "avx2" or "avx512", any case; surrounding blanks ignored). An override can only
    lower the level: asking for more than the CPU has, or for an unknown name, gives the
    highest supported level. nullptr or an empty text means no override. */
CpuLevel chooseCpuLevel (const CpuFeatures& features, const char* overrideText) noexcept;

/** Whether the features allow a level at all (sse2 always). */
bool cpuLevelSupported (const CpuFeatures& features, CpuLevel level) noexcept;

/** The level chosen at first use from this machine and the environment variable
    TARVO_CPU_LEVEL; the same for the rest of the process. */
CpuLevel activeCpuLevel() noexcept;

/** "sse2", "avx2" or "avx512". */
const char* cpuLevelName (CpuLevel level) noexcept;
} // namespace tarvo
