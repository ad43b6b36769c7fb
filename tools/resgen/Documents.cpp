/*
 * Builds the table documents as JSON text. Each document function fills a JsonWriter of its own
 * and returns the text with a closing newline, so the functions can run in any order. The static
 * curves are measured and the expansion curve is computed, while the filter and clipper values are
 * literals.
 */
#include "Documents.h"

#include "JsonWriter.h"
#include "StaticMeasurement.h"

namespace tarvo::resgen
{
using characteristic::Stage;

namespace
{
    constexpr int curveTableSize = 4096;
    constexpr int expansionTableSize = 2048;
} // namespace

// Each gain becomes one entry in the curves array. The tube steps are 6 dB, narrowing to 4 dB on
// both sides of 0.
std::vector<double> curveGainsDb (Stage stage)
{
    if (stage == Stage::tube)
        return { -22, -16, -10, -4, 0, 4, 10, 16, 22 };
    return { -24, -18, -12, -6, 0, 4, 10, 16, 20, 24 };
}

std::string staticCurvesDocument (Stage stage)
{
    JsonWriter w;
    w.beginObject();
    w.member ("table_size", curveTableSize);
    w.member ("norm_factor", static_cast<double> (characteristic::normFactor (stage)));
    w.member ("amp_min", -1.0);
    w.member ("amp_max", 1.0);
    w.member ("gain_min_db", characteristic::gainMinDb (stage));
    w.member ("gain_max_db", characteristic::gainMaxDb (stage));
    w.key ("curves");
    w.beginArray();
    // One step of a table position that runs from 0 to 1 over the whole table, here 1/4095. An
    // integral over an amplitude from -1 to 1 would be twice as large.
    const double h = 1.0 / (curveTableSize - 1);
    for (double gainDb : curveGainsDb (stage))
    {
        // The plug-in blends at a single-precision knob; measure the curve exactly there,
        // from the reference stage, as one measures hardware with a slow sine.
        const auto gainNorm = static_cast<float> (characteristic::gainDbToKnob (stage, gainDb));
        const auto measured = reference::measureStaticCurve (stage, static_cast<double> (gainNorm), curveTableSize);
        std::vector<float> curve (curveTableSize);
        for (int i = 0; i < curveTableSize; ++i)
            curve[static_cast<size_t> (i)] = static_cast<float> (measured[static_cast<size_t> (i)]);
        // Running trapezoid integral, starting at 0. It sums the curve after rounding to float, so
        // it belongs to the stored values and not to the finer measurement. A constant curve of
        // 0.5 would end at 0.5.
        std::vector<double> f1 (curveTableSize, 0.0);
        for (size_t i = 1; i < f1.size(); ++i)
            f1[i] = f1[i - 1] + (static_cast<double> (curve[i - 1]) + static_cast<double> (curve[i])) * 0.5 * h;

        w.beginObject();
        w.member ("gain_db", gainDb);
        w.member ("gain_norm", gainNorm);
        w.member ("curve", curve);
        w.member ("curve_f1", f1);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.text() + "\n";
}

std::string expansionDocument()
{
    std::vector<float> curve (expansionTableSize);
    for (int i = 0; i < expansionTableSize; ++i)
    {
        // Both ends are hit exactly: i = 0 gives -1 and i = 2047 gives 1. The even size leaves no
        // sample at 0; the two nearest are -1/2047 and 1/2047.
        const double z = -1.0 + 2.0 * i / (expansionTableSize - 1);
        curve[static_cast<size_t> (i)] = static_cast<float> (characteristic::expansionDifference (z));
    }
    JsonWriter w;
    w.beginObject();
    w.member ("table_size", expansionTableSize);
    w.member ("amp_min", -1.0);
    w.member ("amp_max", 1.0);
    // The float literals are widened to double, so the writer gets the single-precision values, as
    // with the norm_factor of the static curves.
    w.member ("norm_factor_R", static_cast<double> (0.7251815795898438f));
    w.member ("norm_factor_L", static_cast<double> (0.8236680030822754f));
    w.member ("diff_curve", curve);
    w.endObject();
    return w.text() + "\n";
}

std::string filterCoefficientsDocument()
{
    // An entry without a suffix is the mean of its two variants, in fc and q alike: 21600 and
    // 22400 give 22000. Nothing computes this, so a change to a variant has to be carried over by
    // hand.
    struct Entry
    {
        const char* name;
        const char* type;
        double fc;
        double q;
    };
    // The per-channel and per-pattern entries are the measured spread around the
    // entries that the plug-in uses ("tube_lpf", "tube_hpf", "xfmr_hpf").
    const Entry entries[] = {
        { "tube_lpf_L", "LPF", 21600.0, 1.1903812561035156 },
        { "tube_hpf_L", "HPF", 5.3125, 1.2143554687499991 },
        { "tube_lpf_R", "LPF", 22400.0, 1.206874079412252 },
        { "tube_hpf_R", "HPF", 5.625, 1.2303179687499989 },
        { "tube_lpf", "LPF", 22000.0, 1.1986276677578838 },
        { "tube_hpf", "HPF", 5.46875, 1.222336718749999 },
        { "xfmr_hpf_A", "HPF", 4.84375, 1.2471249999999988 },
        { "xfmr_hpf_B", "HPF", 5.15625, 1.2627249999999986 },
        { "xfmr_hpf", "HPF", 5.0, 1.2549249999999987 },
    };
    JsonWriter w;
    w.beginObject();
    for (const auto& e : entries)
    {
        w.key (e.name);
        w.beginObject();
        w.member ("type", e.type);
        w.member ("fc", e.fc);
        w.member ("Q", e.q);
        w.endObject();
    }
    w.endObject();
    return w.text() + "\n";
}

// The values are literals, not read from the clipper's code, so a change of range there has to be
// repeated here.
std::string clipperParamsDocument()
{
    JsonWriter w;
    w.beginObject();
    w.member ("curve", "linear to knee, tanh into ceiling");
    w.member ("drive_db_min", 0.0);
    w.member ("drive_db_max", 24.0);
    w.member ("character_min", 0.0);
    w.member ("character_max", 10.0);
    w.member ("knee_min", 0.5);
    w.member ("knee_max", 0.98);
    w.member ("ceiling_db_min", -12.0);
    w.member ("ceiling_db_max", 0.0);
    w.member ("adaa_order", 1);
    w.member ("fir_taps_2x", 64);
    w.member ("fir_taps_4x", 32);
    w.endObject();
    return w.text() + "\n";
}
} // namespace tarvo::resgen
