/*
 * Builds the sample grids for fitting and reporting and formats the error figures. Each training
 * row pairs a stage input, divided by norm, with a knob value, the output the network must give
 * there and a weight. The report levels are stage inputs not yet divided by norm.
 */
#include "FitData.h"

#include <cmath>
#include <cstdio>

namespace tarvo::resgen
{
// levelPoints, and knobPoints when there is a knob input, must be at least 2 because the spacing
// divides by count - 1. The defaults give 75 levels times 17 knobs, 1275 rows.
FitGrid makeTrainingGrid (const FitTarget& target, int levelPoints, int knobPoints)
{
    std::vector<double> levels;
    for (int i = 0; i < levelPoints; ++i)
        levels.push_back (-1.25 + 2.5 * i / (levelPoints - 1));
    for (double q : { 0.002, 0.005, 0.01, 0.02, 0.035 })
    {
        levels.push_back (q);
        levels.push_back (-q);
    }

    std::vector<double> knobs;
    if (target.knobInput)
        for (int i = 0; i < knobPoints; ++i)
            knobs.push_back (static_cast<double> (i) / (knobPoints - 1));
    else
        knobs.push_back (target.fixedKnob);

    const auto n = static_cast<Eigen::Index> (levels.size() * knobs.size());
    FitGrid grid;
    grid.u.resize (n);
    grid.knob.resize (n);
    grid.target.resize (n);
    grid.weight.resize (n);
    Eigen::Index row = 0;
    double weightSum = 0.0;
    for (double k : knobs)
        for (double x : levels)
        {
            const double u = x / target.norm;
            grid.u[row] = u;
            grid.knob[row] = target.knobInput ? k : 0.0;
            grid.target[row] = target.networkTarget (u, k);
            // Quiet rows count more: the weight is 400 at x = 0 and about 0.91 at x = 1. The 0.05
            // keeps it finite at zero.
            const double w = 1.0 / ((std::abs (x) + 0.05) * (std::abs (x) + 0.05));
            grid.weight[row] = w;
            weightSum += w;
            ++row;
        }
    // With a sum of 1 the weighted error is a mean, whatever the number of rows.
    grid.weight /= weightSum;
    return grid;
}

std::vector<double> reportLevels()
{
    std::vector<double> levels;
    for (int i = 0; i <= 100; ++i)
        levels.push_back (-1.0 + i / 50.0);
    return levels;
}

std::vector<double> reportKnobs (bool knobInput)
{
    std::vector<double> knobs;
    if (! knobInput)
        return { 0.5 };
    for (int i = 0; i <= 20; ++i)
        knobs.push_back (i / 20.0);
    return knobs;
}

std::string formatError (const std::string& name, const FitError& e)
{
    char buf[256];
    std::snprintf (buf, sizeof (buf), "%-32s rms %.3e  peak %.3e  idle %.3e  esr %.3e", name.c_str(), e.rms, e.peak, e.idlePeak, e.esr);
    return buf;
}
} // namespace tarvo::resgen
