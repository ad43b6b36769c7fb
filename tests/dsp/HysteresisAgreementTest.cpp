// The same session renders the same on every machine and in every host: the recurrent models
// run with each instruction set this machine has, and the chain with several host block
// sizes, and every rendition agrees with the first to far below audibility. The hysteresis
// stage is where this used to break: its polarity memory flipped on the rounding noise of a
// tail around zero, and the octave-down component then stayed inverted for the rest of the
// render (a difference at -35 dB).
#include "ChainTestSupport.h"

#include "models/kernels/KernelTable.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

using namespace tarvo::test;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;
constexpr int length = 5 * 2048; // whole blocks at every size rendered

/** A fifth of a second: a 440 Hz tone that fades out, silence in which the low band rings
    out, then a noise burst (its own on each channel) whose octave-down component shows which
    way the polarity memory was left. */
std::vector<std::vector<float>> agreementSignal()
{
    std::vector<std::vector<float>> s (2, std::vector<float> ((size_t) length, 0.0f));
    const int tone = (int) (0.1 * rate), fade = (int) (0.01 * rate);
    for (int i = 0; i < tone; ++i)
    {
        const double g = std::min (1.0, std::min ((double) i, (double) (tone - 1 - i)) / fade);
        const auto v = (float) (0.2512 * g * std::sin (twoPi * 440.0 * i / rate));
        s[0][(size_t) i] = s[1][(size_t) i] = v;
    }
    std::uint32_t state = 0x2545F491u;
    const int start = 8000, burst = length - start;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < burst; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const double noise = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
            const double window = 0.5 - 0.5 * std::cos (twoPi * i / (burst - 1));
            s[(size_t) c][(size_t) (start + i)] = (float) (0.5 * window * noise);
        }
    return s;
}

/** Every recurrent model of the processor on one instruction set's kernels. */
void useKernels (VantrelProcessor& p, tarvo::CpuLevel level)
{
    auto pair = [level] (auto& models)
    {
        for (auto& m : models)
            if (m != nullptr)
                ASSERT_TRUE (m->useKernels (level));
    };
    pair (p.tubeLstm32);
    pair (p.transALstm32);
    pair (p.transBLstm32);
    pair (p.tubeLstm64);
    pair (p.transALstm64);
    pair (p.transBLstm64);
    pair (p.tubeLstm96);
    pair (p.transALstm96);
    pair (p.transBLstm96);
}

struct Case
{
    const char* name;
    int model;
    bool tube;
};

/** One rendition of the signal at 1x (the cheapest rate at which the fault showed), both
    channels appended. */
std::vector<float> render (const Case& c, tarvo::CpuLevel level, int block)
{
    Chain ch;
    useKernels (ch.proc, level);
    ch.set (P::modelMode, (float) c.model);
    ch.set (P::tubeBypass, c.tube ? 0.0f : 1.0f);
    ch.set (P::hysteresis, 10.0f);
    ch.set (P::amplitudeLfo, 0.0f);
    ch.proc.setNonRealtime (true); // model starts settled here, not by the helper thread
    ch.prepare (rate, block, 0);

    // Silence first, as a host's pre-roll: the prepared run's start (a dry block and a
    // crossfade block) lasts as long as the blocks, which is meant to differ.
    for (int k = 0; k < 2 * 2048 / block; ++k)
        ch.run (std::vector<std::vector<float>> (2, std::vector<float> ((size_t) block, 0.0f)));

    const auto in = agreementSignal();
    std::vector<float> out[2];
    for (size_t pos = 0; pos < (size_t) length; pos += (size_t) block)
    {
        std::vector<std::vector<float>> chunk (2);
        for (size_t k = 0; k < 2; ++k)
            chunk[k].assign (in[k].begin() + (long) pos, in[k].begin() + (long) pos + block);
        const auto o = ch.run (chunk);
        for (size_t k = 0; k < 2; ++k)
            out[k].insert (out[k].end(), o[k].begin(), o[k].end());
    }
    out[0].insert (out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

/** The largest difference, in dB against full scale. */
double differenceDb (const std::vector<float>& reference, const std::vector<float>& other)
{
    double worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max (worst, std::abs ((double) other[i] - (double) reference[i]));
    return worst > 0.0 ? 20.0 * std::log10 (worst) : -400.0;
}
} // namespace

TEST (RenderAgreement, EveryInstructionSetAndHostBlockSizeRendersTheSame)
{
    const Case cases[] = {
        { "Professional+, tube on", tarvo::modelProfessionalPlus, true },
        { "Professional+, tube off", tarvo::modelProfessionalPlus, false },
        { "Extreme, tube on", tarvo::modelExtreme, true },
        { "Extreme, tube off", tarvo::modelExtreme, false },
    };
    std::vector<tarvo::CpuLevel> levels;
    for (auto level : { tarvo::CpuLevel::sse2, tarvo::CpuLevel::avx2, tarvo::CpuLevel::avx512 })
        if (tarvo::kernels::tableFor (level) != nullptr)
            levels.push_back (level);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reference = render (c, levels.front(), 512);
        double peak = 0.0;
        for (auto v : reference)
            peak = std::max (peak, (double) std::abs (v));
        ASSERT_GT (peak, 0.05) << "the chain produced next to nothing";

        auto expectAgreement = [&] (const std::vector<float>& other, const std::string& what, double bound)
        {
            ASSERT_EQ (other.size(), reference.size());
            const double db = differenceDb (reference, other);
            std::printf ("[render agreement] %s, %s: largest difference %.1f dBFS\n", c.name, what.c_str(), db);
            EXPECT_LT (db, bound) << what;
        };
        for (size_t k = 1; k < levels.size(); ++k)
            expectAgreement (render (c, levels[k], 512), tarvo::cpuLevelName (levels[k]), -90.0);
        // The silence gates of the models' residuals and of the hysteresis decide once per
        // block, so where the tone stops and the burst starts other block sizes open and close
        // them some samples apart; that leaves differences near -82 dBFS here, while a flipped
        // polarity differs at -35 dB.
        for (int block : { 16, 64, 2048 })
            expectAgreement (render (c, levels.front(), block), "block " + std::to_string (block), -75.0);
    }
}
