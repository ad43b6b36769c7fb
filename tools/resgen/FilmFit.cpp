/*
 * Fits a small tanh network, whose layers are scaled and shifted by a knob value, to a stage's
 * transfer characteristic, then checks it and writes it out. The parameters live in one flat
 * vector, addressed through Layout, so the two must change together. initialise comes first;
 * solveHead and train then improve the parameters, and grow enlarges the network without changing
 * its output. toFile turns the result into single-precision weights, evaluateFilmFile measures
 * those with a separate float forward pass, and filmDocument writes them with the measured errors.
 */
#include "FilmFit.h"

#include "JsonWriter.h"
#include "Lbfgs.h"

#include <algorithm>
#include <cmath>

namespace tarvo::resgen
{
namespace
{
    // Keeps the head's equations solvable when channels are nearly alike. The objective and
    // solveHead both use it, so they pull towards the same head.
    constexpr double headRidge = 1e-8;
    // Draws every parameter very weakly towards zero.
    constexpr double ridge = 1e-12;

    using MatrixXdC = Eigen::MatrixXd; // column-major
    using ConstMap = Eigen::Map<const Eigen::MatrixXd>;
    using MutMap = Eigen::Map<Eigen::MatrixXd>;
} // namespace

// Each layer takes ch * (inputs + 1 + 4) values: its weights, one bias and four film values per
// channel. With 8 channels, layer 0 reads 2 inputs and takes 56 values, layer 1 reads 8 and takes
// 104, so layer 2 starts at 160.
Eigen::Index FilmFitter::Layout::weight (int l) const
{
    Eigen::Index offset = 0;
    for (int m = 0; m < l; ++m)
        offset += static_cast<Eigen::Index> (ch) * (inputs (m) + 1 + 4);
    return offset;
}
Eigen::Index FilmFitter::Layout::bias (int l) const { return weight (l) + static_cast<Eigen::Index> (ch) * inputs (l); }
// Stored as a column-major 4 x ch block, so row r of channel c lies at film (l) + 4 * c + r. Rows
// 0 and 1 are the knob slope and constant of the scale, rows 2 and 3 those of the shift.
Eigen::Index FilmFitter::Layout::film (int l) const { return bias (l) + ch; }
// The offset past the last layer, where the parts that exist once per network begin.
Eigen::Index FilmFitter::Layout::res() const { return weight (layers); }
Eigen::Index FilmFitter::Layout::resBias() const { return res() + 2 * ch; }
Eigen::Index FilmFitter::Layout::head() const { return resBias() + ch; }
// The last value is the head bias, which other code reaches as size() - 1.
Eigen::Index FilmFitter::Layout::size() const { return head() + ch + 1; }

FilmFitter::FilmFitter (const FitTarget& t, uint64_t seed) : target (t), random (seed) {}

// Fills only the channels from firstChannel on, so grow can add channels beside those it copies.
void FilmFitter::randomLayer (Eigen::VectorXd& p, const Layout& lay, int l, int firstChannel, bool silent)
{
    const int in = lay.inputs (l);
    MutMap w (p.data() + lay.weight (l), lay.ch, in);
    MutMap film (p.data() + lay.film (l), 4, lay.ch);
    const double uMax = 1.25 / target.norm;
    for (int c = firstChannel; c < lay.ch; ++c)
    {
        if (l == 0)
        {
            // Dividing by uMax makes the drawn number the size of the product at the edge of the
            // input range, whatever the norm is. With a norm of 0.5, uMax is 2.5 and a draw of 2
            // gives a slope of 0.8.
            const double slope = random.signedMagnitude (0.4, 4.0) / uMax;
            w (c, 0) = slope;
            w (c, 1) = random.uniform (-1.0, 1.0);
            p[lay.bias (l) + c] = -slope * random.uniform (-uMax, uMax);
        }
        else
        {
            // Keeps the weighted sum at a similar size for any width: 16 inputs give weights
            // within 0.25 of zero.
            const double spread = 1.0 / std::sqrt (static_cast<double> (in));
            for (int j = 0; j < in; ++j)
                w (c, j) = random.uniform (-spread, spread);
            p[lay.bias (l) + c] = random.uniform (-0.3, 0.3);
        }
        // At a scale of 0 the layer's weights get no data gradient, since theirs is multiplied by
        // gamma. The scale's own gradient is multiplied by z instead, so the fit can still bring
        // the layer to life.
        if (silent)
        {
            // Scale and shift 0: the layer adds nothing until the fit gives it a role.
            film.col (c).setZero();
        }
        else
        {
            film (0, c) = random.uniform (-1.0, 1.0);
            film (1, c) = random.uniform (0.5, 1.5);
            film (2, c) = random.uniform (-0.3, 0.3);
            film (3, c) = random.uniform (-0.3, 0.3);
        }
    }
}

// The head stays zero, so the network puts out 0 and, apart from the ridge, the inner parameters
// have no gradient. solveHead is what gives the head useful first values.
void FilmFitter::initialise (int channels, int layers)
{
    layout = Layout { channels, layers };
    params = Eigen::VectorXd::Zero (layout.size());
    for (int l = 0; l < layers; ++l)
        randomLayer (params, layout, l, 0, false);
    MutMap res (params.data() + layout.res(), channels, 2);
    for (int c = 0; c < channels; ++c)
    {
        res (c, 0) = random.uniform (-1.0, 1.0);
        res (c, 1) = random.uniform (-1.0, 1.0);
    }
}

// Neither count may be smaller than before. The output stays the same for every input: old
// channels ignore new ones, new channels have a head weight of 0, and new layers add nothing.
void FilmFitter::grow (int channels, int layers)
{
    const Layout old = layout;
    const Layout lay { channels, layers };
    Eigen::VectorXd p = Eigen::VectorXd::Zero (lay.size());
    for (int l = 0; l < layers; ++l)
    {
        if (l >= old.layers)
        {
            randomLayer (p, lay, l, 0, true);
            continue;
        }
        // New channels first (they read every input), then the old channels on top;
        // the old channels never read the new ones.
        randomLayer (p, lay, l, old.ch, false);
        MutMap w (p.data() + lay.weight (l), lay.ch, lay.inputs (l));
        const ConstMap wOld (params.data() + old.weight (l), old.ch, old.inputs (l));
        // Growing from 4 to 8 channels, rows 0 to 3 of a later layer keep their 4 x 4 weights and
        // have zeros in columns 4 to 7, while rows 4 to 7 read all eight inputs.
        w.topRows (old.ch).setZero();
        w.block (0, 0, old.ch, old.inputs (l)) = wOld;
        p.segment (lay.bias (l), old.ch) = params.segment (old.bias (l), old.ch);
        MutMap film (p.data() + lay.film (l), 4, lay.ch);
        film.leftCols (old.ch) = ConstMap (params.data() + old.film (l), 4, old.ch);
    }
    MutMap res (p.data() + lay.res(), lay.ch, 2);
    res.topRows (old.ch) = ConstMap (params.data() + old.res(), old.ch, 2);
    for (int c = old.ch; c < lay.ch; ++c)
    {
        res (c, 0) = random.uniform (-1.0, 1.0);
        res (c, 1) = random.uniform (-1.0, 1.0);
    }
    p.segment (lay.resBias(), old.ch) = params.segment (old.resBias(), old.ch);
    // The head weights of the new channels stay zero from the initial fill, until solveHead or
    // train sets them.
    p.segment (lay.head(), old.ch) = params.segment (old.head(), old.ch);
    p[lay.size() - 1] = params[old.size() - 1];
    // The replacement comes last because the copies above read the old params through the old
    // offsets.
    layout = lay;
    params = std::move (p);
}

namespace
{
    // Intermediate results the backward pass needs again, with one row per grid point and one
    // column per channel (two columns for the first input).
    struct FilmForward
    {
        std::vector<Eigen::MatrixXd> x, z, gamma, a; // x has layers + 1 entries
        Eigen::MatrixXd skip;
        Eigen::VectorXd y;
    };
} // namespace

// Returns a copy of p with the tied entries set so that the output is 0 at u = 0 for every knob
// value. There, the first layer gives tanh of its constant shift, the residual bias cancels that
// before the next layer, later layers see and give 0, and the head bias cancels what is left in
// the skip sum.
Eigen::VectorXd FilmFitter::project (const Eigen::VectorXd& p) const
{
    const Layout& lay = layout;
    const int ch = lay.ch;
    Eigen::VectorXd q = p;
    for (int l = 0; l < lay.layers; ++l)
    {
        q.segment (lay.bias (l), ch).setZero();
        MutMap film (q.data() + lay.film (l), 4, ch);
        // A shift that moved with the knob would give a different value at u = 0 for each knob
        // position, which a constant bias cannot cancel.
        film.row (2).setZero();
        if (l > 0)
            film.row (3).setZero();
    }
    // For the same reason the knob must not enter the first layer's sum or the residual path
    // directly; it acts only through the scales.
    MutMap w0 (q.data() + lay.weight (0), ch, 2);
    w0.col (1).setZero();
    MutMap res (q.data() + lay.res(), ch, 2);
    res.col (1).setZero();
    // A shift of 0.3 gives tanh 0.2913, so the residual bias becomes -0.2913, and with a head
    // weight of 2 this channel adds -0.5826 to the head bias.
    const Eigen::ArrayXd shift0 = ConstMap (q.data() + lay.film (0), 4, ch).row (3).transpose().array().tanh();
    q.segment (lay.resBias(), ch) = -shift0.matrix();
    q[lay.size() - 1] = -(q.segment (lay.head(), ch).array() * shift0).sum();
    return q;
}

// Evaluates the projected parameters but returns the gradient for the free ones in p. Whatever p
// holds in its tied entries has no effect on the value.
double FilmFitter::objective (const FitGrid& grid, const Eigen::VectorXd& p, Eigen::VectorXd& grad) const
{
    const Layout& lay = layout;
    const int ch = lay.ch;
    const Eigen::VectorXd q = project (p);
    Eigen::VectorXd gq;
    const double value = objectiveProjected (grid, q, gq);

    // Chain rule through the tied residual and head biases.
    const Eigen::ArrayXd shift0 = ConstMap (q.data() + lay.film (0), 4, ch).row (3).transpose().array().tanh();
    // The derivative of tanh, written in terms of its result.
    const Eigen::ArrayXd sech2 = 1.0 - shift0.square();
    const Eigen::ArrayXd gRes = gq.segment (lay.resBias(), ch).array();
    const double gHeadBias = gq[lay.size() - 1];
    const Eigen::ArrayXd head = q.segment (lay.head(), ch).array();
    grad = gq;
    // The first layer's shift s also acts through both biases: the residual bias is -tanh(s) and
    // the head bias contains -head * tanh(s), so each adds its gradient times -sech2. Row 3 of
    // film is at 4 * c + 3.
    for (int c = 0; c < ch; ++c)
        grad[lay.film (0) + 4 * c + 3] += -gRes[c] * sech2[c] - gHeadBias * head[c] * sech2[c];
    // The head bias falls by shift0 for each unit of head weight, so its gradient flows back into
    // the head.
    grad.segment (lay.head(), ch).array() += -gHeadBias * shift0;

    // Tied and fixed values do not move.
    for (int l = 0; l < lay.layers; ++l)
    {
        // With a zero gradient here the minimiser has no reason to move these entries. The set
        // cleared must match the set that project() overwrites.
        grad.segment (lay.bias (l), ch).setZero();
        MutMap film (grad.data() + lay.film (l), 4, ch);
        film.row (2).setZero();
        if (l > 0)
            film.row (3).setZero();
    }
    MutMap w0 (grad.data() + lay.weight (0), ch, 2);
    w0.col (1).setZero();
    MutMap res (grad.data() + lay.res(), ch, 2);
    res.col (1).setZero();
    grad.segment (lay.resBias(), ch).setZero();
    grad[lay.size() - 1] = 0.0;
    return value;
}

// Weighted squared error plus ridge terms, with the full gradient. Every entry of p counts as
// independent here; the ties are applied by objective() alone. A change to the forward pass has to
// be repeated in the backward pass below, in solveHead and in runFilmStream.
double FilmFitter::objectiveProjected (const FitGrid& grid, const Eigen::VectorXd& p, Eigen::VectorXd& grad) const
{
    const Layout& lay = layout;
    const Eigen::Index n = grid.size();
    const int ch = lay.ch;
    FilmForward f;
    f.x.resize (static_cast<size_t> (lay.layers + 1));
    f.z.resize (static_cast<size_t> (lay.layers));
    f.gamma.resize (static_cast<size_t> (lay.layers));
    f.a.resize (static_cast<size_t> (lay.layers));
    f.x[0].resize (n, 2);
    f.x[0].col (0) = grid.u;
    f.x[0].col (1) = grid.knob;
    f.skip = Eigen::MatrixXd::Zero (n, ch);
    const Eigen::VectorXd& k = grid.knob;

    for (int l = 0; l < lay.layers; ++l)
    {
        const auto li = static_cast<size_t> (l);
        const ConstMap w (p.data() + lay.weight (l), ch, lay.inputs (l));
        const Eigen::Map<const Eigen::RowVectorXd> b (p.data() + lay.bias (l), ch);
        const ConstMap film (p.data() + lay.film (l), 4, ch);
        f.z[li].noalias() = f.x[li] * w.transpose();
        f.z[li].rowwise() += b;
        // An outer product giving one scale per grid point and channel. A knob of 0.5 with slope
        // 0.4 and constant 1.0 gives 1.2.
        f.gamma[li] = k * film.row (0);
        f.gamma[li].rowwise() += film.row (1);
        Eigen::MatrixXd beta = k * film.row (2);
        beta.rowwise() += film.row (3);
        f.a[li] = (f.gamma[li].array() * f.z[li].array() + beta.array()).tanh().matrix();
        // The head reads only the activations; the residual signal reaches it through later
        // layers.
        f.skip += f.a[li];
        if (l == 0)
        {
            const ConstMap res (p.data() + lay.res(), ch, 2);
            const Eigen::Map<const Eigen::RowVectorXd> rb (p.data() + lay.resBias(), ch);
            // The first layer goes from 2 inputs to ch channels, so its residual needs a
            // projection. Later layers keep the width and add their input directly.
            f.x[1] = f.a[0] + f.x[0] * res.transpose();
            f.x[1].rowwise() += rb;
        }
        else
        {
            f.x[li + 1] = f.a[li] + f.x[li];
        }
    }
    const Eigen::Map<const Eigen::VectorXd> head (p.data() + lay.head(), ch);
    const double headBias = p[lay.size() - 1];
    // Errors are in network units, so the squared norm turns their squares into stage units.
    const double scale = static_cast<double> (target.norm) * target.norm;
    const Eigen::ArrayXd err = (f.skip * head).array() + headBias - grid.target.array();
    const Eigen::ArrayXd werr = grid.weight.array() * err * scale;
    const double value = (werr * err).sum() + ridge * p.squaredNorm() + headRidge * head.squaredNorm();

    // The ridge terms start the gradient off; all that follows is added on top.
    grad = 2.0 * ridge * p;
    grad.segment (lay.head(), ch) += 2.0 * headRidge * head;
    // The derivative of the error sum by each output sample. werr already holds the weight and the
    // scale.
    const Eigen::VectorXd dy = (2.0 * werr).matrix();
    grad.segment (lay.head(), ch) += f.skip.transpose() * dy;
    grad[lay.size() - 1] += dy.sum();

    // Every activation enters the skip sum unchanged, so this one gradient serves all layers.
    const Eigen::MatrixXd dSkip = dy * head.transpose();
    // Starts at zero because nothing reads the last layer's residual output.
    Eigen::MatrixXd dNext = Eigen::MatrixXd::Zero (n, ch); // gradient at x[l + 1]
    for (int l = lay.layers - 1; l >= 0; --l)
    {
        const auto li = static_cast<size_t> (l);
        const ConstMap w (p.data() + lay.weight (l), ch, lay.inputs (l));
        // An activation feeds both the skip sum and the next layer's input, so the two gradients
        // add before passing back through tanh.
        const Eigen::ArrayXXd dPre = (dSkip + dNext).array() * (1.0 - f.a[li].array().square());
        const Eigen::ArrayXXd dGamma = dPre * f.z[li].array();
        MutMap gFilm (grad.data() + lay.film (l), 4, ch);
        gFilm.row (0) += k.transpose() * dGamma.matrix();
        gFilm.row (1) += dGamma.colwise().sum().matrix();
        gFilm.row (2) += k.transpose() * dPre.matrix();
        gFilm.row (3) += dPre.colwise().sum().matrix();
        const Eigen::MatrixXd dZ = (dPre * f.gamma[li].array()).matrix();
        MutMap gW (grad.data() + lay.weight (l), ch, lay.inputs (l));
        gW += dZ.transpose() * f.x[li];
        grad.segment (lay.bias (l), ch) += dZ.colwise().sum().transpose();
        if (l == 0)
        {
            // dNext is still the gradient at x[1] here, which is exactly where the projection's
            // output goes.
            MutMap gRes (grad.data() + lay.res(), ch, 2);
            gRes += dNext.transpose() * f.x[0];
            grad.segment (lay.resBias(), ch) += dNext.colwise().sum().transpose();
        }
        else
        {
            // The direct path hands dNext down unchanged, and the path through this layer adds its
            // share. It has to follow the use of dNext above, which needs the value for the
            // layer's output.
            dNext += dZ * w;
        }
    }
    return value;
}

// Finds the best head for the current inner parameters in one step. This works because the tied
// head bias leaves the output a plain weighted sum of the channels, each less its value at u = 0.
void FilmFitter::solveHead (const FitGrid& grid)
{
    const Layout& lay = layout;
    const int ch = lay.ch;
    const Eigen::Index n = grid.size();
    // The head weights' gradient at a zero head is linear in the features; recover the
    // features (skip sum minus its value at u = 0) column by column from unit heads.
    Eigen::VectorXd q = project (params);
    q.segment (lay.head(), ch).setZero();
    Eigen::MatrixXd features (n, ch);
    {
        // Forward pass of the projected network.
        Eigen::MatrixXd x (n, 2);
        x.col (0) = grid.u;
        x.col (1) = grid.knob;
        Eigen::MatrixXd skip = Eigen::MatrixXd::Zero (n, ch);
        for (int l = 0; l < lay.layers; ++l)
        {
            const ConstMap w (q.data() + lay.weight (l), ch, lay.inputs (l));
            const ConstMap film (q.data() + lay.film (l), 4, ch);
            const Eigen::MatrixXd z = x * w.transpose();
            Eigen::MatrixXd gamma = grid.knob * film.row (0);
            gamma.rowwise() += film.row (1);
            Eigen::MatrixXd pre = (gamma.array() * z.array()).matrix();
            // Only row 3 is needed for the shift, as project() has cleared row 2.
            pre.rowwise() += film.row (3);
            const Eigen::MatrixXd a = pre.array().tanh().matrix();
            skip += a;
            if (l == 0)
            {
                const ConstMap res (q.data() + lay.res(), ch, 2);
                Eigen::MatrixXd next = a + x * res.transpose();
                next.rowwise() += Eigen::Map<const Eigen::RowVectorXd> (q.data() + lay.resBias(), ch);
                x = std::move (next);
            }
            else
            {
                x += a;
            }
        }
        // The skip sum at u = 0, where only the first layer contributes. Taking it off stands in
        // for the head bias.
        const Eigen::RowVectorXd shift0 = ConstMap (q.data() + lay.film (0), 4, ch).row (3).array().tanh().matrix();
        features = skip;
        features.rowwise() -= shift0;
    }
    // Scaling rows by the root of the weight makes the products below carry the weight itself, so
    // weights must not be negative.
    const Eigen::VectorXd sw = grid.weight.cwiseSqrt();
    const Eigen::MatrixXd aw = sw.asDiagonal() * features;
    Eigen::MatrixXd normal = aw.transpose() * aw;
    // The objective multiplies the squared error by norm squared and this system does not, so the
    // ridge is divided by it instead. A norm of 0.5 turns 1e-8 into 4e-8.
    normal.diagonal().array() += headRidge / (static_cast<double> (target.norm) * target.norm);
    const Eigen::VectorXd solution = normal.ldlt().solve (aw.transpose() * (sw.asDiagonal() * grid.target));
    // Only the head weights are stored; the matching bias is worked out whenever project() runs.
    params.segment (lay.head(), ch) = solution;
}

// The minimiser works on params through the tied objective, so the tied entries may hold old
// values that only project() replaces.
double FilmFitter::train (const FitGrid& grid, int iterations)
{
    Objective fn = [this, &grid] (const Eigen::VectorXd& p, Eigen::VectorXd& g) { return objective (grid, p, g); };
    return minimiseLbfgs (fn, params, iterations);
}

// Projects first, so the file gets the biases that the fit really used, then narrows everything to
// float.
FilmFile FilmFitter::toFile() const
{
    const Layout& lay = layout;
    const Eigen::VectorXd p = project (params);
    const int ch = lay.ch;
    FilmFile f;
    f.channels = ch;
    f.layers = lay.layers;
    for (int l = 0; l < lay.layers; ++l)
    {
        const int in = lay.inputs (l);
        const ConstMap w (p.data() + lay.weight (l), ch, in);
        // Indexed by output, input and tap, with tap 2 as the current frame. The earlier taps stay
        // 0, so the network has no memory. With 2 inputs, output 1 and input 0 land at (2 + 0) * 3
        // + 2 = 8.
        std::vector<float> weight (static_cast<size_t> (ch * in * 3), 0.0f);
        for (int o = 0; o < ch; ++o)
            for (int j = 0; j < in; ++j)
                weight[static_cast<size_t> ((o * in + j) * 3 + 2)] = static_cast<float> (w (o, j)); // current frame
        f.convWeight.push_back (std::move (weight));
        std::vector<float> bias (static_cast<size_t> (ch));
        for (int o = 0; o < ch; ++o)
            bias[static_cast<size_t> (o)] = static_cast<float> (p[lay.bias (l) + o]);
        f.convBias.push_back (std::move (bias));
    }
    const ConstMap res (p.data() + lay.res(), ch, 2);
    f.resWeight.resize (static_cast<size_t> (2 * ch));
    f.resBias.resize (static_cast<size_t> (ch));
    for (int c = 0; c < ch; ++c)
    {
        f.resWeight[static_cast<size_t> (2 * c)] = static_cast<float> (res (c, 0));
        f.resWeight[static_cast<size_t> (2 * c + 1)] = static_cast<float> (res (c, 1));
        f.resBias[static_cast<size_t> (c)] = static_cast<float> (p[lay.resBias() + c]);
    }
    // Each layer holds ch scales followed by ch shifts. With 8 channels, channel 3 of layer 1 has
    // its scale at 19 and its shift at 27.
    const auto total = static_cast<size_t> (2 * lay.layers * ch);
    f.filmWeight.assign (total, 0.0f);
    f.filmBias.assign (total, 0.0f);
    for (int l = 0; l < lay.layers; ++l)
    {
        const ConstMap film (p.data() + lay.film (l), 4, ch);
        for (int c = 0; c < ch; ++c)
        {
            const auto scaleIndex = static_cast<size_t> (2 * ch * l + c);
            const auto shiftIndex = static_cast<size_t> (2 * ch * l + ch + c);
            f.filmWeight[scaleIndex] = static_cast<float> (film (0, c));
            f.filmBias[scaleIndex] = static_cast<float> (film (1, c));
            f.filmWeight[shiftIndex] = static_cast<float> (film (2, c));
            f.filmBias[shiftIndex] = static_cast<float> (film (3, c));
        }
    }
    f.linearWeight.resize (static_cast<size_t> (ch));
    for (int c = 0; c < ch; ++c)
        f.linearWeight[static_cast<size_t> (c)] = static_cast<float> (p[lay.head() + c]);
    f.linearBias = static_cast<float> (p[lay.size() - 1]);
    return f;
}

namespace
{
    // The activation of the block: the single-precision rational tanh.
    float tanhApprox (float v)
    {
        // Outside this range the result stays at the value for the limit, as the polynomials are
        // not meant to be used further out.
        const float x = std::clamp (v, -7.90531110763549805f, 7.90531110763549805f);
        // For so small an input, tanh differs from it by less than one float step.
        if (std::abs (v) < 0.0004f)
            return x;
        // Both polynomials depend only on the square, and the numerator is multiplied by x, so the
        // result is exactly odd.
        const float s = x * x;
        float p = -2.76076847742355e-16f;
        p = p * s + 2.00018790482477e-13f;
        p = p * s + -8.60467152213735e-11f;
        p = p * s + 5.12229709037114e-08f;
        p = p * s + 1.48572235717979e-05f;
        p = p * s + 6.37261928875436e-04f;
        p = p * s + 4.89352455891786e-03f;
        float q = 1.19825839466702e-06f;
        q = q * s + 1.18534705686654e-04f;
        q = q * s + 2.26843463243900e-03f;
        q = q * s + 4.89352518554385e-03f;
        return x * p / q;
    }

    // The block's forward pass over one stream of frames (frame-by-frame form of the
    // gathered-tap product), followed by the dense head.
    std::vector<float> runFilmStream (const FilmFile& f, const std::vector<float>& samples, float cond)
    {
        // Runs in float and applies all three taps, so it tests the file's contents as written
        // rather than the fitter's double-precision model.
        const int ch = f.channels;
        const auto n = static_cast<int> (samples.size());
        std::vector<float> input (static_cast<size_t> (2 * n));
        for (int t = 0; t < n; ++t)
        {
            input[static_cast<size_t> (2 * t)] = samples[static_cast<size_t> (t)];
            input[static_cast<size_t> (2 * t + 1)] = cond;
        }
        std::vector<float> skip (static_cast<size_t> (n * ch), 0.0f);
        std::vector<float> layerIn = input;
        int inCh = 2;
        for (int l = 0; l < f.layers; ++l)
        {
            // The spacing doubles with each layer and starts over after ten: layer 9 uses 512,
            // layer 10 uses 1.
            const int d = 1 << (l % 10);
            const auto& w = f.convWeight[static_cast<size_t> (l)];
            const auto& b = f.convBias[static_cast<size_t> (l)];
            std::vector<float> act (static_cast<size_t> (n * ch));
            for (int t = 0; t < n; ++t)
                for (int o = 0; o < ch; ++o)
                {
                    float acc = 0.0f;
                    for (int tap = 0; tap < 3; ++tap)
                    {
                        // With a spacing of 4, frame 10 reads frames 2, 6 and 10.
                        const int src = t - (2 - tap) * d;
                        if (src < 0)
                            continue; // reset history: silence before the stream
                        for (int j = 0; j < inCh; ++j)
                            acc += w[static_cast<size_t> ((o * inCh + j) * 3 + tap)] * layerIn[static_cast<size_t> (src * inCh + j)];
                    }
                    acc += b[static_cast<size_t> (o)];
                    const auto si = static_cast<size_t> (2 * ch * l + o);
                    const float gamma = f.filmWeight[si] * cond + f.filmBias[si];
                    const float beta = f.filmWeight[si + static_cast<size_t> (ch)] * cond + f.filmBias[si + static_cast<size_t> (ch)];
                    act[static_cast<size_t> (t * ch + o)] = tanhApprox (acc * gamma + beta);
                }
            // The skip sum must be taken before the residual is added, since act is then reused as
            // the next layer's input.
            for (size_t i = 0; i < act.size(); ++i)
                skip[i] += act[i];
            if (l == 0)
            {
                for (int t = 0; t < n; ++t)
                    for (int o = 0; o < ch; ++o)
                        act[static_cast<size_t> (t * ch + o)] += f.resWeight[static_cast<size_t> (2 * o)] * input[static_cast<size_t> (2 * t)]
                                                                 + f.resWeight[static_cast<size_t> (2 * o + 1)] * input[static_cast<size_t> (2 * t + 1)]
                                                                 + f.resBias[static_cast<size_t> (o)];
            }
            else
            {
                for (size_t i = 0; i < act.size(); ++i)
                    act[i] += layerIn[i];
            }
            // The row width changes with the data: two values per frame for the first layer, ch
            // from here on.
            layerIn = std::move (act);
            inCh = ch;
        }
        std::vector<float> out (static_cast<size_t> (n));
        for (int t = 0; t < n; ++t)
        {
            float acc = 0.0f;
            for (int c = 0; c < ch; ++c)
                acc += skip[static_cast<size_t> (t * ch + c)] * f.linearWeight[static_cast<size_t> (c)];
            out[static_cast<size_t> (t)] = acc + f.linearBias;
        }
        return out;
    }
} // namespace

// Plays the reported levels through the file's network at each reported knob and collects errors
// in stage units.
FitError evaluateFilmFile (const FilmFile& file, const FitTarget& target)
{
    FitError e;
    double sum = 0.0, energy = 0.0;
    size_t count = 0;
    // The fixed seed repeats the same orders on each run, so reported errors can be compared.
    Random order (0xf11bu);
    const float inv = 1.0f / target.norm;
    for (double k : reportKnobs (true))
    {
        std::vector<double> levels = reportLevels();
        // Shuffles the levels so that neighbouring frames are unrelated. Any weight on an earlier
        // tap would then show up as error.
        for (size_t i = levels.size() - 1; i > 0; --i)
            std::swap (levels[i], levels[order.next() % (i + 1)]);
        std::vector<float> samples;
        for (double x : levels)
            samples.push_back (static_cast<float> (x) * inv);
        // One extra silent frame at the end measures the output at rest; the loop over the levels
        // does not reach it.
        samples.push_back (0.0f);
        const auto out = runFilmStream (file, samples, static_cast<float> (k));
        for (size_t i = 0; i < levels.size(); ++i)
        {
            // Read back from the float sample, so the target is taken at the input the network
            // really received.
            const double u = samples[i];
            const double err = (out[i] - target.networkTarget (u, k)) * target.norm;
            // The energy comes from the stage's own output and not from the network's target, so
            // esr relates the error to the stage's signal.
            const double stageOut = characteristic::evaluate (target.stage, u * target.norm, k);
            sum += err * err;
            energy += stageOut * stageOut;
            e.peak = std::max (e.peak, std::abs (err));
            ++count;
        }
        e.idlePeak = std::max (e.idlePeak, std::abs (static_cast<double> (out.back())) * target.norm);
    }
    e.rms = std::sqrt (sum / static_cast<double> (count));
    e.esr = sum / energy;
    return e;
}

// Writes the flat arrays of the file as nested ones, in the index order that toFile stored them
// in. The error figures are copied as given, so they must come from evaluating this same file.
std::string filmDocument (const FilmFile& f, const FitTarget& target, const FitError& error)
{
    JsonWriter w;
    w.beginObject();
    for (int l = 0; l < f.layers; ++l)
    {
        const int in = f.inputsOf (l);
        const auto& weight = f.convWeight[static_cast<size_t> (l)];
        w.key ("conv" + std::to_string (l) + ".weight");
        w.beginArray();
        for (int o = 0; o < f.channels; ++o)
        {
            w.beginArray();
            for (int j = 0; j < in; ++j)
            {
                w.beginArray();
                for (int tap = 0; tap < 3; ++tap)
                    w.value (weight[static_cast<size_t> ((o * in + j) * 3 + tap)]);
                w.endArray();
            }
            w.endArray();
        }
        w.endArray();
        w.member ("conv" + std::to_string (l) + ".bias", f.convBias[static_cast<size_t> (l)]);
    }
    w.key ("res_proj.weight");
    w.beginArray();
    for (int c = 0; c < f.channels; ++c)
    {
        w.beginArray();
        // Every weight gets an array of its own, giving the shape channels x 2 x 1.
        for (int j = 0; j < 2; ++j)
        {
            w.beginArray();
            w.value (f.resWeight[static_cast<size_t> (2 * c + j)]);
            w.endArray();
        }
        w.endArray();
    }
    w.endArray();
    w.member ("res_proj.bias", f.resBias);
    w.key ("film.weight");
    w.beginArray();
    // One row per scale or shift with a single column, as the knob is the only conditioning input.
    for (float v : f.filmWeight)
    {
        w.beginArray();
        w.value (v);
        w.endArray();
    }
    w.endArray();
    w.member ("film.bias", f.filmBias);
    w.key ("linear.weight");
    w.beginArray();
    w.array (f.linearWeight);
    w.endArray();
    w.key ("linear.bias");
    w.beginArray();
    w.value (f.linearBias);
    w.endArray();

    w.key ("__metadata__");
    w.beginObject();
    w.member ("architecture", "FiLMHybrid");
    w.member ("input_size", 2);
    w.member ("conv_channels", f.channels);
    w.member ("kernel_size", 3);
    w.member ("num_layers", f.layers);
    // Has to match the spacing rule in runFilmStream.
    std::vector<int> dilations;
    for (int l = 0; l < f.layers; ++l)
        dilations.push_back (1 << (l % 10));
    w.member ("dilations", dilations);
    w.member ("norm_factor", static_cast<double> (target.norm));
    w.member ("gain_min_db", characteristic::gainMinDb (target.stage));
    w.member ("gain_max_db", characteristic::gainMaxDb (target.stage));
    w.member ("residual", target.residual);
    w.member ("best_loss", error.esr);
    w.member ("best_loss_mode", "esr");
    w.key ("training_info");
    w.beginObject();
    w.member ("method", "current-frame taps only, least-squares fit to the transfer characteristic");
    w.member ("best_esr", error.esr);
    w.member ("rms_error", error.rms);
    w.member ("peak_error", error.peak);
    w.endObject();
    w.endObject();
    w.endObject();
    return w.text() + "\n";
}
} // namespace tarvo::resgen
