#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Measured waveshaper curves of one stage and their blend at the current drive.
//
// Point k of an N-point table stands for the input x = -1 + 2k/(N-1). Curves of
// a set are ordered by ascending gainNorm (the drive normalised to 0..1).

struct StaticCurve
{
    float gainDb = 0.0f;
    float gainNorm = 0.5f;
    std::vector<float> curve;
    std::vector<double> curveF1; // running integral as shipped; empty when absent
};

struct StaticCurveSet
{
    std::vector<StaticCurve> curves;
    int tableSize = 0;
    float normFactor = 1.0f;
    bool valid = false;
    bool hasF1 = false; // every curve carries an integral: anti-aliasing is on
};

// One curve blended from a set at one gain, with its limited Hermite tangents
// per segment and, when the set has integrals, the exact integral of the
// interpolated curve over u = (x+1)/2 at every point.
struct BlendedCurve
{
    std::vector<float> y;
    std::vector<double> F1;
    std::vector<float> m0; // start tangent of segment i, per index step
    std::vector<float> m1; // end tangent of segment i, per index step
    int size = 0;
    bool valid = false;
};

namespace curves
{
// Which two curves of a set bracket a gain, the fraction between them, and
// whether the interpolation across the gain is cubic (needs a neighbour on
// each side) or linear.
struct GainBracket
{
    int lo = 0;
    int hi = 0;
    float t = 0.0f;
    bool cubic = false;
};

GainBracket findGainBracket (const StaticCurveSet& set, float gainNorm) noexcept;

struct Tangents
{
    float m0 = 0.0f;
    float m1 = 0.0f;
};

// Tangents of the segment a -> b (neighbours p before a, q after b), central
// differences limited so that the cubic cannot overshoot wildly.
Tangents limitedTangents (float p, float a, float b, float q) noexcept;

inline float hermite (float a, float m0, float b, float m1, float t) noexcept
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    return h00 * a + h10 * m0 + h01 * b + h11 * m1;
}

// Evaluates a blended curve (valid, size >= 2) at a table position; positions
// outside [0, N-1] (and NaN) hold the end values.
inline float evaluateAtPosition (const BlendedCurve& b, float pos) noexcept
{
    const int last = b.size - 1;
    if (! (pos > 0.0f))
        pos = 0.0f;
    else if (pos > static_cast<float> (last))
        pos = static_cast<float> (last);
    const int i = std::min (last - 1, static_cast<int> (pos));
    const float t = pos - static_cast<float> (i);
    const auto k = static_cast<std::size_t> (i);
    return hermite (b.y[k], b.m0[k], b.y[k + 1], b.m1[k], t);
}
} // namespace curves

// Two-dimensional lookup of a set at input x and normalised gain g (used only
// for the make-up gains; the audio path uses a blended curve). An empty set
// returns x unchanged.
float curveSetLookup (const StaticCurveSet& set, float x, float g) noexcept;

// One make-up gain per curve giving unity mean gain at -18 dBFS (1.0 where
// the curve is silent there). Empty when the set is not valid.
void computeTubeGainComp (const StaticCurveSet& set, std::vector<float>& out);

// Blends the set at gain g into b. Allocates only when the table size changes.
// An invalid set (or one with fewer than two points) leaves b invalid.
void blendCurveSet (const StaticCurveSet& set, float g, BlendedCurve& b);

// Direct evaluation; the caller checks b.valid && b.size >= 2.
inline float blendedLookup (const BlendedCurve& b, float x) noexcept
{
    return curves::evaluateAtPosition (b, (0.5f * x + 0.5f) * static_cast<float> (b.size - 1));
}

// Antiderivative of the blended curve over u = (x+1)/2, 0 at x = -1. Beyond
// the table it continues linearly with the held end value as slope, so that
// it stays the integral of what blendedLookup returns for every x.
// 0.0 when b is not valid, has fewer than 2 points or has no integral table.
double blendedLookupF1 (const BlendedCurve& b, float x) noexcept;

// First-order antiderivative anti-aliasing: the mean of the curve over
// [xPrev, x]; the direct value at the midpoint when the two nearly coincide.
// Passes x through when b is not usable; evaluates directly without an
// integral table.
float blendedADAA (const BlendedCurve& b, float x, float xPrev) noexcept;
