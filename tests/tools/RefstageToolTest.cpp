// The renderer of the reference models, run as the training tool and listeners run it:
// raw float32 files with a per-sample knob, and a multi-channel PCM WAV file, must give
// exactly what the model gives in process; bad arguments fail with status 2.

#include "tools/resgen/ReferenceStage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace ref = tarvo::reference;

// The path is built in at compile time, so the program must exist under the binary directory
// before these tests run.
const std::string tool = std::string (TARVO_BINARY_DIR) + "/tools/refstage/tarvo_refstage";

// Owns one temporary folder for the length of a test. An empty path means that creating it failed,
// so each test asserts on the path before writing anything.
struct ScratchFolder
{
    std::string path;
    ScratchFolder()
    {
        // mkdtemp replaces the X's in place, so it needs a writable string rather than a literal.
        std::string pattern = "/tmp/tarvo-refstage-XXXXXX";
        if (mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        // Runs on early returns from failed assertions too, so no files stay behind.
        if (! path.empty())
            std::system (("rm -rf '" + path + "'").c_str());
    }
};

// Returns the exit code of the tool, or -1 if it did not exit normally, so a crash cannot pass for
// the refusal status 2. Error output is discarded because several calls are meant to fail.
int run (const std::string& arguments)
{
    const int status = std::system (("'" + tool + "' " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// A file that cannot be opened reads as an empty string, which the size assertions in the tests
// then catch.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void writeFile (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

std::string rawFloats (const std::vector<float>& v)
{
    std::string s (v.size() * 4, '\0');
    std::memcpy (s.data(), v.data(), s.size());
    return s;
}

// Reads floats in host byte order from offset to the end; one to three leftover bytes are dropped.
// The offset must not exceed the size, or the unsigned subtraction wraps.
std::vector<float> floatsOf (const std::string& bytes, size_t offset = 0)
{
    std::vector<float> v ((bytes.size() - offset) / 4);
    std::memcpy (v.data(), bytes.data() + offset, v.size() * 4);
    return v;
}

// Lowest byte first. With three bytes a negative sample keeps its two's complement form: -2
// becomes fe ff ff.
void putLe (std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<char> ((v >> (8 * i)) & 0xffu));
}
} // namespace

TEST (RefstageTool, RawFilesWithAPerSampleKnobMatchTheModel)
{
    ScratchFolder dir;
    ASSERT_FALSE (dir.path.empty());
    const double rate = 88200.0;
    std::vector<float> x (4000), knob (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The input stops at sample 2500 while the knob keeps moving, so the last 1500 samples
        // compare how the model's memory decays.
        x[i] = static_cast<float> (0.9 * std::sin (0.05 * static_cast<double> (i)) * (i < 2500 ? 1.0 : 0.0));
        knob[i] = static_cast<float> (static_cast<double> (i) / static_cast<double> (x.size() - 1));
    }
    writeFile (dir.path + "/x.f32", rawFloats (x));
    writeFile (dir.path + "/k.f32", rawFloats (knob));
    ASSERT_EQ (run ("--stage tube --knob-file " + dir.path + "/k.f32 --rate 88200 --in " + dir.path + "/x.f32 --out " + dir.path + "/y.f32"), 0);
    const auto y = floatsOf (readFile (dir.path + "/y.f32"));
    ASSERT_EQ (y.size(), x.size());

    // Starts from fresh state at the rate passed to the tool, and must see the samples in the same
    // order, since each output depends on earlier ones.
    ref::ReferenceStage model (ref::Stage::tube, rate);
    double largest = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double expected = model.process (x[i], knob[i]);
        largest = std::max (largest, std::abs (expected));
        ASSERT_NEAR (y[i], expected, 1e-6) << i;
    }
    // Keeps two silent outputs from counting as agreement.
    EXPECT_GT (largest, 0.1);

    // A knob file of another length, a knob outside 0..1 and a raw input without a rate
    // are refused.
    writeFile (dir.path + "/short.f32", rawFloats (std::vector<float> (10, 0.5f)));
    EXPECT_EQ (run ("--stage tube --knob-file " + dir.path + "/short.f32 --rate 88200 --in " + dir.path + "/x.f32 --out " + dir.path + "/z.f32"), 2);
    EXPECT_EQ (run ("--stage tube --knob 1.5 --rate 88200 --in " + dir.path + "/x.f32 --out " + dir.path + "/z.f32"), 2);
    EXPECT_EQ (run ("--stage tube --knob 0.5 --in " + dir.path + "/x.f32 --out " + dir.path + "/z.f32"), 2);
    // An unknown stage name is refused as well.
    EXPECT_EQ (run ("--stage valve --knob 0.5 --rate 88200 --in " + dir.path + "/x.f32 --out " + dir.path + "/z.f32"), 2);
}

TEST (RefstageTool, StereoPcmWavRendersEachChannelThroughItsOwnModel)
{
    ScratchFolder dir;
    ASSERT_FALSE (dir.path.empty());
    // 24-bit PCM, two channels that differ, 44.1 kHz.
    const int frames = 3000;
    // Keeps the rounded integers, so the expected output is computed from the values stored in the
    // file and not from the ideal sine.
    std::vector<int32_t> pcm[2];
    std::string wav;
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double v = (c == 0 ? 0.7 : -0.4) * std::sin (2.0 * M_PI * 40.0 * i / 44100.0);
            const auto s = static_cast<int32_t> (std::lround (v * 8388607.0));
            pcm[c].push_back (s);
            putLe (data, static_cast<uint32_t> (s), 3);
        }
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 3000 frames of 6 bytes give 18000 + 36 =
    // 18036.
    putLe (wav, static_cast<uint32_t> (36 + data.size()), 4);
    wav += "WAVEfmt ";
    putLe (wav, 16, 4);
    putLe (wav, 1, 2);
    putLe (wav, 2, 2);
    putLe (wav, 44100, 4);
    putLe (wav, 44100 * 6, 4);
    putLe (wav, 6, 2);
    putLe (wav, 24, 2);
    wav += "data";
    putLe (wav, static_cast<uint32_t> (data.size()), 4);
    wav += data;
    writeFile (dir.path + "/in.wav", wav);

    // No rate is passed here: for a WAV input it comes from the header.
    ASSERT_EQ (run ("--stage transformerB --knob 0.8 --in " + dir.path + "/in.wav --out " + dir.path + "/out.wav"), 0);
    const std::string out = readFile (dir.path + "/out.wav");
    // The output has 4-byte floats, so 8 bytes a frame after a 44-byte header: 24044 in all.
    ASSERT_EQ (out.size(), 44u + frames * 8u);
    EXPECT_EQ (out.substr (0, 4), "RIFF");
    uint16_t format = 0, channels = 0;
    uint32_t rate = 0;
    std::memcpy (&format, out.data() + 20, 2);
    std::memcpy (&channels, out.data() + 22, 2);
    std::memcpy (&rate, out.data() + 24, 4);
    EXPECT_EQ (format, 3); // IEEE float
    EXPECT_EQ (channels, 2);
    EXPECT_EQ (rate, 44100u);
    const auto y = floatsOf (out, 44);
    for (int c = 0; c < 2; ++c)
    {
        // A new model for each channel, because state carried over from the first would change the
        // second.
        ref::ReferenceStage model (ref::Stage::transformerB, 44100.0);
        for (int i = 0; i < frames; ++i)
        {
            const double x = pcm[c][static_cast<size_t> (i)] / 8388608.0;
            ASSERT_NEAR (y[static_cast<size_t> (2 * i + c)], model.process (x, 0.8), 1e-6) << "channel " << c << " frame " << i;
        }
    }
}
