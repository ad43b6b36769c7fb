#pragma once

#include <atomic>

namespace tarvo
{
/** A value one thread writes (the audio thread, prepare) while another only shows it (the
    window): no ordering is needed, only that a read never sees a torn or half-written value.
    Reads and writes look like those of the plain value, so the code that uses it stays as it
    was; each is one relaxed atomic operation. */
template <typename T>
class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic (T initial = T()) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic&) = delete;

    RelaxedAtomic& operator= (T v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        return *this;
    }
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept { return *this = other.get(); }

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    operator T() const noexcept { return get(); }

private:
    std::atomic<T> value;
};
} // namespace tarvo
