#pragma once

// Clock, limits and diagnostic helpers shared by the GPU engine's units.

#include "diagnostics/DiagLogger.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace tarvo::gpuengine
{
using Clock = std::chrono::steady_clock;

inline double secondsSince (Clock::time_point t0) noexcept
{
    return std::chrono::duration<double> (Clock::now() - t0).count();
}

inline bool loggerEnabled() noexcept
{
    return DiagLogger::get().enabled.load (std::memory_order_relaxed);
}

inline void pushRecord (DiagLogger::Kind kind, double seconds, int frames) noexcept
{
    DiagLogger::get().push (kind, (float) (seconds * 1000.0), (float) frames);
}

inline void addSeconds (std::atomic<double>& sum, double dt) noexcept
{
    if (! (dt >= 0.0) || ! std::isfinite (dt))
        return;
    double old = sum.load (std::memory_order_relaxed);
    while (! sum.compare_exchange_weak (old, old + dt, std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
}

// Wrap-safe "a has reached b" for the 32-bit run counters.
inline bool reached (std::uint32_t a, std::uint32_t b) noexcept
{
    return (std::int32_t) (a - b) >= 0;
}

constexpr double drainLimitSeconds = 5.0;   // drains
// A synchronous run may be the first of its shape, which the driver may compile on the
// spot (seconds on a loaded machine); only the warm-up and tests make such runs.
constexpr double syncRunLimitSeconds = 20.0;
constexpr double offlineWaitSeconds = 2.0;  // late wait when the host renders offline
constexpr double defaultWaitSeconds = 0.002;
} // namespace tarvo::gpuengine
