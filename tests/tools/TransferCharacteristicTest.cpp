// The shared transfer characteristic and the table documents derived from it.

#include "tools/resgen/JsonWriter.h"
#include "tools/resgen/StaticMeasurement.h"
#include "tools/resgen/TransferCharacteristic.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace ch = tarvo::characteristic;
using nlohmann::json;

// Checks three things: the analytic transfer curve of each stage, the JSON resources that hold
// tables and filter settings, and the writer for such JSON. The first group probes the curve
// directly, either at chosen points or through the harmonics it adds to a sine. The resource tests
// load documents from the source tree and compare them with fresh measurements, the analytic curve
// or fixed design values. Large curve documents are shared between tests through a cache, so no
// test may depend on running first. The writer test makes a round trip in memory and touches no
// file.
const ch::Stage allStages[] = { ch::Stage::tube, ch::Stage::transformerA, ch::Stage::transformerB };

// A file that cannot be opened gives a null document, which callers catch with an is_object
// assertion before they read members. Malformed JSON throws from the parser instead.
json loadResource (const std::string& name)
{
    std::ifstream in (std::string (TARVO_SOURCE_DIR) + "/resources/" + name);
    if (! in)
        return json();
    return json::parse (in);
}

// The curve documents are large; parse each once.
const json& curveDocument (const std::string& name)
{
    // References into a std::map survive later insertions, so a caller can keep its document while
    // others are loaded. A null result from a missing file is cached too, and is not tried again.
    static std::map<std::string, json> cache;
    auto it = cache.find (name);
    if (it == cache.end())
        it = cache.emplace (name, loadResource (name)).first;
    return it->second;
}

// Amplitude of harmonic m (relative to the fundamental) for a sine of amplitude a.
double harmonic (ch::Stage stage, double knob, double a, int m)
{
    // Correlates the output with sine and cosine over exactly one period, so a constant offset and
    // the other low harmonics cancel. Using both parts makes the result independent of phase. The
    // sums are left unscaled because the common factor n/2 drops out of the final ratio. Keep m
    // far below n/2 = 512, since harmonic 1024 - m lands on the same samples as m.
    constexpr int n = 1024;
    double c[2] = { 0, 0 }, s[2] = { 0, 0 };
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * M_PI * i / n;
        const double y = ch::evaluate (stage, a * std::sin (phase), knob);
        c[0] += y * std::cos (phase);
        s[0] += y * std::sin (phase);
        c[1] += y * std::cos (m * phase);
        s[1] += y * std::sin (m * phase);
    }
    return std::hypot (c[1], s[1]) / std::hypot (c[0], s[0]);
}
} // namespace

TEST (TransferCharacteristic, SilentAtZeroAndUnityGainAtMinus18dB)
{
    for (auto stage : allStages)
        for (double knob = 0.0; knob <= 1.0; knob += 0.05)
        {
            EXPECT_EQ (ch::evaluate (stage, 0.0, knob), 0.0);
            // The average of both polarities is what must equal the unity level. An asymmetric
            // curve may therefore sit a little high on one side and equally low on the other.
            const double mean = 0.5 * (std::abs (ch::evaluate (stage, ch::unityLevel, knob))
                                       + std::abs (ch::evaluate (stage, -ch::unityLevel, knob)));
            EXPECT_NEAR (mean, ch::unityLevel, 1e-12) << "knob " << knob;
        }
}

TEST (TransferCharacteristic, MonotonicSmoothAndBounded)
{
    for (auto stage : allStages)
        for (double knob : { 0.0, 0.3, 0.5, 0.8, 1.0 })
        {
            double previous = ch::evaluate (stage, -100.0, knob);
            // Sweeps to 100 times full scale, or +40 dB, to catch overflow and folding back deep
            // in saturation. The comparison is not strict, so a flat, fully saturated stretch
            // passes.
            for (double x = -100.0; x <= 100.0; x += 0.01)
            {
                const double y = ch::evaluate (stage, x, knob);
                ASSERT_TRUE (std::isfinite (y));
                ASSERT_GE (y, previous) << "x " << x << " knob " << knob;
                ASSERT_LE (std::abs (y), 4.0);
                previous = y;
            }
            // Full-scale peaks stay at a sensible level.
            EXPECT_GT (std::abs (ch::evaluate (stage, 1.0, knob)), 0.15);
            EXPECT_LT (std::abs (ch::evaluate (stage, -1.0, knob)), 1.1);
        }
}

TEST (TransferCharacteristic, TubeIsAsymmetricWithEvenHarmonicsRisingWithDrive)
{
    // Starting from zero also demands that the lowest knob setting already produces some second
    // harmonic.
    double previous = 0.0;
    for (double knob : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        const double second = harmonic (ch::Stage::tube, knob, 0.5, 2);
        EXPECT_GT (second, previous) << "knob " << knob;
        previous = second;
    }
    // At mid drive the negative peak must exceed the positive one by more than 0.1.
    EXPECT_GT (std::abs (ch::evaluate (ch::Stage::tube, -1.0, 0.5)) - ch::evaluate (ch::Stage::tube, 1.0, 0.5), 0.1);
}

TEST (TransferCharacteristic, TransformerPatternsAreOddAndDifferent)
{
    for (auto stage : { ch::Stage::transformerA, ch::Stage::transformerB })
    {
        double previous = 0.0;
        for (double knob : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        {
            // Exact equality holds only if the curve treats the sign symmetrically in its
            // arithmetic, not just approximately. Odd symmetry is also what removes the second
            // harmonic, and the 1e-9 limit below leaves room for rounding in the sine and the
            // sums.
            for (double x : { 0.1, 0.5, 1.0 })
                EXPECT_EQ (ch::evaluate (stage, -x, knob), -ch::evaluate (stage, x, knob));
            EXPECT_LT (harmonic (stage, knob, 0.7, 2), 1e-9);
            const double third = harmonic (stage, knob, 0.7, 3);
            EXPECT_GT (third, previous) << "knob " << knob;
            previous = third;
        }
    }
    // Pattern B stays linear longer (less third harmonic at moderate levels) and bends
    // with a harder knee (more fifth relative to the third).
    const double a = ch::evaluate (ch::Stage::transformerA, 0.9, 0.5);
    const double b = ch::evaluate (ch::Stage::transformerB, 0.9, 0.5);
    EXPECT_GT (b - a, 0.03);
    const double thirdA = harmonic (ch::Stage::transformerA, 0.5, 0.5, 3);
    const double thirdB = harmonic (ch::Stage::transformerB, 0.5, 0.5, 3);
    EXPECT_LT (thirdB, 0.5 * thirdA);
    // Dividing each fifth harmonic by its own third compares the shape of the knee, apart from B
    // having less distortion overall.
    EXPECT_GT (harmonic (ch::Stage::transformerB, 0.5, 0.5, 5) / thirdB, 2.0 * harmonic (ch::Stage::transformerA, 0.5, 0.5, 5) / thirdA);
}

TEST (TransferCharacteristic, ResidualTargetRebuildsTheOutput)
{
    for (auto stage : allStages)
    {
        const double n = ch::normFactor (stage);
        // The residual is the output minus the input, with both input and result divided by the
        // norm factor. Multiplying by n and adding x back must therefore give the plain output.
        for (double x : { -1.0, -0.3, 0.2, 0.9 })
            EXPECT_NEAR (ch::residualTarget (stage, x / n, 0.6) * n + x, ch::evaluate (stage, x, 0.6), 1e-12);
    }
}

TEST (StaticCurveFiles, CurvesAreMeasuredFromTheReferenceAtTheirGains)
{
    // The curve count is fixed per file, so adding or removing a gain step means changing it here
    // as well.
    struct Case
    {
        const char* file;
        ch::Stage stage;
        size_t curves;
    };
    for (const Case& c : { Case { "static_curves_tube_R.json", ch::Stage::tube, 9 },
                           Case { "static_curves_trans_A.json", ch::Stage::transformerA, 10 },
                           Case { "static_curves_trans_B.json", ch::Stage::transformerB, 10 } })
    {
        SCOPED_TRACE (c.file);
        const json& doc = curveDocument (c.file);
        ASSERT_TRUE (doc.is_object());
        EXPECT_EQ (doc.at ("table_size").get<int>(), 4096);
        EXPECT_EQ (doc.at ("norm_factor").get<float>(), ch::normFactor (c.stage));
        const auto& curves = doc.at ("curves");
        ASSERT_EQ (curves.size(), c.curves);
        // Starts below zero so that a first curve at knob 0 passes the strict increase, which also
        // rules out duplicate gains.
        float lastGainNorm = -1.0f;
        for (const auto& curve : curves)
        {
            const auto gainNorm = curve.at ("gain_norm").get<float>();
            EXPECT_GT (gainNorm, lastGainNorm);
            lastGainNorm = gainNorm;
            EXPECT_FLOAT_EQ (gainNorm, static_cast<float> (ch::gainDbToKnob (c.stage, curve.at ("gain_db").get<double>())));
            const auto y = curve.at ("curve").get<std::vector<float>>();
            const auto f1 = curve.at ("curve_f1").get<std::vector<double>>();
            ASSERT_EQ (y.size(), 4096u);
            ASSERT_EQ (f1.size(), 4096u);
            EXPECT_EQ (f1[0], 0.0);
            // Measured from the reference stage with a slow sine: the characteristic where
            // the tube's grid does not conduct, its clamped positive peaks where it does.
            const auto measured = tarvo::reference::measureStaticCurve (c.stage, static_cast<double> (gainNorm), 4096);
            double furthest = 0.0;
            // Samples every 37th entry, 111 points from index 0 to 4070, which keeps the number of
            // checks small while still covering nearly the whole range.
            for (size_t i = 0; i < y.size(); i += 37)
            {
                // Entry 0 stands for x = -1 and entry 4095 for x = +1, so there are 4095
                // intervals, not 4096. Entry 37, for example, is at -1 + 74/4095, about -0.982.
                const double x = -1.0 + 2.0 * static_cast<double> (i) / 4095.0;
                EXPECT_NEAR (y[i], measured[i], 1e-6);
                // This compares the measurement, not the stored table, with the analytic curve;
                // the table was tied to the measurement just above.
                furthest = std::max (furthest, std::abs (measured[i] - ch::evaluate (c.stage, x, gainNorm)));
            }
            EXPECT_LT (furthest, c.stage == ch::Stage::tube ? 0.05 : 1e-4);
            // Trapezoid integral over u = (x + 1) / 2.
            double integral = 0.0;
            // The step is 1/4095 because u runs from 0 to 1; integrating over x would give twice
            // the value. The cast makes the sum double, which the 1e-12 tolerance needs.
            for (size_t i = 1; i < y.size(); ++i)
                integral += (static_cast<double> (y[i - 1]) + y[i]) * 0.5 / 4095.0;
            EXPECT_NEAR (f1.back(), integral, 1e-12);
        }
    }
}

TEST (StaticCurveFiles, MakeUpGainsComeOutNearUnity)
{
    // The plug-in scales the "Standard" path by 0.25178 / (|c(+0.12589)| + |c(-0.12589)|)
    // per curve; with curves that are already unity at -18 dBFS it must be ~1, so that
    // the curves and the networks (which the tube stage does not scale) agree in level.
    for (const char* file : { "static_curves_tube_R.json", "static_curves_trans_A.json", "static_curves_trans_B.json" })
    {
        const json& doc = curveDocument (file);
        ASSERT_TRUE (doc.is_object()) << file;
        for (const auto& curve : doc.at ("curves"))
        {
            const auto y = curve.at ("curve").get<std::vector<float>>();
            // Linear interpolation between table entries. For x = 0.12589 the position is about
            // 2305.26, so the result lies 26 % of the way from entry 2305 to 2306. It reads entry
            // i + 1, so x must stay below 1.
            const auto at = [&] (double x) {
                const double pos = (0.5 * x + 0.5) * 4095.0;
                const auto i = static_cast<size_t> (pos);
                return y[i] + (pos - static_cast<double> (i)) * (y[i + 1] - y[i]);
            };
            const double gain = 0.25178 / (std::abs (at (0.12589)) + std::abs (at (-0.12589)));
            EXPECT_NEAR (gain, 1.0, 1e-3) << file;
        }
    }
}

TEST (TableFiles, ExpansionCurveIsQuietForSmallSignals)
{
    const json doc = loadResource ("expansion_diff_hardware.json");
    ASSERT_TRUE (doc.is_object());
    EXPECT_EQ (doc.at ("table_size").get<int>(), 2048);
    EXPECT_EQ (doc.at ("norm_factor_R").get<float>(), 0.7251815795898438f);
    const auto curve = doc.at ("diff_curve").get<std::vector<float>>();
    ASSERT_EQ (curve.size(), 2048u);
    float smallest = curve[0];
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const double z = -1.0 + 2.0 * static_cast<double> (i) / 2047.0;
        smallest = std::min (smallest, curve[i]);
        EXPECT_LE (std::abs (curve[i]), 0.1);
        // Covers entries 922 to 1125, the middle tenth of the table.
        if (std::abs (z) < 0.1)
        {
            EXPECT_LT (std::abs (curve[i]), 1e-4) << "z " << z;
        }
        if (i >= 2)
        {
            // The second difference is zero on a straight line, so this limits how much the slope
            // may change per entry. It needs two earlier entries, hence the start at index 2.
            EXPECT_LT (std::abs (curve[i] - 2 * curve[i - 1] + curve[i - 2]), 1e-6) << "not smooth at " << i;
        }
    }
    // The minimum was seeded with the first entry, so equality means no later entry lies below the
    // left end.
    EXPECT_EQ (smallest, curve[0]);
    EXPECT_GT (curve.back(), 0.0f);
}

TEST (TableFiles, FilterCoefficientsHoldTheDesignValues)
{
    std::ifstream in (std::string (TARVO_SOURCE_DIR) + "/resources/filter_coefficients.json");
    // The ordered variant keeps the keys in file order. The default json type sorts them, and the
    // comparison of names below would then fail.
    const auto doc = nlohmann::ordered_json::parse (in);
    std::vector<std::string> names;
    for (const auto& item : doc.items())
    {
        names.push_back (item.key());
        EXPECT_TRUE (item.value().at ("type") == "LPF" || item.value().at ("type") == "HPF");
        EXPECT_TRUE (item.value().at ("fc").is_number());
        EXPECT_TRUE (item.value().at ("Q").is_number());
    }
    EXPECT_EQ (names, (std::vector<std::string> { "tube_lpf_L", "tube_hpf_L", "tube_lpf_R", "tube_hpf_R", "tube_lpf",
                                                  "tube_hpf", "xfmr_hpf_A", "xfmr_hpf_B", "xfmr_hpf" }));
    EXPECT_EQ (doc.at ("tube_lpf").at ("Q").get<double>(), 1.1986276677578838);
    EXPECT_EQ (doc.at ("xfmr_hpf").at ("fc").get<double>(), 5.0);
    EXPECT_EQ (doc.at ("xfmr_hpf").at ("Q").get<double>(), 1.2549249999999987);
    EXPECT_EQ (doc.at ("tube_hpf").at ("fc").get<double>(), 5.46875);
    EXPECT_EQ (doc.at ("tube_hpf").at ("Q").get<double>(), 1.222336718749999);
}

TEST (JsonWriter, NumbersReadBackExactly)
{
    // Includes the edges of the formats: signed zero, values near the largest float and double,
    // the smallest normal float and the smallest subnormals.
    std::vector<float> floats = { 0.0f, -0.0f, 1.0f, -3.0f, 0.1f, 1e-30f, 3.4e38f, 1.17549435e-38f, 1.4e-45f, 0.7943282127380371f };
    std::vector<double> doubles = { 1.0, 0.1, 1.2549249999999987, 5e-324, 1.7976931348623157e308, -2.5 };
    uint32_t bits = 0x3f800001u;
    for (int i = 0; i < 200; ++i)
    {
        // A fixed seed and wrapping unsigned arithmetic give the same bit patterns on every run,
        // spread over many exponents. Infinities and NaNs are dropped because JSON has no number
        // for them.
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        if (std::isfinite (f))
            floats.push_back (f);
    }
    tarvo::resgen::JsonWriter w;
    w.beginObject();
    w.member ("f", floats);
    w.member ("d", doubles);
    w.endObject();
    const json doc = json::parse (w.text());
    // Values are parsed as double and then narrowed, so the written digits must lead back to the
    // same float through both roundings.
    const auto f = doc.at ("f").get<std::vector<double>>();
    ASSERT_EQ (f.size(), floats.size());
    for (size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ (static_cast<float> (f[i]), floats[i]) << i;
    EXPECT_EQ (doc.at ("d").get<std::vector<double>>(), doubles);
    // Whole numbers stay real numbers.
    EXPECT_TRUE (doc.at ("f")[2].is_number_float());

    // A separate writer, with an array open to receive the value, shows that NaN is refused with
    // an exception instead of producing invalid JSON.
    tarvo::resgen::JsonWriter bad;
    bad.beginArray();
    EXPECT_THROW (bad.value (std::numeric_limits<float>::quiet_NaN()), std::runtime_error);
}
