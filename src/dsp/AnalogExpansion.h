#pragma once

#include <algorithm>

/** The analog expansion: a level-dependent difference curve between the two channels of
    the hardware, measured over the normalised input range [-1, 1]. Quiet signals stay
    matched, loud ones diverge; the knob scales the whole difference. */
namespace tarvo::expansion
{
/** Linear lookup of the difference at z (normalised input). 0 when the table is not
    usable (fewer than two points or not loaded); inputs beyond [-1, 1] hold the ends. */
inline float difference (const float* curve, int tableSize, bool valid, float z) noexcept
{
    if (! valid || curve == nullptr || tableSize < 2)
        return 0.0f;
    const float last = static_cast<float> (tableSize - 1);
    float u = 0.5f * z + 0.5f;
    u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; // NaN goes to the first point
    const float p = u * last;
    const int j = std::min (static_cast<int> (p), tableSize - 2);
    const float f = p - static_cast<float> (j);
    return curve[j] + f * (curve[j + 1] - curve[j]);
}

/** Whether channel c receives the expansion term: the left channel in L/R mode, the side
    signal in M/S mode, and only while the smoothed amount is above 0.001. */
inline bool appliesTo (int channel, bool midSide, float amount) noexcept
{
    return amount > 0.001f && channel == (midSide ? 1 : 0);
}

template <typename T>
inline void encodeMidSide (T& l, T& r) noexcept
{
    const T m = (l + r) * T (0.5);
    const T s = (l - r) * T (0.5);
    l = m;
    r = s;
}

template <typename T>
inline void decodeMidSide (T& m, T& s) noexcept
{
    const T l = m + s;
    const T r = m - s;
    m = l;
    s = r;
}
} // namespace tarvo::expansion
