#pragma once

// Seeded random numbers whose sequence is fixed by this code alone (the standard
// library's distributions may differ between library versions).

#include <cstdint>

namespace tarvo::resgen
{
class Random
{
public:
    explicit Random (uint64_t seed) : state (seed) {}

    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double uniform() { return static_cast<double> (next() >> 11) * (1.0 / 9007199254740992.0); }

    double uniform (double lo, double hi) { return lo + (hi - lo) * uniform(); }

    // Random sign times a magnitude in [lo, hi).
    double signedMagnitude (double lo, double hi) { return (next() & 1u ? 1.0 : -1.0) * uniform (lo, hi); }

private:
    uint64_t state;
};
} // namespace tarvo::resgen
