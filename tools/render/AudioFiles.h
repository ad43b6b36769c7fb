#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarvo::render
{
struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a whole WAV file; returns false with a one-line reason on failure. A file that
    ends before the samples its header declares gives the samples present, and one holding
    NaN or infinite samples gives them as they are; each adds a one-line warning. */
bool readWav (const juce::File& file, AudioFile& result, juce::String& error, juce::StringArray& warnings);

/** Writes a WAV file (32 bits are written as IEEE float, 16 and 24 as integers). */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
               int bitsPerSample, juce::String& error);

struct Levels
{
    double peakDb = -HUGE_VAL; // over all channels, dBFS; +inf when a sample is infinite
    double rmsDb = -HUGE_VAL;  // over all channels and samples, dBFS; +inf likewise
    juce::int64 nonFinite = 0; // NaN and infinite samples; NaNs have no level and are left out
};

Levels measureLevels (const juce::AudioBuffer<float>& samples);

/** dB figure for machine-readable output: "-inf" for silence, "inf" for an infinite
    level, else two decimals. */
juce::String formatDb (double db);

/** The built-in test signal, stereo: 2 s of a 440 Hz sine at -12 dBFS with 10 ms fades,
    then a 50 ms noise burst peaking at -6 dBFS (left at 2.25 s, right at 2.35 s so that a
    swapped channel pair shows), then silence to 2.6 s. Deterministic for a given rate. */
juce::AudioBuffer<float> makeTestSignal (double sampleRate);
} // namespace tarvo::render
