#pragma once

// Measures a stage's static curve from the reference model the way one measures
// hardware: a sine of full table amplitude through the stage, the output read against
// the input on the rising and on the falling half of one settled period, the two halves
// averaged (which cancels the lag of any memory to first order).
//
// The tube is measured with a very slow sine (0.1 Hz), slow enough that its coupling
// capacitor recovers between the peaks and follows the input on the way down; the
// transformer with a mid-band sine (1 kHz), because a slow sine would measure its
// low-frequency core saturation instead of the pattern's curve.

#include "ReferenceStage.h"

#include <cmath>
#include <vector>

namespace tarvo::reference
{
struct MeasurementSignal
{
    double frequency;   // Hz
    double sampleRate;  // Hz, a whole number of samples per period
    int settlePeriods;  // periods before the measured one
    int fadePeriods;    // raised-cosine fade-in of the amplitude over the first periods
};

inline MeasurementSignal measurementSignal (Stage stage)
{
    if (stage == Stage::tube)
        return { 0.1, 48000.0, 1, 0 };
    return { 1000.0, 192000.0, 500, 100 };
}

// The stage's curve at the knob, at the table's points x = -1 + 2i/(points - 1).
inline std::vector<double> measureStaticCurve (Stage stage, double knob, int points,
                                               const MeasurementSignal& signal)
{
    const auto period = static_cast<long> (std::lround (signal.sampleRate / signal.frequency));
    const long start = signal.settlePeriods * period;
    const double w = 2.0 * M_PI / static_cast<double> (period); // radians per sample

    // Output of the measured period with two samples of margin on either side.
    ReferenceStage ref (stage, signal.sampleRate);
    std::vector<double> y (static_cast<size_t> (period + 5));
    const long fadeEnd = signal.fadePeriods * period;
    for (long n = 0; n < start + period + 3; ++n)
    {
        double a = 1.0;
        if (n < fadeEnd)
            a = 0.5 - 0.5 * std::cos (M_PI * static_cast<double> (n) / static_cast<double> (fadeEnd));
        const double phase = w * static_cast<double> (n % period);
        const double out = ref.process (a * std::sin (phase), knob);
        if (n >= start - 2)
            y[static_cast<size_t> (n - (start - 2))] = out;
    }

    // Four-point Lagrange interpolation at a fractional sample position of the period.
    const auto at = [&] (double position) {
        const double s = position + 2.0;
        const auto i = static_cast<long> (std::floor (s));
        const double f = s - static_cast<double> (i);
        const double* p = y.data() + (i - 1);
        return p[0] * (-f * (f - 1.0) * (f - 2.0) / 6.0) + p[1] * ((f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0)
             + p[2] * (-(f + 1.0) * f * (f - 2.0) / 2.0) + p[3] * ((f + 1.0) * f * (f - 1.0) / 6.0);
    };

    std::vector<double> curve (static_cast<size_t> (points));
    for (int i = 0; i < points; ++i)
    {
        const double x = std::clamp (-1.0 + 2.0 * i / (points - 1), -1.0, 1.0);
        double rising = std::asin (x);
        if (rising < 0.0)
            rising += 2.0 * M_PI;
        const double falling = M_PI - std::asin (x);
        curve[static_cast<size_t> (i)] = 0.5 * (at (rising / w) + at (falling / w));
    }
    return curve;
}

inline std::vector<double> measureStaticCurve (Stage stage, double knob, int points)
{
    return measureStaticCurve (stage, knob, points, measurementSignal (stage));
}
} // namespace tarvo::reference
