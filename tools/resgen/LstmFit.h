#pragma once

// LSTM state dictionaries fitted to the transfer characteristic.
//
// The recurrent kernel is zero and the forget gate is closed, so each unit is a fixed
// function of the current (sample, knob) pair: h = o(knob) * tanh(i(knob) * tanh(a*u +
// b*knob + c)). The models therefore behave the same at every oversampling rate.
//
// Units come in triplets that share everything but the sample slope (a, -a, 0); the
// output weights of a triplet sum to zero, so at u = 0 the three units cancel and the
// network outputs 0 for silence at every knob setting (no idle output).

#include "FitData.h"
#include "Random.h"

#include <string>
#include <vector>

namespace tarvo::resgen
{
// Weights in the layout of the state-dictionary file (gate order i, f, g, o).
struct LstmFile
{
    int inputs = 2;
    int hidden = 0;
    std::vector<std::vector<float>> weightIh; // 4H rows of `inputs`
    std::vector<std::vector<float>> weightHh; // 4H rows of H
    std::vector<float> biasIh, biasHh;        // 4H each
    std::vector<float> linearWeight;          // H
    float linearBias = 0.0f;
};

class LstmFitter
{
public:
    LstmFitter (const FitTarget& target, uint64_t seed);

    // Starts with `hidden` units (hidden / 3 fresh triplets, the rest unused).
    void initialise (int hidden);
    // Adds triplets with zero output weight, keeping every existing one.
    void grow (int newHidden);
    void solveHead (const FitGrid& grid);
    double train (const FitGrid& grid, int iterations);
    LstmFile toFile() const;
    int hidden() const { return units; }

    // Value and gradient of the weighted squared error (stage domain) over the grid.
    double objective (const FitGrid& grid, const Eigen::VectorXd& p, Eigen::VectorXd& grad) const;

    // The whole parameter state, to go back to an earlier solution.
    Eigen::VectorXd state() const { return params; }
    void restore (const Eigen::VectorXd& p) { params = p; }

private:
    // a, b, c, inputGateKnob, inputGateBias, outputGateKnob, outputGateBias, weight(+a), weight(-a)
    static constexpr int perTriplet = 9;
    void randomTriplet (Eigen::Ref<Eigen::VectorXd> triplet, int index);
    int triplets() const { return static_cast<int> (params.size() / perTriplet); }

    FitTarget target;
    Random random;
    int units = 0;
    Eigen::VectorXd params; // perTriplet values per triplet
};

// Runs the file's weights through the full LSTM step (with recurrence, single
// precision) on the report grid, after the same 512-step warm-up as the plug-in.
FitError evaluateLstmFile (const LstmFile& file, const FitTarget& target);

// The state-dictionary document.
std::string lstmDocument (const LstmFile& file, const FitTarget& target, bool withMetadata, const FitError& error);
} // namespace tarvo::resgen
