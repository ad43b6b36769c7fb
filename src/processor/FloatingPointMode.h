#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
 #include <xmmintrin.h>
 #define TARVO_FP_X86 1
#elif defined(__aarch64__)
 #define TARVO_FP_ARM64 1
#endif

namespace tarvo
{
/** Reads and writes the floating-point control register that decides whether
    denormals are flushed to zero (MXCSR on x86-64, FPCR on 64-bit ARM). */
struct FloatingPointMode
{
#if TARVO_FP_X86
    static constexpr std::uint64_t flushBits = (1u << 15) | (1u << 6); // FTZ and DAZ
    static std::uint64_t read() noexcept { return _mm_getcsr(); }
    static void write (std::uint64_t v) noexcept { _mm_setcsr (static_cast<unsigned int> (v)); }
#elif TARVO_FP_ARM64
    static constexpr std::uint64_t flushBits = (1ull << 24); // FZ
    static std::uint64_t read() noexcept { std::uint64_t v; asm volatile ("mrs %0, fpcr" : "=r"(v)); return v; }
    static void write (std::uint64_t v) noexcept { asm volatile ("msr fpcr, %0" : : "r"(v)); }
#else
    static constexpr std::uint64_t flushBits = 0;
    static std::uint64_t read() noexcept { return 0; }
    static void write (std::uint64_t) noexcept {}
#endif

    static bool flushesToZero() noexcept { return (read() & flushBits) != 0; }
};

/** Sets or clears flush-to-zero for one scope and puts back the exact register value it
    found when the scope ends, also when an exception leaves it. */
class ScopedFlushToZero
{
public:
    explicit ScopedFlushToZero (bool enable) noexcept
        : saved (FloatingPointMode::read())
    {
        FloatingPointMode::write (enable ? (saved | FloatingPointMode::flushBits)
                                         : (saved & ~FloatingPointMode::flushBits));
    }

    ~ScopedFlushToZero() { FloatingPointMode::write (saved); }

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
    std::uint64_t saved;
};
} // namespace tarvo
