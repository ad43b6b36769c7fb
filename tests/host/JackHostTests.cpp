// The built LV2 bundle in a third-party host: jalv under a private JACK server with the
// dummy back end, fed by jack-play and recorded by jack-record.

#include "HostFixture.h"

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <unistd.h>

using namespace tarvo::hosttest;
using namespace std::chrono_literals;

namespace
{
constexpr int jackRate = 48000;

std::string uniqueServerName()
{
    std::random_device rd;
    return "tarvo-test-" + std::to_string (getpid()) + "-" + std::to_string (rd() % 100000);
}

/** Polls jack_lsp until every wanted port exists. */
bool waitForPorts (const Environment& env, const std::vector<std::string>& ports, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto r = runProcess ({ "jack_lsp" }, env, 10s);
        bool all = r.ok();
        for (const auto& p : ports)
            all = all && r.out.find (p + "\n") != std::string::npos;
        if (all)
            return true;
        std::this_thread::sleep_for (200ms);
    }
    return false;
}

/** Index of the first sample whose magnitude reaches the threshold, or -1. */
long firstAbove (const std::vector<float>& x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) >= threshold)
            return (long) i;
    return -1;
}

/** The lag (recording index minus input index) with the largest cross-correlation, searched
    around a coarse guess. */
long refineLag (const std::vector<float>& in, const std::vector<float>& rec, long guess, long radius)
{
    long best = guess;
    double bestSum = -1.0e300;
    for (long lag = guess - radius; lag <= guess + radius; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const long j = (long) i + lag;
            if (j >= 0 && j < (long) rec.size())
                sum += (double) in[i] * rec[(size_t) j];
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

struct Match
{
    double correlation = 0.0; // Pearson coefficient over the input's length
    double levelDb = 0.0;     // RMS of the aligned recording relative to the input
};

Match compareAligned (const std::vector<float>& in, const std::vector<float>& rec, long lag)
{
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const long j = (long) i + lag;
        const double x = in[i];
        const double y = (j >= 0 && j < (long) rec.size()) ? rec[(size_t) j] : 0.0;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    Match m;
    if (sxx > 0.0 && syy > 0.0)
    {
        m.correlation = sxy / std::sqrt (sxx * syy);
        m.levelDb = 10.0 * std::log10 (syy / sxx);
    }
    else
        m.levelDb = -1000.0;
    return m;
}

#if TARVO_BUNDLES_SANITIZED
std::string asanRuntime()
{
    // The bundle needs the sanitizer runtime loaded first; ask the compiler where it is.
    const auto r = runProcess ({ "gcc", "-print-file-name=libasan.so" }, {}, 30s);
    auto path = r.out.substr (0, r.out.find ('\n'));
    return r.ok() && path.find ('/') != std::string::npos && fileExists (path) ? path : std::string();
}
#endif
} // namespace

TEST (JackHost, JalvPassesTheTestSignalThroughAtDefaultSettings)
{
    const std::string jalv = ! findExecutable ("jalv.console").empty() ? "jalv.console" : "jalv";
    for (const auto* tool : { "jackd", "jack_wait", "jack_lsp", "jack-play", "jack-record", jalv.c_str() })
        if (findExecutable (tool).empty())
            GTEST_SKIP() << tool << " is not installed (Debian packages jackd2, jack-tools, jalv)";

    ScratchHome scratch;
    const auto server = uniqueServerName();
    auto env = scratch.environment();
    env["JACK_DEFAULT_SERVER"] = server;
    env["JACK_NO_START_SERVER"] = "1";       // a client must never start a server of its own
    env["JACK_NO_AUDIO_RESERVATION"] = "1";  // no D-Bus device reservation
    env["JACK_PLAY_CONNECT_TO"] = std::nullopt;

    // The input: the renderer's built-in signal at the server's rate.
    const auto input = scratch.file ("in.wav");
    const auto gen = scratch.render ({ "--generate-test-signal", input, "--rate", std::to_string (jackRate) });
    ASSERT_TRUE (gen.ok()) << gen.describe();

    BackgroundProcess jackd ({ "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", std::to_string (jackRate), "-p", "256" },
                             env, scratch.file ("jackd.log"));
    ASSERT_TRUE (jackd.started());
    const auto wait = runProcess ({ "jack_wait", "-s", server, "-w", "-t", "20" }, env, 30s);
    ASSERT_TRUE (wait.ok() && jackd.running()) << "JACK server did not come up\n" << wait.describe() << "\n" << jackd.log();

    auto hostEnv = env;
    hostEnv["LV2_PATH"] = lv2Folder();
#if TARVO_BUNDLES_SANITIZED
    const auto runtime = asanRuntime();
    ASSERT_FALSE (runtime.empty()) << "cannot find the AddressSanitizer runtime for the sanitized bundle";
    hostEnv["LD_PRELOAD"] = runtime;
    hostEnv["ASAN_OPTIONS"] = "detect_leaks=0"; // jalv's own allocations are not ours to judge
#endif
    // jalv's console reads commands from stdin and quits at its end: keep it open.
    BackgroundProcess host ({ jalv, "-n", "tarvo", "-x", TARVO_LV2_URI }, hostEnv, scratch.file ("jalv.log"), true);
    ASSERT_TRUE (host.started());
    ASSERT_TRUE (waitForPorts (env, { "tarvo:audio_in_1", "tarvo:audio_in_2", "tarvo:audio_out_1", "tarvo:audio_out_2" }, 120s))
        << "jalv did not register its ports\n" << host.log();

    // Record first, then play; jack-record numbers its pattern from 1 as the ports do.
    const auto recording = scratch.file ("rec.wav");
    BackgroundProcess recorder ({ "jack-record", "-p", "tarvo:audio_out_%d", "-t", "10", recording }, env,
                                scratch.file ("record.log"));
    ASSERT_TRUE (waitForPorts (env, {}, 5s));
    std::this_thread::sleep_for (500ms);

    auto playEnv = env;
    playEnv["JACK_PLAY_CONNECT_TO"] = "tarvo:audio_in_%d";
    const auto play = runProcess ({ "jack-play", input }, playEnv, 60s);
    ASSERT_TRUE (play.ok()) << play.describe();

    ASSERT_TRUE (recorder.waitForExit (30s)) << "jack-record did not stop\n" << recorder.log();
    EXPECT_TRUE (host.running()) << "jalv ended while playing\n" << host.log();
    host.stop();
    jackd.stop();

    std::string error;
    const auto in = readWav (input, error);
    ASSERT_TRUE (in.has_value()) << error;
    const auto rec = readWav (recording, error);
    ASSERT_TRUE (rec.has_value()) << error << "\n" << recorder.log();
    ASSERT_EQ (rec->channels.size(), 2u);
    ASSERT_EQ (rec->sampleRate, jackRate);

    // Align each channel: coarse by the sine's onset (at -40 dBFS), then exactly by
    // cross-correlation around it. Both channels travel the same graph, so the same lag.
    long lags[2] = {};
    for (size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const auto inOnset = firstAbove (in->channels[ch], 0.01f);
        const auto recOnset = firstAbove (rec->channels[ch], 0.01f);
        ASSERT_GE (recOnset, 0) << "nothing came through";
        lags[ch] = refineLag (in->channels[ch], rec->channels[ch], recOnset - inOnset, 300);
        ASSERT_GE (lags[ch], 0);
        ASSERT_LE (lags[ch] + (long) in->length(), (long) rec->length()) << "recording ended before the signal did";

        // Today's signal chain is a neutral stand-in, so at default settings the recording
        // must be the input: correlation at least 0.999 and the same level within 0.1 dB
        // (jack-play's resampler at ratio 1 may touch the samples a hair).
        const auto m = compareAligned (in->channels[ch], rec->channels[ch], lags[ch]);
        EXPECT_GE (m.correlation, 0.999);
        EXPECT_NEAR (m.levelDb, 0.0, 0.1);
    }
    EXPECT_EQ (lags[0], lags[1]);
}
