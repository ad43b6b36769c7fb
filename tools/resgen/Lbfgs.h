#pragma once

// Limited-memory BFGS with a backtracking line search. Every accepted step lowers the
// objective, so a model started from a smaller model's solution never ends worse than
// it. Fixed iteration counts keep the result independent of timing.

#include <Eigen/Dense>

#include <deque>
#include <functional>

namespace tarvo::resgen
{
// objective (x, gradient) returns the value at x and writes the gradient.
using Objective = std::function<double (const Eigen::VectorXd&, Eigen::VectorXd&)>;

inline double minimiseLbfgs (const Objective& objective, Eigen::VectorXd& x, int maxIterations, int memory = 12)
{
    const Eigen::Index n = x.size();
    Eigen::VectorXd g (n), gNew (n), xNew (n);
    double fx = objective (x, g);

    std::deque<Eigen::VectorXd> sHist, yHist;
    std::deque<double> rhoHist;
    std::vector<double> alpha;

    for (int iteration = 0; iteration < maxIterations; ++iteration)
    {
        // Two-loop recursion for the search direction.
        Eigen::VectorXd q = g;
        alpha.assign (sHist.size(), 0.0);
        for (int i = static_cast<int> (sHist.size()) - 1; i >= 0; --i)
        {
            alpha[static_cast<size_t> (i)] = rhoHist[static_cast<size_t> (i)] * sHist[static_cast<size_t> (i)].dot (q);
            q -= alpha[static_cast<size_t> (i)] * yHist[static_cast<size_t> (i)];
        }
        double scale = 1.0;
        if (! sHist.empty())
            scale = sHist.back().dot (yHist.back()) / yHist.back().squaredNorm();
        else
            scale = 1.0 / std::max (1.0, g.norm());
        q *= scale;
        for (size_t i = 0; i < sHist.size(); ++i)
        {
            const double beta = rhoHist[i] * yHist[i].dot (q);
            q += (alpha[i] - beta) * sHist[i];
        }
        Eigen::VectorXd d = -q;
        double slope = g.dot (d);
        if (! (slope < 0.0))
        {
            sHist.clear();
            yHist.clear();
            rhoHist.clear();
            d = -g / std::max (1.0, g.norm());
            slope = g.dot (d);
            if (! (slope < 0.0))
                break;
        }

        double step = 1.0;
        bool accepted = false;
        double fNew = fx;
        for (int tries = 0; tries < 40; ++tries)
        {
            xNew = x + step * d;
            fNew = objective (xNew, gNew);
            if (std::isfinite (fNew) && fNew <= fx + 1e-4 * step * slope)
            {
                accepted = true;
                break;
            }
            step *= 0.5;
        }
        if (! accepted)
            break;

        Eigen::VectorXd s = xNew - x;
        Eigen::VectorXd y = gNew - g;
        const double sy = s.dot (y);
        if (sy > 1e-12 * s.norm() * y.norm())
        {
            sHist.push_back (std::move (s));
            yHist.push_back (std::move (y));
            rhoHist.push_back (1.0 / sy);
            if (static_cast<int> (sHist.size()) > memory)
            {
                sHist.pop_front();
                yHist.pop_front();
                rhoHist.pop_front();
            }
        }
        x = xNew;
        g = gNew;
        fx = fNew;
    }
    return fx;
}
} // namespace tarvo::resgen
