/*
 * Converts between signal files and per-channel vectors of doubles, choosing raw float32 or WAV by
 * the file name alone. Reading loads the whole file into memory and decodes from there; writing
 * builds the complete output in a string first, so a signal refused on the way leaves an existing
 * file untouched. Numbers are put together byte by byte with shifts, which makes the result
 * independent of the host's byte order. Failures leave as std::runtime_error with the path in the
 * message.
 */
#include "SignalFiles.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvo::refstage
{
namespace
{
    // Starts at the highest byte, so 0x34 0x12 gives 0x1234. Takes at most 4 bytes and checks no
    // bounds; callers make sure the bytes exist.
    uint32_t readLe (const unsigned char* p, int bytes)
    {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }

    // Writes the low byte first and drops whatever does not fit: 0x1234 in 2 bytes becomes 0x34
    // 0x12.
    void putLe (std::string& out, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back (static_cast<char> ((v >> (8 * i)) & 0xffu));
    }

    std::vector<unsigned char> readBytes (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
            throw std::runtime_error ("cannot open " + path);
        return std::vector<unsigned char> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }

    void writeBytes (const std::string& path, const std::string& bytes)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        // After a failed open this write does nothing and the stream stays failed, so the one
        // check below covers both cases.
        out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
        if (! out)
            throw std::runtime_error ("cannot write " + path);
    }

    float floatFromBits (uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    Signal readWav (const std::string& path)
    {
        const auto bytes = readBytes (path);
        const auto bad = [&path] (const char* why) { return std::runtime_error (path + ": " + why); };
        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            throw bad ("not a RIFF/WAVE file");

        int format = 0, channels = 0, bits = 0;
        double rate = 0.0;
        const unsigned char* samples = nullptr;
        size_t sampleBytes = 0;
        for (size_t pos = 12; pos + 8 <= bytes.size();)
        {
            const unsigned char* chunk = bytes.data() + pos;
            const size_t size = readLe (chunk + 4, 4);
            // A chunk may claim more bytes than the file holds; just those present are used, so a
            // cut-off recording still reads up to its end.
            const size_t available = std::min (size, bytes.size() - pos - 8);
            if (std::memcmp (chunk, "fmt ", 4) == 0 && available >= 16)
            {
                format = static_cast<int> (readLe (chunk + 8, 2));
                channels = static_cast<int> (readLe (chunk + 10, 2));
                rate = readLe (chunk + 12, 4);
                bits = static_cast<int> (readLe (chunk + 22, 2));
                // The sub-format sits at bytes 24 and 25 of the chunk body, hence the need for 26.
                if (format == 0xfffe && available >= 26)
                    format = static_cast<int> (readLe (chunk + 32, 2)); // sub-format of the extensible header
            }
            else if (std::memcmp (chunk, "data", 4) == 0)
            {
                samples = chunk + 8;
                sampleBytes = available;
            }
            // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14. The
            // claimed size is used here, so a cut-off chunk moves pos past the end and stops the
            // loop.
            pos += 8 + size + (size & 1u);
        }
        // Also keeps a channel count of 0 out of the division below.
        if (samples == nullptr || channels <= 0)
            throw bad ("no format or data chunk");
        const bool isFloat = format == 3;
        if (! ((format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (isFloat && (bits == 32 || bits == 64))))
            throw bad ("unsupported sample format (PCM 16/24/32 or float 32/64 only)");

        const int width = bits / 8;
        // Rounds down, dropping an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames.
        const size_t frames = sampleBytes / static_cast<size_t> (width * channels);
        Signal s;
        s.channels = channels;
        s.sampleRate = rate;
        s.data.assign (static_cast<size_t> (channels), std::vector<double> (frames));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
            {
                const unsigned char* p = samples + (f * static_cast<size_t> (channels) + static_cast<size_t> (c)) * static_cast<size_t> (width);
                double v;
                if (isFloat && bits == 32)
                    v = floatFromBits (readLe (p, 4));
                else if (isFloat)
                {
                    uint64_t b = static_cast<uint64_t> (readLe (p, 4)) | (static_cast<uint64_t> (readLe (p + 4, 4)) << 32);
                    std::memcpy (&v, &b, sizeof (v));
                }
                else
                {
                    const uint32_t raw = readLe (p, width);
                    // Moves the sample's sign bit to bit 31 and shifts back to extend it: 24-bit
                    // 0xffffff becomes -1. Dividing by 2^(bits-1) then maps the lowest value to
                    // exactly -1.0, while the highest stays just below 1.0.
                    const int shift = 32 - bits;
                    const auto value = static_cast<int32_t> (raw << shift) >> shift;
                    v = static_cast<double> (value) / static_cast<double> (1u << (bits - 1));
                }
                s.data[static_cast<size_t> (c)][f] = v;
            }
        return s;
    }

    // A raw file carries no header, so channels stays 1 and sampleRate stays 0, which callers must
    // treat as unknown.
    Signal readRaw (const std::string& path)
    {
        const auto bytes = readBytes (path);
        if (bytes.size() % 4 != 0)
            throw std::runtime_error (path + ": length is not a whole number of float32 samples");
        Signal s;
        s.data.assign (1, std::vector<double> (bytes.size() / 4));
        for (size_t i = 0; i < s.data[0].size(); ++i)
            s.data[0][i] = floatFromBits (readLe (bytes.data() + 4 * i, 4));
        return s;
    }

    // Narrows to float without clipping, so samples beyond full scale survive in the file.
    uint32_t bitsOf (double v)
    {
        const auto f = static_cast<float> (v);
        uint32_t b;
        std::memcpy (&b, &f, sizeof (b));
        return b;
    }
} // namespace

bool isRawFloatName (const std::string& path)
{
    return path.size() >= 4 && path.compare (path.size() - 4, 4, ".f32") == 0;
}

Signal readSignal (const std::string& path)
{
    return isRawFloatName (path) ? readRaw (path) : readWav (path);
}

void writeSignal (const std::string& path, const Signal& s)
{
    std::string out;
    const size_t frames = s.frames();
    if (isRawFloatName (path))
    {
        if (s.channels != 1)
            throw std::runtime_error (path + ": raw float32 files are mono");
        for (size_t i = 0; i < frames; ++i)
            putLe (out, bitsOf (s.data[0][i]), 4);
        writeBytes (path, out);
        return;
    }
    const auto channels = static_cast<uint32_t> (s.channels);
    const auto dataBytes = static_cast<uint32_t> (frames * channels * 4);
    const auto rate = static_cast<uint32_t> (s.sampleRate + 0.5);
    out += "RIFF";
    // 36 counts what follows this field besides the samples: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header. Ten stereo frames make 80 data bytes and a value of 116.
    putLe (out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    putLe (out, 16, 4);
    putLe (out, 3, 2); // IEEE float
    putLe (out, channels, 2);
    putLe (out, rate, 4);
    putLe (out, rate * channels * 4, 4);
    putLe (out, channels * 4, 2);
    putLe (out, 32, 2);
    out += "data";
    putLe (out, dataBytes, 4);
    // The frame count comes from the first channel, so the others must be at least as long.
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            putLe (out, bitsOf (s.data[c][f]), 4);
    writeBytes (path, out);
}
} // namespace tarvo::refstage
