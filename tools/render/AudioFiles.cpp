/*
 * Moves float sample buffers in and out of WAV files, measures their levels and synthesises a
 * repeatable stereo signal. Reading compares the length in the header with the bytes on disk
 * before it allocates, then runs the samples through the level measurement to count those that are
 * not finite. Writing fills a sibling file and moves it over the target as the last step. A
 * failure comes back as false with a text in error, while a condition that still yields samples
 * goes to warnings. The functions share no state, so they can be called in any order.
 */
#include "AudioFiles.h"

#include <cmath>
#include <cstring>

namespace tarvo::render
{
namespace
{
/** Bytes of sample data the file really holds after its "data" chunk header, or -1 when
    no such chunk is found. RIFF and RF64 files alike. */
juce::int64 dataBytesPresent (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;
    char tag[4];
    if (in.read (tag, 4) != 4 || (std::memcmp (tag, "RIFF", 4) != 0 && std::memcmp (tag, "RF64", 4) != 0))
        return -1;
    // The RIFF id, the 4-byte size and the form type take 12 bytes; the first chunk header follows
    // them.
    in.setPosition (12);
    while (! in.isExhausted())
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return -1;
        // Going through uint32 keeps a chunk size of 2 GiB or more from turning negative and
        // moving the position backwards.
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        // Measured to the end of the file, because the chunk's own size field is what a cut-off
        // file gets wrong. Later chunks are counted too, so the caller uses the figure just to
        // shorten the length.
        if (std::memcmp (id, "data", 4) == 0)
            return std::max<juce::int64> (0, file.getSize() - in.getPosition());
        // RIFF chunks are padded to an even length: a 5-byte chunk moves the position on by 6.
        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return -1;
    }
    return -1;
}
} // namespace

bool readWav (const juce::File& file, AudioFile& result, juce::String& error, juce::StringArray& warnings)
{
    if (! file.existsAsFile())
    {
        error = "input file not found: " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    // The reader takes over the stream; the true has the stream deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "not a readable WAV file: " + file.getFullPathName();
        return false;
    }
    // AudioBuffer counts samples in int, so a longer file has to be refused before the narrowing
    // cast below.
    if (reader->numChannels < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
    {
        error = "unsupported WAV layout in " + file.getFullPathName();
        return false;
    }

    // The reader takes the length from the header and makes up zeros for what is missing;
    // only the samples really there are rendered.
    auto length = (int) reader->lengthInSamples;
    // One sample for each channel: 2 channels of 24 bits make 6 bytes.
    const auto frameBytes = (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;
    const auto present = dataBytesPresent (file);
    // With 6-byte frames, 6003 bytes present give 1000 samples, the cut-off frame being dropped; a
    // header declaring 1500 is then overruled. A result of -1 leaves the header's length in force.
    if (frameBytes > 0 && present >= 0 && present / frameBytes < length)
    {
        warnings.add (file.getFileName() + " ends after " + juce::String (present / frameBytes) + " of the "
                      + juce::String (length) + " samples its header declares; the samples present are rendered");
        length = (int) (present / frameBytes);
    }

    result.samples.setSize ((int) reader->numChannels, length);
    result.sampleRate = reader->sampleRate;
    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        error = "reading failed: " + file.getFullPathName();
        return false;
    }

    if (const auto nonFinite = measureLevels (result.samples).nonFinite; nonFinite > 0)
        warnings.add (file.getFileName() + " holds " + juce::String (nonFinite)
                      + " NaN or infinite samples; they are handed to the plug-in as they are");
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
               int bitsPerSample, juce::String& error)
{
    // Write next to the target and move into place, so a failed run never leaves a
    // half-written file under the requested name.
    const auto temp = file.getSiblingFile (file.getFileName() + ".partial");
    // JUCE file streams append to an existing file, so a leftover from an interrupted run has to
    // go first.
    temp.deleteFile();
    {
        // The enclosing block ends before the move, because destroying the writer is what
        // completes the WAV header and closes the file.
        auto stream = temp.createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        // The writer owns the stream only if it could be created, so the unique_ptr keeps it until
        // the null check has passed.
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
            // Destroying the writer closes the file before it is deleted.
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

// An empty, silent or all-NaN buffer keeps the -inf defaults of Levels. For the samples 1, 0, 0, 0
// the peak is 0 dB and the RMS is 10 * log10 (1 / 4), about -6.02 dB.
Levels measureLevels (const juce::AudioBuffer<float>& samples)
{
    Levels levels;
    double peak = 0.0, sumSquares = 0.0, counted = 0.0;

    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        const auto* data = samples.getReadPointer (ch);
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const double v = data[i];
            if (! std::isfinite (v))
                ++levels.nonFinite;
            if (std::isnan (v))
                continue; // no level at all; counted above
            peak = std::max (peak, std::abs (v));
            // The largest finite float squared is about 1.2e77, so this double sum turns infinite
            // only through an infinite sample.
            sumSquares += v * v;
            counted += 1.0;
        }
    }

    if (peak > 0.0)
        levels.peakDb = std::isinf (peak) ? HUGE_VAL : 20.0 * std::log10 (peak);
    // The mean square is a power, hence the factor 10 where the peak uses 20.
    if (counted > 0.0 && sumSquares > 0.0)
        levels.rmsDb = std::isinf (sumSquares) ? HUGE_VAL : 10.0 * std::log10 (sumSquares / counted);
    return levels;
}

juce::String formatDb (double db)
{
    if (std::isnan (db) || db == -HUGE_VAL)
        return "-inf";
    if (db == HUGE_VAL)
        return "inf";
    return juce::String (db, 2);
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
        // At 48 kHz the fade is 480 samples: the gain climbs from 0 to 479/480, and the tail
        // mirrors it, reaching 0 on the last sine sample.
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
    // Unsigned wrap-around supplies the modulo 2^32. The low 8 bits are dropped because they
    // repeat soonest in such a generator; the 24 left map to -1 up to just below 1.
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    };

    const double burstPeak = std::pow (10.0, -6.0 / 20.0);
    const int burstLength = samplesFor (0.050);
    const int burstStart[2] = { samplesFor (2.25), samplesFor (2.35) };
    // Both channels draw from the same running state, so their bursts differ, and swapping the
    // loops would change the output.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < burstLength; ++i)
        {
            // A Hann window, 0 at both ends, lets the burst start and stop without a click.
            const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (burstLength - 1));
            out.setSample (ch, burstStart[ch] + i, (float) (burstPeak * window * noise()));
        }

    return out;
}
} // namespace tarvo::render
