/*
 * Fits an LSTM that carries no memory to the transfer characteristic, then measures it and writes
 * it out. Hidden units come in threes that share their gates and differ only in the input slope
 * (+a, -a, 0); their output weights sum to 0, so at u = 0 they cancel at every knob value. The
 * fitter keeps nine numbers per triplet in params: initialise or grow sets them, solveHead fits
 * the output weights alone, train refines the whole set, and toFile expands them into LSTM
 * matrices. evaluateLstmFile runs such a file in single precision, and lstmDocument turns it into
 * JSON.
 */
#include "LstmFit.h"

#include "JsonWriter.h"
#include "Lbfgs.h"

#include <algorithm>
#include <cmath>

namespace tarvo::resgen
{
namespace
{
    // Gate biases that make a gate fully closed (forget) in single precision.
    constexpr float closedGateBias = -20.0f;
    // Keeps the output weights moderate (large cancelling weights lose precision in
    // single precision); the unit parameters are nearly free.
    constexpr double headRidge = 1e-8;
    constexpr double ridge = 1e-12;

    Eigen::ArrayXXd sigmoid (const Eigen::ArrayXXd& z) { return 1.0 / (1.0 + (-z).exp()); }

    float sigmoidF (float z) { return 1.0f / (1.0f + std::exp (-z)); }
} // namespace

LstmFitter::LstmFitter (const FitTarget& t, uint64_t seed) : target (t), random (seed) {}

// Fills one triplet: p[0] to p[2] are slope, knob weight and bias of the cell input, p[3] and p[4]
// knob weight and bias of the input gate, p[5] and p[6] the same for the output gate, p[7] and
// p[8] the output weights of the +a and -a units. The order of the draws decides what a given seed
// produces.
void LstmFitter::randomTriplet (Eigen::Ref<Eigen::VectorXd> p, int index)
{
    const double uMax = 1.25 / target.norm;
    // Slopes spread over a wide range; the kink of each unit lies inside the input range.
    const double slope = random.uniform (0.3, 4.0) / uMax;
    const double centre = random.uniform (-uMax, uMax);
    p[0] = slope;
    p[1] = target.knobInput ? random.uniform (-2.0, 2.0) : 0.0;
    // Puts the zero of slope * u + bias at u = centre when the knob is 0; odd triplets land at 0.3
    // of that, nearer to silence. With slope 1.6 and centre 0.5 the bias is -0.8 and the zero lies
    // at 0.5, or at -0.24 and 0.15 for an odd index. The -a unit mirrors it to the other side.
    p[2] = -slope * centre * (index % 2 == 0 ? 1.0 : 0.3);
    p[3] = target.knobInput ? random.uniform (-2.0, 2.0) : 0.0;
    // At knob 0 the gates start mostly open, between sigmoid (1) = 0.73 and sigmoid (4) = 0.98,
    // where they still have a usable gradient.
    p[4] = random.uniform (1.0, 4.0);
    p[5] = target.knobInput ? random.uniform (-2.0, 2.0) : 0.0;
    p[6] = random.uniform (1.0, 4.0);
    // Zero output weights make a new triplet silent, so grow leaves the network output as it was.
    // Until they change, the other seven parameters get no gradient from the error, only from the
    // ridge.
    p[7] = 0.0;
    p[8] = 0.0;
}

// hidden should be a multiple of 3, since the division drops any remainder and only whole triplets
// get parameters.
void LstmFitter::initialise (int hidden)
{
    units = hidden;
    params = Eigen::VectorXd::Zero (static_cast<Eigen::Index> (hidden / 3) * perTriplet);
    for (int t = 0; t < hidden / 3; ++t)
        randomTriplet (params.segment (static_cast<Eigen::Index> (t) * perTriplet, perTriplet), t);
}

// Keeps the fitted triplets at the front and appends random silent ones, so training resumes from
// the same error. newHidden must not be below the current size, or the old parameters would not
// fit into the new vector.
void LstmFitter::grow (int newHidden)
{
    const int old = triplets();
    Eigen::VectorXd grown = Eigen::VectorXd::Zero (static_cast<Eigen::Index> (newHidden / 3) * perTriplet);
    grown.head (params.size()) = params;
    for (int t = old; t < newHidden / 3; ++t)
        randomTriplet (grown.segment (static_cast<Eigen::Index> (t) * perTriplet, perTriplet), t);
    units = newHidden;
    params = std::move (grown);
}

namespace
{
    // Unit outputs of every triplet for the slopes +a, -a and 0.
    struct Forward
    {
        Eigen::ArrayXXd i, o;                // shared by the three units of a triplet
        Eigen::ArrayXXd g[3], hc[3], h[3];  // per slope variant
    };

    constexpr double slopeSign[3] = { 1.0, -1.0, 0.0 };

    // Computes what one LSTM step gives with the forget gate shut and no recurrent weights: c = i
    // * g and h = o * tanh (c). Rows are samples and columns are triplets. The gates see the knob
    // but not u, which is why one i and one o serve all three units.
    Forward forwardBatch (const Eigen::VectorXd& p, int triplets, const FitGrid& grid)
    {
        const Eigen::Index n = grid.size();
        Eigen::Map<const Eigen::Matrix<double, 9, Eigen::Dynamic>> q (p.data(), 9, triplets);
        const Eigen::ArrayXd x = grid.u.array();
        const Eigen::ArrayXd k = grid.knob.array();
        Forward f;
        Eigen::ArrayXXd zi (n, triplets), zo (n, triplets), base (n, triplets), slope (n, triplets);
        for (int t = 0; t < triplets; ++t)
        {
            base.col (t) = k * q (1, t) + q (2, t);
            slope.col (t) = x * q (0, t);
            zi.col (t) = k * q (3, t) + q (4, t);
            zo.col (t) = k * q (5, t) + q (6, t);
        }
        f.i = sigmoid (zi);
        f.o = sigmoid (zo);
        for (int v = 0; v < 3; ++v)
        {
            f.g[v] = (base + slopeSign[v] * slope).tanh();
            f.hc[v] = (f.i * f.g[v]).tanh();
            f.h[v] = f.o * f.hc[v];
        }
        return f;
    }
} // namespace

// Returns the weighted squared error plus the ridge terms and writes the matching gradient by
// hand-coded backpropagation. A change to forwardBatch or to the value needs the same change in
// the gradient, because the line search relies on both agreeing.
double LstmFitter::objective (const FitGrid& grid, const Eigen::VectorXd& p, Eigen::VectorXd& grad) const
{
    const int nt = static_cast<int> (p.size() / perTriplet);
    const Forward f = forwardBatch (p, nt, grid);
    Eigen::Map<const Eigen::Matrix<double, 9, Eigen::Dynamic>> q (p.data(), 9, nt);
    // Network outputs are multiplied by norm to reach stage units, so squared errors scale with
    // norm squared.
    const double scale = static_cast<double> (target.norm) * target.norm;

    const Eigen::ArrayXXd dPlus = f.h[0] - f.h[2];
    const Eigen::ArrayXXd dMinus = f.h[1] - f.h[2];
    // Subtracting the zero-slope unit from the other two builds the tie of the output weights into
    // the model: w7 * (h0 - h2) + w8 * (h1 - h2) gives the third unit the weight -(w7 + w8). At u
    // = 0 both differences vanish.
    const Eigen::ArrayXd y = (dPlus.matrix() * q.row (7).transpose() + dMinus.matrix() * q.row (8).transpose()).array();
    const Eigen::ArrayXd err = y - grid.target.array();
    const Eigen::ArrayXd werr = grid.weight.array() * err * scale;
    const double headNorm = q.row (7).squaredNorm() + q.row (8).squaredNorm();
    const double value = (werr * err).sum() + ridge * p.squaredNorm() + headRidge * headNorm;

    grad = 2.0 * ridge * p;
    for (int t = 0; t < nt; ++t)
    {
        grad[static_cast<Eigen::Index> (t) * perTriplet + 7] += 2.0 * headRidge * q (7, t);
        grad[static_cast<Eigen::Index> (t) * perTriplet + 8] += 2.0 * headRidge * q (8, t);
    }
    // Derivative of the error sum with respect to each network output; everything below is the
    // chain rule from here back to the nine parameters.
    const Eigen::ArrayXd dy = 2.0 * werr;
    const Eigen::ArrayXd x = grid.u.array();
    const Eigen::ArrayXd k = grid.knob.array();
    for (int t = 0; t < nt; ++t)
    {
        double* gt = grad.data() + static_cast<Eigen::Index> (t) * perTriplet;
        gt[7] += (dy * dPlus.col (t)).sum();
        gt[8] += (dy * dMinus.col (t)).sum();
        const double wv[3] = { q (7, t), q (8, t), -(q (7, t) + q (8, t)) };
        // The three units share their gates, so the gate gradients are summed over the units
        // before they go through the sigmoid derivative once.
        Eigen::ArrayXd dO = Eigen::ArrayXd::Zero (x.size());
        Eigen::ArrayXd dI = Eigen::ArrayXd::Zero (x.size());
        for (int v = 0; v < 3; ++v)
        {
            const Eigen::ArrayXd dh = dy * wv[v];
            dO += dh * f.hc[v].col (t);
            const Eigen::ArrayXd dc = dh * f.o.col (t) * (1.0 - f.hc[v].col (t).square());
            dI += dc * f.g[v].col (t);
            const Eigen::ArrayXd dz = dc * f.i.col (t) * (1.0 - f.g[v].col (t).square());
            // The sign follows the slope of the unit: the -a unit pulls p[0] the opposite way and
            // the zero-slope unit not at all, while the bias below gets all three contributions.
            gt[0] += slopeSign[v] * (dz * x).sum();
            gt[2] += dz.sum();
            if (target.knobInput)
                gt[1] += (dz * k).sum();
        }
        const Eigen::ArrayXd dzi = dI * f.i.col (t) * (1.0 - f.i.col (t));
        const Eigen::ArrayXd dzo = dO * f.o.col (t) * (1.0 - f.o.col (t));
        gt[4] += dzi.sum();
        gt[6] += dzo.sum();
        // Without a knob input, p[1], p[3] and p[5] start at 0 and get only the ridge gradient,
        // which is also 0 there, so training leaves them at 0.
        if (target.knobInput)
        {
            gt[3] += (dzi * k).sum();
            gt[5] += (dzo * k).sum();
        }
    }
    return value;
}

// With the unit parameters held fixed the output is linear in p[7] and p[8], so the best values
// come from one weighted least-squares solve instead of iterations. Only those two entries of each
// triplet are overwritten.
void LstmFitter::solveHead (const FitGrid& grid)
{
    const int nt = triplets();
    const Forward f = forwardBatch (params, nt, grid);
    const Eigen::Index n = grid.size();
    Eigen::MatrixXd a (n, 2 * nt);
    a.leftCols (nt) = (f.h[0] - f.h[2]).matrix();
    a.rightCols (nt) = (f.h[1] - f.h[2]).matrix();
    // Scaling the rows by the square root of the weight makes the plain squared residual equal the
    // weighted one.
    const Eigen::VectorXd sw = grid.weight.cwiseSqrt();
    const Eigen::MatrixXd aw = sw.asDiagonal() * a;
    Eigen::MatrixXd normal = aw.transpose() * aw;
    // The objective multiplies the error by norm squared and this system does not, so the ridge is
    // divided by it to keep the same balance; at norm 2 it is a quarter of headRidge. It also
    // keeps the system solvable when two triplets have identical columns.
    normal.diagonal().array() += headRidge / (static_cast<double> (target.norm) * target.norm);
    const Eigen::VectorXd solution = normal.ldlt().solve (aw.transpose() * (sw.asDiagonal() * grid.target));
    for (int t = 0; t < nt; ++t)
    {
        params[static_cast<Eigen::Index> (t) * perTriplet + 7] = solution[t];
        params[static_cast<Eigen::Index> (t) * perTriplet + 8] = solution[nt + t];
    }
}

// Updates params in place and returns the final objective value, ridge terms included. The
// iteration count is an upper limit, as the minimiser stops early when no step lowers the value.
double LstmFitter::train (const FitGrid& grid, int iterations)
{
    Objective fn = [this, &grid] (const Eigen::VectorXd& p, Eigen::VectorXd& g) { return objective (grid, p, g); };
    return minimiseLbfgs (fn, params, iterations);
}

LstmFile LstmFitter::toFile() const
{
    LstmFile file;
    file.inputs = target.knobInput ? 2 : 1;
    file.hidden = units;
    const int h = units;
    // Each matrix has four blocks of h rows in the order input gate, forget gate, cell input,
    // output gate. The recurrent weights and the second bias vector stay 0, so the output depends
    // on the current sample alone and the whole bias sits in biasIh.
    file.weightIh.assign (static_cast<size_t> (4 * h), std::vector<float> (static_cast<size_t> (file.inputs), 0.0f));
    file.weightHh.assign (static_cast<size_t> (4 * h), std::vector<float> (static_cast<size_t> (h), 0.0f));
    file.biasIh.assign (static_cast<size_t> (4 * h), 0.0f);
    file.biasHh.assign (static_cast<size_t> (4 * h), 0.0f);
    file.linearWeight.assign (static_cast<size_t> (h), 0.0f);
    // sigmoid (-20) is about 2e-9, and the cell value stays within about 1, so what is carried
    // over lies below single-precision resolution at full scale.
    for (int j = 0; j < h; ++j)
        file.biasIh[static_cast<size_t> (h + j)] = closedGateBias; // forget gate: no state survives a sample

    for (int t = 0; t < triplets(); ++t)
    {
        const double* p = params.data() + static_cast<Eigen::Index> (t) * perTriplet;
        const auto wPlus = static_cast<float> (p[7]);
        const auto wMinus = static_cast<float> (p[8]);
        // The third weight is formed from the already rounded floats, so that the three still
        // cancel at silence up to rounding: 0.5 and -0.2 give -0.3.
        const float weights[3] = { wPlus, wMinus, -(wPlus + wMinus) };
        for (int v = 0; v < 3; ++v)
        {
            const int j = 3 * t + v;
            // Row of unit j in a gate's block; with h = 6, the zero-slope unit of triplet 1 is j =
            // 5 and its cell input row is 2 * 6 + 5 = 17.
            const auto row = [&] (int gate) -> size_t { return static_cast<size_t> (gate * h + j); };
            if (file.inputs == 2)
                file.weightIh[row (0)][1] = static_cast<float> (p[3]);
            file.biasIh[row (0)] = static_cast<float> (p[4]);
            file.weightIh[row (2)][0] = static_cast<float> (slopeSign[v] * p[0]);
            if (file.inputs == 2)
                file.weightIh[row (2)][1] = static_cast<float> (p[1]);
            file.biasIh[row (2)] = static_cast<float> (p[2]);
            if (file.inputs == 2)
                file.weightIh[row (3)][1] = static_cast<float> (p[5]);
            file.biasIh[row (3)] = static_cast<float> (p[6]);
            file.linearWeight[static_cast<size_t> (j)] = weights[v];
        }
    }
    // The triplets already cancel at u = 0, so any bias here would show up as a constant offset in
    // silence.
    file.linearBias = 0.0f;
    return file;
}

namespace
{
    // One LSTM step exactly as the plug-in's model computes it (single precision).
    class LstmReference
    {
    public:
        // Keeps a reference, so the file must outlive the model. c is copied from h, which relies
        // on h being declared before c.
        explicit LstmReference (const LstmFile& f) : file (f), h (static_cast<size_t> (f.hidden), 0.0f), c (h) {}

        void reset()
        {
            std::fill (h.begin(), h.end(), 0.0f);
            std::fill (c.begin(), c.end(), 0.0f);
        }

        float step (float in0, float in1)
        {
            const int hid = file.hidden;
            std::vector<float> z (static_cast<size_t> (4 * hid));
            // All gate inputs are computed from the previous h before any unit is updated; merging
            // the two loops would let later units see new values of earlier ones.
            for (int r = 0; r < 4 * hid; ++r)
            {
                const auto& wi = file.weightIh[static_cast<size_t> (r)];
                float acc = wi[0] * in0;
                if (file.inputs > 1)
                    acc += wi[1] * in1;
                const auto& wh = file.weightHh[static_cast<size_t> (r)];
                for (int j = 0; j < hid; ++j)
                    acc += wh[static_cast<size_t> (j)] * h[static_cast<size_t> (j)];
                z[static_cast<size_t> (r)] = acc + file.biasIh[static_cast<size_t> (r)] + file.biasHh[static_cast<size_t> (r)];
            }
            float y = file.linearBias;
            for (int j = 0; j < hid; ++j)
            {
                const auto at = [&] (int gate) { return z[static_cast<size_t> (gate * hid + j)]; };
                const float ig = sigmoidF (at (0));
                const float fg = sigmoidF (at (1));
                const float gg = std::tanh (at (2));
                const float og = sigmoidF (at (3));
                auto& cj = c[static_cast<size_t> (j)];
                cj = fg * cj + ig * gg;
                h[static_cast<size_t> (j)] = og * std::tanh (cj);
            }
            for (int j = 0; j < hid; ++j)
                y += file.linearWeight[static_cast<size_t> (j)] * h[static_cast<size_t> (j)];
            return y;
        }

    private:
        const LstmFile& file;
        std::vector<float> h, c;
    };
} // namespace

// Measures the float weights as written, not the double-precision parameters, so rounding and any
// leftover state count as error. All figures are in stage units.
FitError evaluateLstmFile (const LstmFile& file, const FitTarget& target)
{
    LstmReference model (file);
    const auto levels = reportLevels();
    FitError e;
    double sum = 0.0, energy = 0.0;
    size_t count = 0;
    Random order (0x5eedu);
    for (double k : reportKnobs (target.knobInput))
    {
        const float kf = static_cast<float> (k);
        model.reset();
        // Lets the state settle on silence at this knob value before the idle output is read from
        // the next step.
        for (int i = 0; i < 512; ++i)
            model.step (0.0f, kf);
        e.idlePeak = std::max (e.idlePeak, std::abs (static_cast<double> (model.step (0.0f, kf))) * target.norm);

        // Visit the levels in a shuffled order: a model with memory would show it here.
        std::vector<double> shuffled = levels;
        // Fisher-Yates shuffle with a generator seeded by a constant, so the report repeats
        // exactly. The generator runs on across knob values, and the model is not reset between
        // levels.
        for (size_t i = shuffled.size() - 1; i > 0; --i)
            std::swap (shuffled[i], shuffled[order.next() % (i + 1)]);
        for (double x : shuffled)
        {
            const float u = static_cast<float> (x) * (1.0f / target.norm);
            const double y = model.step (u, kf);
            // The target is taken at the rounded float u that the model received, so rounding of
            // the input is not counted as a model error.
            const double err = (y - target.networkTarget (static_cast<double> (u), k)) * target.norm;
            sum += err * err;
            // The energy is that of the full stage output even for residual models, so esr relates
            // the error to the stage output and not to the smaller correction.
            const double stageOut = characteristic::evaluate (target.stage, static_cast<double> (u) * target.norm,
                                                              target.knobInput ? k : target.fixedKnob);
            energy += stageOut * stageOut;
            e.peak = std::max (e.peak, std::abs (err));
            ++count;
        }
    }
    e.rms = std::sqrt (sum / static_cast<double> (count));
    e.esr = sum / energy;
    return e;
}

std::string lstmDocument (const LstmFile& file, const FitTarget& target, bool withMetadata, const FitError& error)
{
    // The writer throws on a number that is not finite, so a failed fit produces no document.
    JsonWriter w;
    w.beginObject();
    w.key ("lstm.weight_ih_l0");
    w.beginArray();
    for (const auto& row : file.weightIh)
        w.array (row);
    w.endArray();
    w.key ("lstm.weight_hh_l0");
    w.beginArray();
    for (const auto& row : file.weightHh)
        w.array (row);
    w.endArray();
    w.member ("lstm.bias_ih_l0", file.biasIh);
    w.member ("lstm.bias_hh_l0", file.biasHh);
    // The single output makes the weight a 1 x hidden matrix, hence the extra array around the
    // row; the bias is likewise an array of one element.
    w.key ("linear.weight");
    w.beginArray();
    w.array (file.linearWeight);
    w.endArray();
    w.key ("linear.bias");
    w.beginArray();
    w.value (file.linearBias);
    w.endArray();
    // Without metadata the document holds the weights alone, and neither target nor error affects
    // it.
    if (withMetadata)
    {
        w.key ("__metadata__");
        w.beginObject();
        w.member ("architecture", "LSTM");
        w.member ("input_size", file.inputs);
        w.member ("hidden_size", file.hidden);
        w.member ("num_layers", 1);
        w.member ("norm_factor", static_cast<double> (target.norm));
        w.member ("residual", target.residual);
        w.member ("gain_min_db", characteristic::gainMinDb (target.stage));
        w.member ("gain_max_db", characteristic::gainMaxDb (target.stage));
        w.key ("training_info");
        w.beginObject();
        w.member ("method", "memoryless units, least-squares fit to the transfer characteristic");
        w.member ("rms_error", error.rms);
        w.member ("peak_error", error.peak);
        w.endObject();
        w.endObject();
    }
    w.endObject();
    return w.text() + "\n";
}
} // namespace tarvo::resgen
