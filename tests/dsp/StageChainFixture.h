/*
 * Drives a prepared processor block by block as a host would. Parameters go in through set, and
 * runTone synthesises a stereo test signal and passes it through processBlock. The rate and block
 * size stored by prepare are what runTone builds its signal from, so prepare has to come first.
 * The running phase joins successive blocks without a break, and the static helpers then judge the
 * returned buffer.
 */
#pragma once

#include "dsp/FilterShelfDesign.h"
#include "processor/PluginProcessor.h"

#include "StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarvo::test
{
/** A prepared processor driven through its host callback, with parameters set as the host
    sets them. */
struct StageChainFixture : ::testing::Test
{
    std::unique_ptr<VantrelProcessor> proc = std::make_unique<VantrelProcessor>();
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int blockSize = 256;
    // Counted in samples, not radians. Neither prepare nor set rewinds it; a test that wants the
    // same material again sets it to 0 itself.
    double phase = 0.0;

    // Takes the value in the parameter's own units and normalises it for the host call. On an
    // unknown id the assertion only leaves this function: the failure is recorded, but the calling
    // test runs on.
    void set (const char* id, float plain)
    {
        auto* p = proc->apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float get (const char* id) { return proc->apvts.getRawParameterValue (id)->load(); }

    void prepare (double sr, int block)
    {
        sampleRate = sr;
        blockSize = block;
        proc->setRateAndBufferSizeDetails (sr, block);
        proc->prepareToPlay (sr, block);
    }

    /** Every stage on, with settings that make each of them audible. */
    void allStagesOn()
    {
        for (const char* id : { "tubeBypass", "transBypass", "clipBypass", "hysteresisBypass", "lowShelfBypass",
                                "highShelfBypass", "hpfBypass" })
            set (id, 0.0f);
        set ("tubeDrive", 70.0f);
        set ("transTolerance", 60.0f);
        set ("analogExpansion", 80.0f);
        set ("hysteresis", 6.0f);
        set ("hysteresisBloom", 4.0f);
        set ("lowShelfGain", 4.0f);
        set ("highShelfGain", -3.0f);
        set ("analogClipTone", 9.0f);
        set ("dryWet", 100.0f);
    }

    /** A block of a two-tone signal (continuous across calls), run through the processor. */
    template <typename T = float>
    juce::AudioBuffer<T> runTone (double amplitude, int samples = -1)
    {
        const int n = samples < 0 ? blockSize : samples;
        juce::AudioBuffer<T> b (2, n);
        for (int i = 0; i < n; ++i, phase += 1.0)
        {
            const double t = phase / sampleRate;
            // Each channel's two weights add up to 1, so amplitude bounds the input peak. The
            // tones differ between the channels, so neither their sum nor their difference is
            // silent.
            b.setSample (0, i, (T) (amplitude * (0.7 * std::sin (6.283185307179586 * 110.0 * t) + 0.3 * std::sin (6.283185307179586 * 2750.0 * t))));
            b.setSample (1, i, (T) (amplitude * (0.6 * std::sin (6.283185307179586 * 165.0 * t) + 0.4 * std::sin (6.283185307179586 * 1900.0 * t))));
        }
        proc->processBlock (b, midi);
        return b;
    }

    // The limit itself still passes; NaN and infinity are caught by isfinite before the
    // comparison.
    template <typename T>
    static bool allFinite (const juce::AudioBuffer<T>& b, T limit = T (1000))
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const T v = b.getSample (c, i);
                if (! std::isfinite (v) || std::abs (v) > limit)
                    return false;
            }
        return true;
    }

    template <typename T>
    static double rms (const juce::AudioBuffer<T>& b, int channel)
    {
        double s = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
            s += (double) b.getSample (channel, i) * (double) b.getSample (channel, i);
        return std::sqrt (s / std::max (1, b.getNumSamples()));
    }
};
} // namespace tarvo::test
