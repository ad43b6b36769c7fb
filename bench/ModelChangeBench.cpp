// The callback in which a processing model starts, against a steady callback of the same
// size with the same model: after a change of "modelMode", and after a transport jump back
// (a loop wrap), which restarts the model. 128 samples at 48 kHz, 2x, real time.
//
// Counters: changeUs / jumpUs = mean time of the callback that takes the start, steadyUs =
// mean of the steady callbacks, ratio = start / steady, maxRatio = slowest start / steady.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
constexpr int block = 128;
constexpr double rate = 48000.0;

struct MovingPlayHead : juce::AudioPlayHead
{
    juce::int64 samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }
};

struct Rig
{
    VantrelProcessor proc;
    MovingPlayHead head;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    long phase = 0;

    Rig (int model, bool tubeOn)
    {
        proc.cachedParam (tarvo::CachedParam::modelMode)->store ((float) model);
        proc.cachedParam (tarvo::CachedParam::tubeBypass)->store (tubeOn ? 0.0f : 1.0f);
        proc.setRateAndBufferSizeDetails (rate, block);
        proc.prepareToPlay (rate, block);
        proc.setPlayHead (&head);
    }

    ~Rig() { proc.setPlayHead (nullptr); }

    void setModel (int m) { proc.cachedParam (tarvo::CachedParam::modelMode)->store ((float) m); }

    /** One callback; returns its duration in microseconds. */
    double callback()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.3f * (float) std::sin (0.0523 * (double) (phase + i)) * (c == 0 ? 1.0f : -0.7f));
        phase += block;
        const auto t0 = std::chrono::steady_clock::now();
        proc.processBlock (buffer, midi);
        const auto t1 = std::chrono::steady_clock::now();
        head.samples += block;
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::micro> (t1 - t0).count();
    }

    /** Steady callbacks after any transition has ended; returns their mean. */
    double steady (int count)
    {
        for (int k = 0; k < 8; ++k)
            callback();
        double sum = 0.0;
        for (int k = 0; k < count; ++k)
            sum += callback();
        return sum / count;
    }
};

/** The timed start callbacks of one benchmark against the steady ones measured before each. */
struct Starts
{
    double startSum = 0.0, startMax = 0.0, steadySum = 0.0;
    int n = 0;

    void add (benchmark::State& state, double startUs, double steadyUs)
    {
        state.SetIterationTime (startUs * 1e-6);
        startSum += startUs;
        startMax = std::max (startMax, startUs);
        steadySum += steadyUs;
        ++n;
    }

    void report (benchmark::State& state, const char* name) const
    {
        const double start = startSum / n, steadyMean = steadySum / n;
        state.counters[name] = start;
        state.counters["steadyUs"] = steadyMean;
        state.counters["ratio"] = start / steadyMean;
        state.counters["maxRatio"] = startMax / steadyMean;
    }
};

// Args: model before, model after, tube stage on.
void BM_ModelChangeCallback (benchmark::State& state)
{
    const int from = (int) state.range (0), to = (int) state.range (1);
    Rig rig (to, state.range (2) != 0);
    Starts starts;
    for (auto _ : state)
    {
        const double steadyMean = rig.steady (4);
        rig.setModel (from);
        rig.steady (1);
        rig.setModel (to);
        starts.add (state, rig.callback(), steadyMean);
    }
    starts.report (state, "changeUs");
}

// Args: model, tube stage on.
void BM_TransportJumpCallback (benchmark::State& state)
{
    Rig rig ((int) state.range (0), state.range (1) != 0);
    Starts starts;
    for (auto _ : state)
    {
        rig.head.samples = 10 * (juce::int64) rate;
        const double steadyMean = rig.steady (4);
        rig.head.samples = 0; // the loop wraps back
        starts.add (state, rig.callback(), steadyMean);
    }
    starts.report (state, "jumpUs");
}
} // namespace

using tarvo::modelExtreme;
using tarvo::modelHybrid;
using tarvo::modelHybridMinus;
using tarvo::modelHybridPlus;
using tarvo::modelProfessional;
using tarvo::modelProfessionalPlus;
using tarvo::modelStandard;

BENCHMARK (BM_ModelChangeCallback)
    ->ArgNames ({ "from", "to", "tube" })
    ->Args ({ modelStandard, modelProfessional, 0 })
    ->Args ({ modelStandard, modelExtreme, 0 })
    ->Args ({ modelProfessional, modelExtreme, 1 })
    ->Args ({ modelExtreme, modelProfessionalPlus, 1 })
    ->Args ({ modelProfessional, modelHybridPlus, 0 })
    ->Args ({ modelHybridMinus, modelHybrid, 1 })
    ->Args ({ modelExtreme, modelStandard, 0 })
    ->UseManualTime()
    ->Iterations (40)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_TransportJumpCallback)
    ->ArgNames ({ "model", "tube" })
    ->Args ({ modelProfessional, 0 })
    ->Args ({ modelExtreme, 1 })
    ->Args ({ modelHybridMinus, 0 })
    ->Args ({ modelHybridPlus, 1 })
    ->Args ({ modelStandard, 0 })
    ->UseManualTime()
    ->Iterations (40)
    ->Unit (benchmark::kMicrosecond);
