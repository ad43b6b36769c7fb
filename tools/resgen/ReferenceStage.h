#pragma once

// The reference model of the tube stage and of the transformer stage, with memory: the
// ground truth from which the static curves are measured and against which the networks
// are trained and checked. Header-only and free of JUCE so that the generator, the
// renderer, the training tool and the tests share one definition. docs/MODELS.md
// explains the equations and the time constants.
//
// Domain: the same as TransferCharacteristic.h. x is the stage sample after the
// reference-level scaling (full scale 1), knob is the stage knob 0..1 as there, and the
// output has unity average gain at -18 dBFS. For a slow sine (tube) or a mid-band sine
// (transformer) the output follows the static characteristic closely.
//
// Tube: x -> drive-dependent one-pole low-pass (Miller capacitance) -> grid voltage
// v = g xf + b - c -> M (tanh v - tanh b). c is the charge of the coupling capacitor:
// grid current charges it quickly whenever v exceeds the conduction threshold, and it
// leaks away through the grid resistor.
//
// Transformer: the core flux psi is a leaky integral of the driven input g x; a
// magnetising term m(psi), steep near saturation and with a small play (backlash)
// hysteresis, is lost across the source impedance before the pattern's curve:
// y = M T(g x - m). The flux of a sine grows as its frequency falls, so low frequencies
// saturate more at equal level.

#include "TransferCharacteristic.h"

#include <algorithm>
#include <cmath>

namespace tarvo::reference
{
using characteristic::Stage;

// Time constants and levels (documented in docs/MODELS.md).
namespace constants
{
    // Tube: Miller low-pass corner 40 kHz at knob 0 falling geometrically to 13 kHz at knob 1.
    constexpr double millerCornerMinDrive = 40000.0;
    constexpr double millerCornerMaxDrive = 13000.0;
    // Grid-current conduction threshold on the grid voltage v (tanh units).
    constexpr double gridThreshold = 1.5;
    // Charging through the conducting grid (attack) and recovery through the grid resistor.
    constexpr double biasAttackSeconds = 0.0005;
    constexpr double biasReleaseSeconds = 0.020;

    // Transformer: a sine at fluxReferenceHz has a flux amplitude equal to its driven
    // amplitude g |x|; the winding resistance makes the integrator leak below fluxLeakHz.
    constexpr double fluxReferenceHz = 100.0;
    constexpr double fluxLeakHz = 5.0;
    // Weight of the magnetising term, and the play hysteresis: half-width of the play on
    // the flux and the share of the magnetising term that follows the lagging flux.
    constexpr double magnetisingWeight = 0.3;
    constexpr double hysteresisWidth = 0.1;
    constexpr double hysteresisShare = 0.3;

    // Inputs beyond +-inputLimit (60 dB above full scale) are held there: every state
    // stays finite for any finite input.
    constexpr double inputLimit = 1000.0;
} // namespace constants

inline double millerCornerHz (double knob)
{
    const double k = std::clamp (knob, 0.0, 1.0);
    return constants::millerCornerMinDrive
         * std::pow (constants::millerCornerMaxDrive / constants::millerCornerMinDrive, k);
}

// First-order low-pass H(z) = g (1 + q/z) / (1 - p/z) whose magnitude matches the
// analog one-pole 1 / (1 + s/wc) exactly at DC, 10 kHz and 20 kHz (or at a quarter and
// 0.45 of the sample rate when that is lower), so that the response below 20 kHz is
// nearly the same at 44.1 kHz and at 192 kHz, even for corners above the Nyquist
// frequency.
struct OnePoleLowPass
{
    double g = 1.0, q = 0.0, p = 0.0;

    void design (double cornerHz, double sampleRate)
    {
        // |H|^2 = (al + be c) / (1 + p^2 - 2 p c) with c = cos w, al = g^2 (1 + q^2),
        // be = 2 g^2 q. Requiring it at three frequencies fixes p through the vanishing
        // second divided difference over c, then al and be.
        const double f[3] = { 0.0, std::min (10000.0, 0.25 * sampleRate), std::min (20000.0, 0.45 * sampleRate) };
        double c[3], m[3];
        for (int i = 0; i < 3; ++i)
        {
            c[i] = std::cos (2.0 * M_PI * f[i] / sampleRate);
            m[i] = 1.0 / (1.0 + (f[i] / cornerHz) * (f[i] / cornerHz));
        }
        const auto second = [&c] (const double* v) {
            return ((v[2] - v[1]) / (c[2] - c[1]) - (v[1] - v[0]) / (c[1] - c[0])) / (c[2] - c[0]);
        };
        const double mc[3] = { m[0] * c[0], m[1] * c[1], m[2] * c[2] };
        const double a = second (m), b = second (mc);
        // a p^2 - 2 b p + a = 0; the root inside the unit circle.
        const double large = b + std::copysign (std::sqrt (std::max (0.0, b * b - a * a)), b);
        p = large == 0.0 ? 0.0 : a / large;
        const auto rhs = [&] (int i) { return m[i] * (1.0 + p * p - 2.0 * p * c[i]); };
        const double be = (rhs (1) - rhs (0)) / (c[1] - c[0]);
        const double al = rhs (0) - be * c[0];
        const double sum = std::sqrt (std::max (0.0, al + be));  // g (1 + q)
        const double diff = std::sqrt (std::max (0.0, al - be)); // g (1 - q)
        g = 0.5 * (sum + diff);
        q = (sum - diff) / (sum + diff);
    }
};

class ReferenceStage
{
public:
    ReferenceStage (Stage s, double sampleRate)
        : stage (s), rate (sampleRate)
    {
        const double dt = 1.0 / rate;
        const double ta = constants::biasAttackSeconds, tr = constants::biasReleaseSeconds;
        releaseDecay = std::exp (-dt / tr);
        chargeDecay = std::exp (-dt * (1.0 / ta + 1.0 / tr));
        chargeTarget = tr / (ta + tr);

        // Leaky integrator omegaRef / (s + omegaLeak) by the bilinear transform.
        const double k = 2.0 * rate;
        const double wl = 2.0 * M_PI * constants::fluxLeakHz;
        const double wr = 2.0 * M_PI * constants::fluxReferenceHz;
        fluxFeedback = (k - wl) / (k + wl);
        fluxInput = wr / (k + wl);
        reset();
    }

    Stage getStage() const { return stage; }
    double getSampleRate() const { return rate; }

    void reset()
    {
        lpState = 0.0;
        lpPrevInput = 0.0;
        charge = 0.0;
        fluxState = 0.0;
        fluxPrevInput = 0.0;
        play = 0.0;
        cachedKnob = -1.0;
    }

    double process (double x, double knob)
    {
        if (! (std::abs (x) <= constants::inputLimit))
            x = std::isnan (x) ? 0.0 : std::copysign (constants::inputLimit, x);
        if (std::isnan (knob))
            knob = 0.0;
        if (! (knob == cachedKnob))
            setKnob (knob);
        return stage == Stage::tube ? processTube (x) : processTransformer (x);
    }

    // The tube's bias shift c (grid-voltage units, >= 0) after the last sample.
    double biasShift() const { return charge; }
    // The transformer's drive-scaled core flux after the last sample.
    double flux() const { return fluxState; }

    // The transformer's magnetising term for the flux psi and the play output p.
    static double magnetising (Stage stage, double psi, double p)
    {
        const double s = constants::hysteresisShare;
        return constants::magnetisingWeight * ((1.0 - s) * saturationExcess (stage, psi) + s * saturationExcess (stage, p));
    }

    // The part of the magnetising current beyond the linear one, as a function of flux:
    // zero with zero slope at rest, rising steeply past the knee.
    static double saturationExcess (Stage stage, double psi)
    {
        if (stage == Stage::transformerB)
        {
            // Stays linear longer and bends with a harder knee, as pattern B's curve does.
            const double p2 = psi * psi;
            return psi - psi / std::sqrt (std::sqrt (1.0 + p2 * p2));
        }
        return psi - std::tanh (psi);
    }

private:
    void setKnob (double knob)
    {
        cachedKnob = knob;
        const double k = std::clamp (knob, 0.0, 1.0);
        drive = characteristic::detail::driveFactor (stage, k);
        makeUp = characteristic::makeUpFactor (stage, k);
        if (stage == Stage::tube)
        {
            bias = 0.1 + 0.3 * k;
            tanhBias = std::tanh (bias);
            lowPass.design (millerCornerHz (k), rate);
        }
    }

    double processTube (double x)
    {
        const double xf = lowPass.g * (x + lowPass.q * lpPrevInput) + lowPass.p * lpState;
        lpPrevInput = x;
        lpState = flushed (xf);

        // The coupling capacitor: exact step of dc/dt = max(0, u - c)/ta - c/tr for the
        // drive u above the threshold, held over the sample.
        const double u = drive * xf + bias - constants::gridThreshold;
        if (u > charge)
        {
            const double target = u * chargeTarget;
            charge = target + (charge - target) * chargeDecay;
        }
        else
        {
            charge *= releaseDecay;
        }
        charge = flushed (charge);

        const double v = drive * xf + bias - charge;
        return makeUp * (std::tanh (v) - tanhBias);
    }

    double processTransformer (double x)
    {
        const double driven = drive * x;
        fluxState = flushed (fluxFeedback * fluxState + fluxInput * (driven + fluxPrevInput));
        fluxPrevInput = driven;
        play = std::clamp (play, fluxState - constants::hysteresisWidth, fluxState + constants::hysteresisWidth);
        const double v = driven - magnetising (stage, fluxState, play);
        if (stage == Stage::transformerB)
        {
            const double v2 = v * v;
            return makeUp * v / std::sqrt (std::sqrt (1.0 + v2 * v2));
        }
        return makeUp * std::tanh (v);
    }

    static double flushed (double v) { return std::abs (v) < 1.0e-30 ? 0.0 : v; }

    Stage stage;
    double rate;

    double cachedKnob = -1.0;
    double drive = 1.0, makeUp = 1.0, bias = 0.0, tanhBias = 0.0;

    OnePoleLowPass lowPass;
    double lpState = 0.0, lpPrevInput = 0.0;
    double charge = 0.0, releaseDecay = 0.0, chargeDecay = 0.0, chargeTarget = 0.0;

    double fluxFeedback = 0.0, fluxInput = 0.0;
    double fluxState = 0.0, fluxPrevInput = 0.0, play = 0.0;
};
} // namespace tarvo::reference
