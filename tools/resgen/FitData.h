#pragma once

// Sample grids on which the networks are fitted to the transfer characteristic and on
// which their error is reported.

#include "TransferCharacteristic.h"

#include <Eigen/Dense>

#include <string>
#include <vector>

namespace tarvo::resgen
{
// What a network of one file has to reproduce.
struct FitTarget
{
    characteristic::Stage stage = characteristic::Stage::tube;
    bool residual = true;       // network output is added to the stage input
    bool knobInput = true;      // second input is the knob (false: one-input network)
    double fixedKnob = 0.5;     // knob used for the target when there is no knob input
    float norm = 1.0f;          // input division / output multiplication

    // Network output (normalised domain) that reproduces the characteristic at u, knob.
    double networkTarget (double u, double knob) const
    {
        const double k = knobInput ? knob : fixedKnob;
        const double x = static_cast<double> (norm) * u;
        const double y = characteristic::evaluate (stage, x, k) / norm;
        return residual ? y - u : y;
    }
};

// Samples (u, knob) with target and weight, as column vectors.
struct FitGrid
{
    Eigen::VectorXd u, knob, target, weight;
    Eigen::Index size() const { return u.size(); }
};

// Training grid: stage inputs over [-1.25, 1.25] (a little beyond full scale) plus
// extra quiet levels, knobs in steps of 1/16. The weights make the fit close to a
// relative one, so that quiet signals keep their level as well as loud ones.
FitGrid makeTrainingGrid (const FitTarget& target, int levelPoints = 65, int knobPoints = 17);

// Error of a network in the stage domain (output units, full scale 1).
struct FitError
{
    double rms = 0.0;
    double peak = 0.0;
    double idlePeak = 0.0; // largest |network output| at input 0 (residual models)
    double esr = 0.0;      // error energy over the energy of the stage output
};

// Report grid: stage inputs in [-1, 1] in steps of 0.02 and knobs 0, 0.05, ..., 1
// (the fit test measures on the same grid).
std::vector<double> reportLevels();
std::vector<double> reportKnobs (bool knobInput);

std::string formatError (const std::string& name, const FitError& e);
} // namespace tarvo::resgen
