#pragma once

// FiLM model files fitted to the transfer characteristic.
//
// Only the current-frame tap of every dilated convolution is used (the taps reaching
// back are zero), so the block is a memoryless residual network of its (sample, knob)
// input and the models behave the same at every oversampling rate. The knob acts
// through the conditioning only, as a per-channel scale of every layer that is linear
// in the knob; the biases are tied so that every layer's pre-activation is 0 at u = 0,
// which makes the network output exactly 0 for silence at every knob setting. The
// convolution weights, the conditioning and the dense head are fitted together.

#include "FitData.h"
#include "Random.h"

#include <string>
#include <vector>

namespace tarvo::resgen
{
// Weights in the layout of the model file.
struct FilmFile
{
    int channels = 0;
    int layers = 0;
    // Per layer: [Ch][in][3] flattened as ((o * in) + j) * 3 + tap.
    std::vector<std::vector<float>> convWeight;
    std::vector<std::vector<float>> convBias;   // per layer: Ch
    std::vector<float> resWeight;               // [Ch][2][1] flattened as c * 2 + j
    std::vector<float> resBias;                 // Ch
    std::vector<float> filmWeight, filmBias;    // 2 * L * Ch
    std::vector<float> linearWeight;            // Ch
    float linearBias = 0.0f;

    int inputsOf (int layer) const { return layer == 0 ? 2 : channels; }
};

class FilmFitter
{
public:
    FilmFitter (const FitTarget& target, uint64_t seed);

    void initialise (int channels, int layers);
    // Embeds the current network into a wider and deeper one whose output is the same.
    void grow (int channels, int layers);
    void solveHead (const FitGrid& grid);
    double train (const FitGrid& grid, int iterations);
    FilmFile toFile() const;

    double objective (const FitGrid& grid, const Eigen::VectorXd& p, Eigen::VectorXd& grad) const;

    // The whole parameter state, to go back to an earlier solution.
    Eigen::VectorXd state() const { return params; }
    void restore (const Eigen::VectorXd& p) { params = p; }

private:
    // Applies the ties: zero knob input and biases, zero shift beyond layer 0, the
    // residual bias and the head bias that cancel the layer-0 shift at u = 0.
    Eigen::VectorXd project (const Eigen::VectorXd& p) const;
    double objectiveProjected (const FitGrid& grid, const Eigen::VectorXd& q, Eigen::VectorXd& grad) const;

    struct Layout
    {
        int ch = 0, layers = 0;
        Eigen::Index weight (int l) const;   // Ch x in(l), column-major
        Eigen::Index bias (int l) const;     // Ch
        Eigen::Index film (int l) const;     // 4 x Ch: gamma weight, gamma bias, beta weight, beta bias
        Eigen::Index res() const;            // Ch x 2
        Eigen::Index resBias() const;        // Ch
        Eigen::Index head() const;           // Ch, then the bias
        Eigen::Index size() const;
        int inputs (int l) const { return l == 0 ? 2 : ch; }
    };

    void randomLayer (Eigen::VectorXd& p, const Layout& lay, int l, int firstChannel, bool silent);

    FitTarget target;
    Random random;
    Layout layout;
    Eigen::VectorXd params;
};

// Runs the file's weights through the block's full forward pass (dilated taps,
// histories, modulation, the rational tanh, skip and residual sums, dense head) on the
// report grid, one stream per knob value.
FitError evaluateFilmFile (const FilmFile& file, const FitTarget& target);

std::string filmDocument (const FilmFile& file, const FitTarget& target, const FitError& error);
} // namespace tarvo::resgen
