/*
 * Evaluates a family of tabulated curves, one table per gain, at any input and gain.
 * curveSetLookup interpolates along the table and then across gains for a single value.
 * blendCurveSet does the gain step once for a whole table and keeps tangents and a running
 * integral, which blendedLookupF1 and blendedADAA read afterwards. Both routes use the same
 * bracket search and tangent limiter. Inputs from -1 to 1 span the table, and the curves must be
 * in ascending order of gain.
 */
#include "StaticCurves.h"

#include <cstddef>
#include <limits>

namespace curves
{

// Picks the two curves around g and the fraction between them. With gains 0, 0.25, 0.5 and 1 and g
// = 0.4, lo is 1, hi is 2 and t is 0.15 / 0.25 = 0.6; both outer neighbours exist, so cubic is
// true.
GainBracket findGainBracket (const StaticCurveSet& set, float g) noexcept
{
    GainBracket r;
    const int n = static_cast<int> (set.curves.size());
    if (n <= 1)
        return r;

    for (int i = 0; i < n - 1; ++i)
    {
        if (set.curves[(size_t) i + 1].gainNorm >= g)
        {
            r.lo = i;
            r.hi = i + 1;
            const float span = set.curves[(size_t) r.hi].gainNorm - set.curves[(size_t) r.lo].gainNorm;
            // Two curves with practically the same gain would divide by almost zero; the lower one
            // is used instead.
            r.t = span > 1e-6f ? (g - set.curves[(size_t) r.lo].gainNorm) / span : 0.0f;
            break;
        }
    }

    // Above the family: the last curve.
    if (set.curves[(size_t) n - 1].gainNorm < g)
    {
        r.lo = r.hi = n - 1;
        r.t = 0.0f;
    }

    // Callers read curves lo - 1 and hi + 1 without a check when cubic is set, so this condition
    // is their bounds check.
    r.cubic = n >= 4 && r.lo >= 1 && r.hi <= n - 2;
    return r;
}

// Tangents at a and b from four evenly spaced values, limited against the slope d. For 0, 0, 1, 10
// the raw tangents are 0.5 and 5; their squares sum to 25.25, above 9, so both are scaled by 3 /
// 5.025 to about 0.30 and 2.99.
Tangents limitedTangents (float p, float a, float b, float q) noexcept
{
    const float d = b - a;
    if (d == 0.0f)
        return {};

    Tangents r { (b - p) * 0.5f, (q - a) * 0.5f };
    const float alpha = r.m0 / d;
    const float beta = r.m1 / d;
    const float sumSq = alpha * alpha + beta * beta;
    if (sumSq > 9.0f)
    {
        const float s = 3.0f / std::sqrt (sumSq);
        r.m0 = alpha * d * s;
        r.m1 = beta * d * s;
    }
    else
    {
        if (alpha < 0.0f)
            r.m0 = 0.0f;
        if (beta < 0.0f)
            r.m1 = 0.0f;
    }
    return r;
}

} // namespace curves

namespace
{
// A set whose curves all hold at least tableSize points (a shorter curve
// would be read past its end).
bool curvesCoverTable (const StaticCurveSet& set, int n) noexcept
{
    for (const auto& c : set.curves)
        if (static_cast<int> (c.curve.size()) < n)
            return false;
    return true;
}

// Limited Hermite value of table c at segment i, fraction t.
float tableValue (const std::vector<float>& c, int n, int i, float t) noexcept
{
    // Neighbours are clamped to the table. At the last point a and b are the same value, so the
    // result is the end value.
    const auto at = [&c] (int k) { return c[(size_t) k]; };
    const float a = at (i);
    const float b = at (std::min (n - 1, i + 1));
    const auto m = curves::limitedTangents (at (std::max (i - 1, 0)), a, b, at (std::min (n - 1, i + 2)));
    return curves::hermite (a, m.m0, b, m.m1, t);
}
} // namespace

float curveSetLookup (const StaticCurveSet& set, float x, float g) noexcept
{
    const int n = set.tableSize;
    if (set.curves.empty() || n < 1 || ! curvesCoverTable (set, n))
        return x;

    // With 5 points, x = 0.25 gives position 0.625 * 4 = 2.5, hence segment 2 and fraction 0.5.
    float pos = (0.5f * x + 0.5f) * static_cast<float> (n - 1);
    // Written as a negated comparison so that NaN also becomes 0 before the cast to int.
    if (! (pos > 0.0f))
        pos = 0.0f;
    else if (pos > static_cast<float> (n - 1))
        pos = static_cast<float> (n - 1);
    const int i = static_cast<int> (pos);
    const float t = pos - static_cast<float> (i);

    const auto br = curves::findGainBracket (set, g);
    const auto valueOf = [&] (int curve) { return tableValue (set.curves[(size_t) curve].curve, n, i, t); };
    const float vLo = valueOf (br.lo);
    const float vHi = valueOf (br.hi);
    if (! br.cubic)
        return vLo + br.t * (vHi - vLo);

    const float vLm1 = valueOf (br.lo - 1);
    const float vHp1 = valueOf (br.hi + 1);
    const auto m = curves::limitedTangents (vLm1, vLo, vHi, vHp1);
    return curves::hermite (vLo, m.m0, vHi, m.m1, br.t);
}

// Writes one factor per curve, in curve order: the test level divided by the curve's mean output
// magnitude at plus and minus that level. Outputs of 0.2 and 0.15 give 0.25178 / 0.35, about 0.72.
// A nearly silent curve gets 1 instead of a huge factor.
void computeTubeGainComp (const StaticCurveSet& set, std::vector<float>& out)
{
    out.clear();
    if (! set.valid)
        return;

    constexpr float level = 0.12589f;      // -18 dBFS
    constexpr float twiceLevel = 0.25178f;
    constexpr float inverseTwice = 3.9717214f;

    for (const auto& c : set.curves)
    {
        const float s = std::abs (curveSetLookup (set, level, c.gainNorm))
                      + std::abs (curveSetLookup (set, -level, c.gainNorm));
        out.push_back (s * inverseTwice > 1e-6f ? twiceLevel / s : 1.0f);
    }
}

void blendCurveSet (const StaticCurveSet& set, float g, BlendedCurve& b)
{
    const int n = set.tableSize;
    if (! set.valid || set.curves.empty() || n < 2 || ! curvesCoverTable (set, n))
    {
        b.valid = false;
        return;
    }

    // Resized only when the table size changes, so blending again at the same size reuses the
    // memory.
    if (b.size != n || static_cast<int> (b.y.size()) != n)
    {
        b.y.resize ((size_t) n);
        b.size = n;
    }

    const auto br = curves::findGainBracket (set, g);
    const auto& lo = set.curves[(size_t) br.lo].curve;
    const auto& hi = set.curves[(size_t) br.hi].curve;
    if (br.cubic)
    {
        const auto& below = set.curves[(size_t) br.lo - 1].curve;
        const auto& above = set.curves[(size_t) br.hi + 1].curve;
        for (size_t k = 0; k < (size_t) n; ++k)
        {
            const auto m = curves::limitedTangents (below[k], lo[k], hi[k], above[k]);
            b.y[k] = curves::hermite (lo[k], m.m0, hi[k], m.m1, br.t);
        }
    }
    else
    {
        for (size_t k = 0; k < (size_t) n; ++k)
            b.y[k] = lo[k] + br.t * (hi[k] - lo[k]);
    }

    b.m0.resize ((size_t) n - 1);
    b.m1.resize ((size_t) n - 1);
    for (int i = 0; i < n - 1; ++i)
    {
        const auto m = curves::limitedTangents (b.y[(size_t) std::max (i - 1, 0)], b.y[(size_t) i],
                                                b.y[(size_t) i + 1], b.y[(size_t) std::min (n - 1, i + 2)]);
        b.m0[(size_t) i] = m.m0;
        b.m1[(size_t) i] = m.m1;
    }

    if (! set.hasF1)
    {
        b.F1.clear(); // keeps capacity: a later set with integrals reuses it
        b.valid = true;
        return;
    }

    b.F1.resize ((size_t) n);
    b.F1[0] = 0.0;
    // The integral runs over u = 0.5x + 0.5, from 0 to 1, so one segment is 1 / (n - 1) wide. Each
    // step adds the exact area of the cubic: the trapezoid plus the tangent term.
    const double h = 1.0 / (n - 1);
    for (size_t i = 1; i < (size_t) n; ++i)
        b.F1[i] = b.F1[i - 1] + ((double) b.y[i - 1] + (double) b.y[i]) * h * 0.5
                + ((double) b.m0[i - 1] - (double) b.m1[i - 1]) * h / 12.0;

    b.valid = true;
}

double blendedLookupF1 (const BlendedCurve& b, float x) noexcept
{
    const int n = b.size;
    if (! b.valid || n < 2 || b.F1.size() < (size_t) n)
        return 0.0;

    const double u = 0.5 * (double) x + 0.5;
    const double pos = u * (n - 1);
    // NaN passes both range checks below and must not reach the cast to int.
    if (std::isnan (pos))
        return std::numeric_limits<double>::quiet_NaN();

    // Outside the table the curve holds its end values, so the integral
    // continues as a straight line with that slope.
    if (pos <= 0.0)
        return (double) b.y[0] * u;
    if (pos >= (double) (n - 1))
        return b.F1[(size_t) n - 1] + (double) b.y[(size_t) n - 1] * (u - 1.0);

    const int i = std::min (n - 2, static_cast<int> (pos));
    const double t = pos - i;
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
    const auto k = (size_t) i;
    // Integral of the cubic from the segment's start to t. At t = 1 the weights are 1/2, 1/2, 1/12
    // and -1/12, the same as in blendCurveSet, so the value does not jump between segments.
    return b.F1[k] + (1.0 / (n - 1)) * ((t - t3 + 0.5 * t4) * b.y[k]
                                       + (t3 - 0.5 * t4) * b.y[k + 1]
                                       + (0.5 * t2 - 2.0 * t3 / 3.0 + 0.25 * t4) * b.m0[k]
                                       + (0.25 * t4 - t3 / 3.0) * b.m1[k]);
}

float blendedADAA (const BlendedCurve& b, float x, float xPrev) noexcept
{
    if (! b.valid || b.size < 2)
        return x;
    if (b.F1.size() < (size_t) b.size)
        return blendedLookup (b, x);

    const double d = (double) x - (double) xPrev;
    // For nearly equal inputs the quotient below tends to 0 / 0, so the curve is read at their
    // midpoint.
    if (std::abs (d) < 1e-10)
        return curves::evaluateAtPosition (b, ((x + xPrev) * 0.25f + 0.5f) * static_cast<float> (b.size - 1));

    // The mean of the curve between the two inputs. The 2 converts from u to x: a constant 0.8
    // between 0.1 and 0.5 gives 2 * 0.16 / 0.4 = 0.8.
    return static_cast<float> (2.0 * (blendedLookupF1 (b, x) - blendedLookupF1 (b, xPrev)) / d);
}
