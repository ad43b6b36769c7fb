#include "AudioFiles.h"

#include <cmath>

namespace tarvo::render
{
bool readWav (const juce::File& file, AudioFile& result, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "input file not found: " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "not a readable WAV file: " + file.getFullPathName();
        return false;
    }
    if (reader->numChannels < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
    {
        error = "unsupported WAV layout in " + file.getFullPathName();
        return false;
    }

    const auto length = (int) reader->lengthInSamples;
    result.samples.setSize ((int) reader->numChannels, length);
    result.sampleRate = reader->sampleRate;
    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        error = "reading failed: " + file.getFullPathName();
        return false;
    }
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
               int bitsPerSample, juce::String& error)
{
    // Write next to the target and move into place, so a failed run never leaves a
    // half-written file under the requested name.
    const auto temp = file.getSiblingFile (file.getFileName() + ".partial");
    temp.deleteFile();
    {
        auto stream = temp.createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot create a WAV writer for " + file.getFullPathName();
            return false;
        }
        stream.release(); // owned by the writer now

        if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
        {
            error = "writing failed: " + file.getFullPathName();
            writer.reset();
            temp.deleteFile();
            return false;
        }
    }

    if (! temp.moveFileTo (file))
    {
        error = "cannot move the output into place: " + file.getFullPathName();
        temp.deleteFile();
        return false;
    }
    return true;
}

Levels measureLevels (const juce::AudioBuffer<float>& samples)
{
    double peak = 0.0, sumSquares = 0.0;
    const auto n = (double) samples.getNumSamples() * samples.getNumChannels();

    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        const auto* data = samples.getReadPointer (ch);
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const double v = data[i];
            peak = std::max (peak, std::abs (v));
            sumSquares += v * v;
        }
    }

    Levels levels;
    if (peak > 0.0)
        levels.peakDb = 20.0 * std::log10 (peak);
    if (n > 0 && sumSquares > 0.0)
        levels.rmsDb = 10.0 * std::log10 (sumSquares / n);
    return levels;
}

juce::String formatDb (double db)
{
    return std::isfinite (db) ? juce::String (db, 2) : juce::String ("-inf");
}

juce::AudioBuffer<float> makeTestSignal (double sampleRate)
{
    const auto samplesFor = [sampleRate] (double seconds) { return (int) std::lround (seconds * sampleRate); };

    juce::AudioBuffer<float> out (2, samplesFor (2.6));
    out.clear();

    const double sineAmplitude = std::pow (10.0, -12.0 / 20.0);
    const int sineLength = samplesFor (2.0);
    const int fade = samplesFor (0.010);
    for (int i = 0; i < sineLength; ++i)
    {
        double gain = 1.0;
        if (i < fade)
            gain = (double) i / fade;
        else if (i >= sineLength - fade)
            gain = (double) (sineLength - 1 - i) / fade;

        const auto v = (float) (sineAmplitude * gain * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate));
        out.setSample (0, i, v);
        out.setSample (1, i, v);
    }

    // A fixed-seed linear congruential generator keeps the burst identical on every run.
    std::uint32_t state = 0x2545F491u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    };

    const double burstPeak = std::pow (10.0, -6.0 / 20.0);
    const int burstLength = samplesFor (0.050);
    const int burstStart[2] = { samplesFor (2.25), samplesFor (2.35) };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < burstLength; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (burstLength - 1));
            out.setSample (ch, burstStart[ch] + i, (float) (burstPeak * window * noise()));
        }

    return out;
}
} // namespace tarvo::render
