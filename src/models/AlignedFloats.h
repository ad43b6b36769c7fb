#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tarvo
{
/** A zero-filled float array on a 64-byte boundary (one cache line), so that the kernels'
    weight and state rows start on a line. Copies are deep; sizing, copy construction and
    assigning a different size allocate, nothing else does. */
class AlignedFloats
{
public:
    AlignedFloats() = default;
    explicit AlignedFloats (std::size_t initialCount) { assignZeros (initialCount); }
    AlignedFloats (const AlignedFloats& other) : AlignedFloats (other.count)
    {
        std::copy_n (other.values, count, values);
    }
    AlignedFloats (AlignedFloats&& other) noexcept { swap (other); }
    /** Copies into the storage it has when the sizes agree, so assigning a model of the
        same shape allocates nothing. */
    AlignedFloats& operator= (const AlignedFloats& other)
    {
        if (this == &other)
            return *this;
        if (count == other.count)
        {
            std::copy_n (other.values, count, values);
            return *this;
        }
        AlignedFloats copy (other);
        swap (copy);
        return *this;
    }
    AlignedFloats& operator= (AlignedFloats&& other) noexcept
    {
        swap (other);
        return *this;
    }
    ~AlignedFloats() { std::free (values); }

    /** count zeros; the old contents are gone. Throws std::bad_alloc. */
    void assignZeros (std::size_t newCount)
    {
        float* fresh = nullptr;
        if (newCount > 0)
        {
            const std::size_t bytes = (newCount * sizeof (float) + 63) / 64 * 64;
            fresh = static_cast<float*> (std::aligned_alloc (64, bytes));
            if (fresh == nullptr)
                throw std::bad_alloc();
            std::fill_n (fresh, newCount, 0.0f);
        }
        std::free (values);
        values = fresh;
        count = newCount;
    }

    void swap (AlignedFloats& other) noexcept
    {
        std::swap (values, other.values);
        std::swap (count, other.count);
    }

    float* data() noexcept { return values; }
    const float* data() const noexcept { return values; }
    std::size_t size() const noexcept { return count; }
    float& operator[] (std::size_t i) noexcept { return values[i]; }
    float operator[] (std::size_t i) const noexcept { return values[i]; }

private:
    float* values = nullptr;
    std::size_t count = 0;
};
} // namespace tarvo
