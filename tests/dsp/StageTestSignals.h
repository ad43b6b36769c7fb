#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace tarvo::test
{
constexpr double twoPi = 6.283185307179586;

inline std::vector<double> sine (double amplitude, double hz, double fs, int n, double phase = 0.0)
{
    std::vector<double> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * std::sin (twoPi * hz * i / fs + phase);
    return v;
}

/** Amplitude of the component at hz over samples [start, start + count) (single-bin DFT,
    exact for whole periods). */
template <typename Container>
double toneAmplitude (const Container& x, double hz, double fs, size_t start, size_t count)
{
    std::complex<double> acc { 0.0, 0.0 };
    for (size_t i = 0; i < count; ++i)
        acc += (double) x[start + i] * std::polar (1.0, -twoPi * hz * (double) i / fs);
    return 2.0 * std::abs (acc) / (double) count;
}

inline double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace tarvo::test
