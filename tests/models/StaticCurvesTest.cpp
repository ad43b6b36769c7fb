/*
 * Checks waveshaping curves that are tabulated over inputs from -1 to 1, one table per gain. A set
 * is blended at one gain into a BlendedCurve, which is then evaluated directly or through its
 * antiderivative for anti-aliasing; a set can also be looked up without blending. The helpers
 * build sets from formulas, and numericMean integrates the direct evaluation to give a reference
 * for the antiderivative path. The later tests cover the choice of gain interval, the tangent
 * limiter and the gain compensation for each curve.
 */
#include "../../src/models/StaticCurves.h"
#include "../support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{

// Samples f at n evenly spaced points with both ends included: n = 5 gives -1, -0.5, 0, 0.5 and 1.
// With n = 1 the position is 0/0, so f must then ignore its argument. A gainNorm of 0 to 1
// corresponds to -22 to 22 dB.
StaticCurve makeCurve (int n, float gainNorm, const std::function<double (double)>& f, bool withF1 = true)
{
    StaticCurve c;
    c.gainNorm = gainNorm;
    c.gainDb = gainNorm * 44.0f - 22.0f;
    for (int k = 0; k < n; ++k)
        c.curve.push_back ((float) f (-1.0 + 2.0 * k / (n - 1)));
    if (withF1)
        c.curveF1.assign ((size_t) n, 0.0); // only its presence matters
    return c;
}

// Needs at least one curve, since the table size is taken from the first. The set is marked valid
// without comparing the other sizes, which lets a test build a set that blending must reject.
StaticCurveSet makeSet (std::vector<StaticCurve> curves)
{
    StaticCurveSet s;
    s.tableSize = (int) curves.front().curve.size();
    s.hasF1 = true;
    // A single curve without an integral table clears the flag for the whole set.
    for (const auto& c : curves)
        s.hasF1 = s.hasF1 && ! c.curveF1.empty();
    // The move comes last because the size and the loop above still read the curves.
    s.curves = std::move (curves);
    s.valid = true;
    return s;
}

// With a single curve the gain has no influence, so any blend gives back the straight line.
StaticCurveSet identitySet (int n) { return makeSet ({ makeCurve (n, 0.0f, [] (double x) { return x; }) }); }

// A family of soft clippers and asymmetric shapes, one per gain.
StaticCurveSet saturationFamily (int n, int count)
{
    std::vector<StaticCurve> curves;
    for (int j = 0; j < count; ++j)
    {
        // The drives run 0.5, 2, 3.5 and so on, while the gains are spread evenly over 0 to 1:
        // five curves lie at 0, 0.25, 0.5, 0.75 and 1. The squared term makes the two ends differ
        // in size.
        const double drive = 0.5 + 1.5 * j;
        curves.push_back (makeCurve (n, count == 1 ? 0.0f : (float) j / (float) (count - 1),
                                     [drive] (double x) { return std::tanh (drive * x) + 0.1 * x * x; }));
    }
    return makeSet (std::move (curves));
}

// The size check is fatal to this helper, so the loop cannot index past the shorter table.
void expectTablesNear (const std::vector<float>& got, const std::vector<float>& expected)
{
    ASSERT_EQ (got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR (got[k], expected[k], 1e-6f) << "point " << k;
}

// Mean of the direct evaluation over [a, b] by composite Simpson; the direct
// evaluation holds the end values beyond the table, which is what the
// anti-aliased value must average.
double numericMean (const BlendedCurve& b, double a, double c)
{
    // Simpson's rule needs an even number of steps; the inner points take weights 4 and 2 in turn.
    const int steps = 20000;
    const double h = (c - a) / steps;
    double s = blendedLookup (b, (float) a) + blendedLookup (b, (float) c);
    for (int i = 1; i < steps; ++i)
        s += (i % 2 ? 4.0 : 2.0) * blendedLookup (b, (float) (a + i * h));
    // The limits may come in either order: with c below a both h and the divisor are negative and
    // the signs cancel. Equal limits would give 0/0, so callers avoid them.
    return s * h / 3.0 / (c - a);
}

TEST (BlendedCurve, IdentityCurveLooksUpItselfAndAveragesInside)
{
    const int n = 65;
    BlendedCurve b;
    blendCurveSet (identitySet (n), 0.3f, b);
    ASSERT_TRUE (b.valid);
    ASSERT_EQ (b.size, n);
    for (float x : { -0.9f, -0.31f, 0.0f, 0.123f, 0.77f, 0.96f })
    {
        EXPECT_NEAR (blendedLookup (b, x), x, 1e-6f) << x;
        // The mean of a straight line over a step is its midpoint: from 0.5 to -0.9 it is -0.2.
        for (float xp : { -0.9f, 0.2f, 0.5f, 0.95f })
            EXPECT_NEAR (blendedADAA (b, x, xp), 0.5f * (x + xp), 2e-6f) << x << " " << xp;
    }
    // ends hold: beyond the table the output is the end value
    EXPECT_FLOAT_EQ (blendedLookup (b, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (blendedLookup (b, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ (blendedLookup (b, -1.0f), -1.0f);
    EXPECT_FLOAT_EQ (blendedLookup (b, -7.0f), -1.0f);
    EXPECT_DOUBLE_EQ (blendedLookupF1 (b, 1.0f), b.F1.back());
    // The antiderivative starts from zero at the bottom of the table, so the value at the top is
    // the integral over the whole range.
    EXPECT_DOUBLE_EQ (blendedLookupF1 (b, -1.0f), 0.0);
}

TEST (BlendedCurve, AntiderivativeIsTheExactIntegralOfTheDirectEvaluation)
{
    BlendedCurve b;
    blendCurveSet (saturationFamily (33, 5), 0.55f, b);
    ASSERT_TRUE (b.valid);
    // The first point, -1, is an empty interval. Its expected value is set to 0 directly, as
    // numericMean would divide by zero there.
    for (float x : { -1.0f, -0.83f, -0.2f, 0.0f, 0.41f, 0.97f, 1.0f })
    {
        // F1 integrates over u = (x+1)/2, i.e. half the integral over x
        const double expected = x > -1.0f ? 0.5 * (x + 1.0) * numericMean (b, -1.0, x) : 0.0;
        EXPECT_NEAR (blendedLookupF1 (b, x), expected, 1e-7) << x;
    }
}

// The anti-aliased value is the mean of the curve over [xPrev, x], wherever
// the two inputs lie: inside the table, across an end, or both beyond the
// same end. (Clamping the antiderivative's position made the last case 0/0
// and the output fall to about zero above the table's range.)
TEST (BlendedCurve, AntiAliasedValueIsTheMeanOverTheStepEvenBeyondTheTable)
{
    BlendedCurve b;
    blendCurveSet (saturationFamily (33, 5), 0.8f, b);
    ASSERT_TRUE (b.valid);
    const float top = b.y.back(), bottom = b.y.front();
    // Makes sure the end value is well away from zero, so an output that collapsed towards zero
    // above the table could not pass the checks below.
    ASSERT_GT (std::abs (top), 0.5f);

    struct Case { float x, xPrev; };
    const Case cases[] = {
        { 0.3f, -0.2f }, { -0.95f, 0.95f }, { 0.99f, 0.98f },      // inside
        { 1.5f, 0.5f }, { 0.2f, 2.0f }, { -1.3f, -0.6f },          // across an end
        { -2.0f, 2.0f },                                           // across both
        { 1.5f, 1.2f }, { 1.2f, 4.0f }, { 1.0f, 1.0001f },         // beyond the top
        { -1.5f, -1.2f }, { -9.0f, -1.0f }, { -1.00001f, -1.3f },  // beyond the bottom
    };
    for (const auto& c : cases)
        EXPECT_NEAR (blendedADAA (b, c.x, c.xPrev), numericMean (b, c.xPrev, c.x), 2e-5) << c.x << " " << c.xPrev;

    // Both inputs lie beyond the same end, where the curve is constant, so the mean is the end
    // value itself.
    EXPECT_NEAR (blendedADAA (b, 1.5f, 1.2f), top, 1e-6f);
    EXPECT_NEAR (blendedADAA (b, 3.0f, 1.01f), top, 1e-6f);
    EXPECT_NEAR (blendedADAA (b, -1.5f, -1.2f), bottom, 1e-6f);
    // the midpoint rule for nearly equal inputs agrees with the quotient
    EXPECT_FLOAT_EQ (blendedADAA (b, 1.5f, 1.5f), top);
}

TEST (BlendedCurve, NearlyEqualInputsUseTheMidpoint)
{
    BlendedCurve b;
    blendCurveSet (saturationFamily (33, 3), 0.5f, b);
    const float x = 0.3f;
    EXPECT_EQ (blendedADAA (b, x, x), blendedLookup (b, x));
    // The next representable float differs from x by about 3e-8. A difference of antiderivatives
    // over so small a step would be mostly rounding error.
    const float xp = std::nextafter (x, 1.0f);
    EXPECT_NEAR (blendedADAA (b, x, xp), blendedLookup (b, 0.5f * (x + xp)), 1e-5f);
}

TEST (BlendedCurve, BlendAtACurvesGainReproducesItAndAboveTheFamilyGivesTheLast)
{
    // The counts cover a single curve, families with only linear gain intervals (2 and 3) and one
    // with cubic intervals inside (5).
    for (int count : { 1, 2, 3, 5 })
    {
        const auto set = saturationFamily (17, count);
        BlendedCurve b;
        for (int j = 0; j < count; ++j)
        {
            blendCurveSet (set, set.curves[(size_t) j].gainNorm, b);
            expectTablesNear (b.y, set.curves[(size_t) j].curve);
        }
        // The family's highest gain is at most 1, so 1.5 lies above it and the last curve is held
        // rather than extrapolated.
        blendCurveSet (set, 1.5f, b);
        expectTablesNear (b.y, set.curves.back().curve);
        // a direct lookup of the set agrees with the blend at any gain
        blendCurveSet (set, 0.37f, b);
        for (float x : { -0.9f, -0.5f, 0.0f, 0.33f, 0.71f })
            EXPECT_NEAR (curveSetLookup (set, x, 0.37f), blendedLookup (b, x), 2e-3f) << count << " " << x;
    }
}

TEST (BlendedCurve, TwoOrThreeCurvesBlendLinearlyAcrossTheGain)
{
    for (int count : { 2, 3 })
    {
        const auto set = saturationFamily (17, count);
        BlendedCurve b;
        const float g = 0.25f;
        blendCurveSet (set, g, b);
        // t is the position between curves 0 and 1. At g = 0.25 it is 0.25 for two curves, and 0.5
        // for three, whose gains lie 0.5 apart.
        const float t = g * (count - 1);
        for (size_t k = 0; k < 17; ++k)
            EXPECT_FLOAT_EQ (b.y[k], set.curves[0].curve[k] + t * (set.curves[1].curve[k] - set.curves[0].curve[k]));
    }
}

TEST (BlendedCurve, UnusableSetsPassTheInputThrough)
{
    StaticCurveSet empty;
    StaticCurveSet onePoint = makeSet ({ makeCurve (1, 0.0f, [] (double) { return 0.5; }) });
    StaticCurveSet shortCurve = saturationFamily (9, 3);
    // tableSize stays 9 and the set's flag stays true, so blending has to notice the short curve
    // from its length.
    shortCurve.curves[1].curve.resize (4); // fewer points than the table size
    for (const auto* set : { &empty, &onePoint, &shortCurve })
    {
        BlendedCurve b;
        blendCurveSet (*set, 0.5f, b);
        EXPECT_FALSE (b.valid);
        // An invalid curve returns the current input, 0.4, and not the mean of the two inputs,
        // 0.25.
        EXPECT_EQ (blendedADAA (b, 0.4f, 0.1f), 0.4f);
        EXPECT_EQ (blendedLookupF1 (b, 0.4f), 0.0);
    }
    // a blend that fails after a good one only clears the flag
    BlendedCurve b;
    blendCurveSet (saturationFamily (9, 2), 0.5f, b);
    ASSERT_TRUE (b.valid);
    blendCurveSet (empty, 0.5f, b);
    EXPECT_FALSE (b.valid);
    // The size of the earlier blend remains, so callers must test valid and not size.
    EXPECT_EQ (b.size, 9);
}

TEST (BlendedCurve, WithoutIntegralsTheAntiAliasedPathEvaluatesDirectly)
{
    auto set = saturationFamily (17, 3);
    set.curves[1].curveF1.clear();
    // makeSet worked out the flag before the integral was removed, so it has to be cleared by
    // hand.
    set.hasF1 = false;
    BlendedCurve b;
    blendCurveSet (set, 0.4f, b);
    ASSERT_TRUE (b.valid);
    EXPECT_TRUE (b.F1.empty());
    // Without an antiderivative the previous input plays no part; the result is the plain lookup
    // at 0.6.
    EXPECT_EQ (blendedADAA (b, 0.6f, -0.2f), blendedLookup (b, 0.6f));
}

TEST (BlendedCurve, ReblendingTheSameTableSizeDoesNotAllocate)
{
    const auto set = saturationFamily (257, 6);
    BlendedCurve b;
    // The first blend sizes the buffers and may allocate, so it runs before the trap is set.
    blendCurveSet (set, 0.1f, b);
    tarvo::test::AllocationTrap trap;
    float sink = 0.0f;
    for (float g : { 0.2f, 0.5f, 0.93f })
    {
        blendCurveSet (set, g, b);
        sink += blendedADAA (b, 0.3f, 0.1f) + blendedLookup (b, -0.4f);
    }
    trap.disarm();
    EXPECT_EQ (trap.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sink));

    blendCurveSet (saturationFamily (129, 6), 0.5f, b);
    EXPECT_EQ (b.size, 129);
    EXPECT_EQ (b.y.size(), 129u);
    // The tangents belong to the segments between points, so there is one fewer than there are
    // points.
    EXPECT_EQ (b.m0.size(), 128u);
    EXPECT_EQ (b.F1.size(), 129u);
}

TEST (BlendedCurve, NonFiniteInputsNeverIndexOutsideTheTable)
{
    BlendedCurve b;
    blendCurveSet (saturationFamily (17, 3), 0.5f, b);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The direct lookup turns a NaN input into a finite value, whereas the antiderivative below
    // passes the NaN on.
    EXPECT_TRUE (std::isfinite (blendedLookup (b, nan)));
    EXPECT_EQ (blendedLookup (b, inf), b.y.back());
    EXPECT_EQ (blendedLookup (b, -inf), b.y.front());
    EXPECT_TRUE (std::isnan (blendedLookupF1 (b, nan)));
    EXPECT_FALSE (std::isfinite (blendedADAA (b, nan, 0.2f)));
}

TEST (CurveSetLookup, HoldsEndsAndBracketsTheGain)
{
    const auto set = saturationFamily (33, 6);
    const auto& last = set.curves.back().curve;
    EXPECT_EQ (curveSetLookup (set, 1.0f, 1.0f), last.back());
    EXPECT_EQ (curveSetLookup (set, 1.5f, 1.0f), last.back());
    EXPECT_EQ (curveSetLookup (set, -1.0f, 1.0f), last.front());
    EXPECT_EQ (curveSetLookup (set, -4.0f, 1.0f), last.front());
    // at a curve's own gain (cubic and linear intervals alike) the lookup is that curve
    for (size_t j = 0; j < set.curves.size(); ++j)
        EXPECT_NEAR (curveSetLookup (set, 0.5f, set.curves[j].gainNorm), set.curves[j].curve[24], 1e-6f) << j;
    // above the family: the last curve
    EXPECT_EQ (curveSetLookup (set, 0.5f, 7.0f), last[24]);
    // An empty set returns the input unchanged.
    EXPECT_EQ (curveSetLookup (StaticCurveSet {}, 0.42f, 0.5f), 0.42f);
}

TEST (CurveSetLookup, GainBracketChoosesLinearAtTheEdgesAndCubicInside)
{
    const auto six = saturationFamily (9, 6);
    struct Case { float g; int lo, hi; bool cubic; };
    // The six gains lie 0.2 apart. 0.3 falls between curves 1 and 2, which have neighbours 0 and
    // 3, so it is cubic; 0.1 and 0.9 lack an outer neighbour and stay linear. Above the last gain
    // both indices are 5.
    const Case cases[] = {
        { 0.0f, 0, 1, false }, { 0.1f, 0, 1, false }, { 0.3f, 1, 2, true },
        { 0.7f, 3, 4, true }, { 0.9f, 4, 5, false }, { 1.0f, 4, 5, false }, { 1.2f, 5, 5, false },
    };
    for (const auto& c : cases)
    {
        const auto br = curves::findGainBracket (six, c.g);
        EXPECT_EQ (br.lo, c.lo) << c.g;
        EXPECT_EQ (br.hi, c.hi) << c.g;
        EXPECT_EQ (br.cubic, c.cubic) << c.g;
    }
    // With three curves neither interval has a neighbour on both sides, so cubic blending is not
    // possible.
    const auto three = saturationFamily (9, 3);
    EXPECT_FALSE (curves::findGainBracket (three, 0.5f).cubic);
}

TEST (CurveSetLookup, LimitedTangentsNeverOvershootAndKeepMonotoneSegments)
{
    struct Case { float p, a, b, q, m0, m1; };
    // p, a, b and q are successive values and the segment runs from a to b. In the last case the
    // central differences are 0.05 and 5 and the slope is 0.1, giving ratios 0.5 and 50. Their
    // length, about 50.0025, is scaled down to 3, which leaves 0.00299985 and 0.299985.
    const Case cases[] = {
        { 0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 1.0f },   // straight line: central differences
        { 5.0f, 5.0f, 5.0f, 0.0f, 0.0f, 0.0f },   // flat segment
        { 3.0f, 1.0f, 2.0f, 3.0f, 0.0f, 1.0f },   // opposite slope before: start tangent cut
        { 0.0f, 0.0f, 0.1f, 10.0f, 0.00299985f, 0.299985f }, // steep: ratios scaled back to radius 3
    };
    for (const auto& c : cases)
    {
        const auto m = curves::limitedTangents (c.p, c.a, c.b, c.q);
        EXPECT_NEAR (m.m0, c.m0, 1e-5f);
        EXPECT_NEAR (m.m1, c.m1, 1e-4f);
    }
}

TEST (TubeGainComp, GivesUnityMeanGainAtMinus18dBAndOneForSilentCurves)
{
    auto set = saturationFamily (65, 4);
    set.curves.push_back (makeCurve (65, 1.5f, [] (double) { return 0.0; }));
    // The old entry must be replaced, not kept: the result has one gain for each of the five
    // curves.
    std::vector<float> gains { 9.0f };
    computeTubeGainComp (set, gains);
    ASSERT_EQ (gains.size(), 5u);
    for (size_t j = 0; j < 4; ++j)
    {
        const float g = set.curves[j].gainNorm;
        const float s = std::abs (curveSetLookup (set, 0.12589f, g)) + std::abs (curveSetLookup (set, -0.12589f, g));
        // 0.12589 is -18 dB as an amplitude. The gain times the mean output size at plus and minus
        // that level must return the level; taking both signs allows for the curves' asymmetry.
        EXPECT_NEAR (gains[j] * s * 0.5f, 0.12589f, 1e-6f) << j;
    }
    // A silent curve has a mean output of zero, so no gain could restore the level and 1 is used
    // instead.
    EXPECT_EQ (gains[4], 1.0f);

    set.valid = false;
    computeTubeGainComp (set, gains);
    EXPECT_TRUE (gains.empty());
}

} // namespace
