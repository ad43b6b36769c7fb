// The built LV2 bundle in a third-party host: jalv under a private JACK server with the
// dummy back end, fed by jack-play and recorded by jack-record, compared with the renderer's
// rendition of the same signal through the same bundle.

#include "PrivateJack.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace tarvo::hosttest;
using namespace std::chrono_literals;

namespace
{
/** Index of the first sample whose magnitude reaches the threshold, or -1. */
long firstAbove (const std::vector<float>& x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) >= threshold)
            return (long) i;
    return -1;
}

/** The test's own short signal, so the run stays short even when the plug-in runs slower than
    real time: silence (in which both hosts' start-up of the plug-in happens), a 440 Hz sine at
    -12 dBFS with 10 ms fades, a gap, a noise burst different in each channel (a swapped pair
    would show), and a silent tail longer than jack-play's ring buffer, which jack-play drops
    when it quits. */
Wav makeSignal (int rate, size_t tailFrames)
{
    const auto frames = [rate] (double seconds) { return (size_t) std::lround (seconds * rate); };
    const auto lead = frames (0.1), sine = frames (0.5), gap = frames (0.05), burst = frames (0.1), fade = frames (0.01);
    Wav w;
    w.sampleRate = rate;
    w.channels.assign (2, std::vector<float> (lead + sine + gap + burst + tailFrames, 0.0f));

    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < sine; ++i)
    {
        const double g = std::min ({ 1.0, (double) i / (double) fade, (double) (sine - 1 - i) / (double) fade });
        const auto v = (float) (0.25 * g * std::sin (2.0 * pi * 440.0 * (double) i / rate));
        w.channels[0][lead + i] = w.channels[1][lead + i] = v;
    }
    std::uint32_t state = 0x1234567u;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < burst; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const double noise = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
            const double window = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (burst - 1));
            w.channels[ch][lead + sine + gap + i] = (float) (0.5 * window * noise);
        }
    return w;
}

/** Size of a file in bytes, 0 when it does not exist. */
long long fileSize (const std::string& path)
{
    struct stat st {};
    return stat (path.c_str(), &st) == 0 ? (long long) st.st_size : 0;
}

/** Starts jack-record on the ports the pattern names, into the recording, and waits for its
    own ports. A server busy with a slow graph may keep a new client waiting or refuse it now
    and then (a sanitized host under load): a recorder whose ports do not come up is stopped
    and started again, a few times. False when none came up; the recorder is the last one. */
bool startRecorder (std::unique_ptr<BackgroundProcess>& recorder, const Environment& env, const std::string& pattern,
                    const std::string& recording, const ScratchHome& scratch)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (recorder != nullptr)
            recorder->stop (10s);
        recorder = std::make_unique<BackgroundProcess> (
            std::vector<std::string> { "jack-record", "-b", "65536", "-p", pattern, recording }, env,
            scratch.file ("record" + std::to_string (attempt) + ".log"));
        if (waitForPorts (env, { "jack-record*" }, 20s))
            return true;
    }
    return false;
}

/** One take: jack-record on the output ports its pattern names, then jack-play of the input
    into the input ports; once everything played has gone through, the recorder takes one
    more ring's worth of frames (stereo float) within the settle time and is stopped. Empty
    when the take went through, else what failed. */
std::string recordOneTake (std::unique_ptr<BackgroundProcess>& recorder, const Environment& env,
                           const std::string& outPattern, const std::string& inPattern, const std::string& input,
                           size_t playRing, const std::string& recording, const ScratchHome& scratch,
                           std::chrono::seconds settle)
{
    // Record first, then play; jack-record numbers its pattern from 1 as the ports do. It runs
    // until it is told to stop (SIGTERM), then closes its file.
    if (! startRecorder (recorder, env, outPattern, recording, scratch))
        return "jack-record's ports did not come up\n" + recorder->log();

    // jack-play quits once its disk thread has read the whole file and drops what is still in
    // its ring buffer: the signal's silent tail is longer than the ring. Zero-order hold at
    // ratio 1 leaves the samples as they are.
    auto playEnv = env;
    playEnv["JACK_PLAY_CONNECT_TO"] = inPattern;
    ProcessResult play;
    // A server busy with a slow graph may refuse a new client now and then: try a few times.
    for (int attempt = 0; attempt < 3 && ! play.ok(); ++attempt)
        play = runProcess ({ "jack-play", "-b", std::to_string (playRing), "-c", "3", input }, playEnv, 120s);
    if (! play.ok())
        return play.describe();

    const auto sizeAtEnd = fileSize (recording);
    const auto deadline = std::chrono::steady_clock::now() + settle;
    while (fileSize (recording) < sizeAtEnd + (long long) playRing * 8 && std::chrono::steady_clock::now() < deadline
           && recorder->running())
        std::this_thread::sleep_for (50ms);
    recorder->stop (10s);
    return {};
}


} // namespace

TEST (JackHost, JalvDeliversWhatTheRendererDoesAtDefaultSettings)
{
    const std::string jalv = ! findExecutable ("jalv.console").empty() ? "jalv.console" : "jalv";
    for (const auto* tool : { "jackd", "jack_wait", "jack_lsp", "jack-play", "jack-record", jalv.c_str() })
        if (findExecutable (tool).empty())
            GTEST_SKIP() << tool << " is not installed (Debian packages jackd2, jack-tools, jalv)";

    ScratchHome scratch;
    auto env = scratch.environment();
    env["JACK_NO_START_SERVER"] = "1";       // a client must never start a server of its own
    env["JACK_NO_AUDIO_RESERVATION"] = "1";  // no D-Bus device reservation
    env["JACK_PLAY_CONNECT_TO"] = std::nullopt;

    constexpr int period = 256;
    constexpr size_t playRing = 4096; // jack-play's ring buffer, in frames
    const auto input = scratch.file ("in.wav");
    const auto signal = makeSignal (jackRate, 2 * playRing + 1024);
    ASSERT_TRUE (writeFloatWav (input, signal));

    // What jalv must deliver: the same bundle at default settings through JUCE's own host, in
    // JACK's block size, marked as a live (not offline) run as jalv's is.
    const auto expectedFile = scratch.file ("expected.wav");
    const auto reference = scratch.renderWith (Format::lv2, { "--in", input, "--out", expectedFile, "--block",
                                                              std::to_string (period), "--realtime" });
    ASSERT_TRUE (reference.ok()) << reference.describe();

    // Synchronous mode: every cycle waits for the whole graph (up to the client timeout, here
    // generous), so a plug-in slower than real time - the sanitizer build runs several times
    // slower - delays cycles instead of losing them. The dummy back end's cycle time (-w) is
    // stretched for that build so the graph keeps up and the server stays free to accept the
    // players as clients; the dummy back end has no clock of its own to fall behind.
    const int cycleMicros = (int) std::lround (1.0e6 * period / jackRate) * (TARVO_BUNDLES_SANITIZED ? 4 : 1);
    PrivateJackServer jack (env, scratch, period, cycleMicros);
    auto& jackd = jack.jackd;
    const auto& server = jack.server;
    const auto& jackdLog = jack.jackdLog;
    ASSERT_NE (jackd, nullptr) << "no JACK server came up\n" << jackdLog;
    env["JACK_DEFAULT_SERVER"] = server;

    auto hostEnv = env;
    hostEnv["LV2_PATH"] = lv2Folder();
#if TARVO_BUNDLES_SANITIZED
    const auto runtime = asanRuntime();
    ASSERT_FALSE (runtime.empty()) << "cannot find the AddressSanitizer runtime for the sanitized bundle";
    hostEnv["LD_PRELOAD"] = runtime;
    // jalv's own allocations are not ours to judge. The plug-in's OpenCL probe loads PoCL, whose
    // LLVM replaces the probing thread's alternate signal stack; ASan would abort when that
    // thread ends unless it keeps no alternate stacks of its own.
    hostEnv["ASAN_OPTIONS"] = "detect_leaks=0:use_sigaltstack=0";
#endif
    hostEnv["UBSAN_OPTIONS"] = "print_stacktrace=1";
    // jalv's console reads commands from stdin and quits at its end: keep it open.
    BackgroundProcess host ({ jalv, "-n", "tarvo", "-x", TARVO_LV2_URI }, hostEnv, scratch.file ("jalv.log"), true);
    ASSERT_TRUE (host.started());
    ASSERT_TRUE (waitForPorts (env, { "tarvo:audio_in_1", "tarvo:audio_in_2", "tarvo:audio_out_1", "tarvo:audio_out_2" }, 300s))
        << "jalv did not register its ports\n" << host.log();

    // Everything played goes through jalv in the same cycle.
    const auto recording = scratch.file ("rec.wav");
    std::unique_ptr<BackgroundProcess> recorder;
    ASSERT_EQ (recordOneTake (recorder, env, "tarvo:audio_out_%d", "tarvo:audio_in_%d", input, playRing, recording,
                              scratch, 120s),
               "");
    EXPECT_TRUE (host.running()) << "jalv ended while playing\n" << host.log();
    host.stop();
    jackd->stop (10s);

    std::string error;
    const auto expected = readWav (expectedFile, error);
    ASSERT_TRUE (expected.has_value()) << error;
    const auto rec = readWav (recording, error);
    ASSERT_TRUE (rec.has_value()) << error << "\n" << recorder->log();
    ASSERT_EQ (rec->channels.size(), 2u);
    ASSERT_EQ (rec->sampleRate, jackRate);

    // JACK adds its own delay (when each client joined): find it by the sine's onset, refine it
    // by cross-correlation of the whole signal, and then compare sample by sample. Both hosts
    // run the same plug-in at the same settings in the same block size, and it started in
    // silence in both, so what comes out must be the same signal: the error at most -80 dB
    // below the signal and no sample off by more than 1e-4 (-80 dBFS). Only the placement of
    // the host blocks against the signal differs.
    const auto& x0 = expected->channels[0];
    const auto inOnset = firstAbove (x0, 0.01f);
    ASSERT_GE (inOnset, 0) << "the reference rendition is silent";
    const auto recOnset = firstAbove (rec->channels[0], 0.01f);
    ASSERT_GE (recOnset, 0) << "nothing came through\n" << jackd->log().substr (0, 2000);

    auto errorAt = [&] (long lag, double& signalEnergy, double& worst) {
        double err = 0.0;
        signalEnergy = 0.0;
        worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& x = expected->channels[ch];
            const auto& y = rec->channels[ch];
            for (size_t i = 0; i < x.size(); ++i)
            {
                const auto j = (long) i + lag;
                const double b = j >= 0 && (size_t) j < y.size() ? y[(size_t) j] : 0.0;
                const double d = b - x[i];
                err += d * d;
                signalEnergy += (double) x[i] * x[i];
                worst = std::max (worst, std::abs (d));
            }
        }
        return err;
    };
    long lag = recOnset - inOnset;
    double bestError = 1.0e300, energy = 0.0, worst = 0.0;
    for (long l = lag - 64; l <= lag + 64; ++l)
    {
        double e = 0.0, w = 0.0;
        const auto err = errorAt (l, e, w);
        if (err < bestError)
        {
            bestError = err;
            lag = l;
            energy = e;
            worst = w;
        }
    }
    ASSERT_GT (energy, 0.0);
    EXPECT_LE ((size_t) lag + x0.size(), rec->length()) << "the recording ended before the signal did";
    const auto errorDb = 10.0 * std::log10 (std::max (bestError, 1.0e-300) / energy);
    EXPECT_LT (errorDb, -80.0) << "at lag " << lag << "; largest difference " << worst << "\n" << jackd->log().substr (0, 2000);
    EXPECT_LE (worst, 1.0e-4) << "at lag " << lag << ", error " << errorDb << " dB";
}

// The Standalone offers JACK beside ALSA. Told by its settings file to use JACK, it joins a
// private server as a client of its own and processes what is played into it.
TEST (JackHost, StandaloneRunsAsAJackClient)
{
    for (const auto* tool : { "jackd", "jack_wait", "jack_lsp", "jack-play", "jack-record", "xvfb-run" })
        if (findExecutable (tool).empty())
            GTEST_SKIP() << tool << " is not installed (Debian packages jackd2, jack-tools, xvfb)";

    ScratchHome scratch;
    auto env = scratch.environment();
    env["JACK_NO_START_SERVER"] = "1";
    env["JACK_NO_AUDIO_RESERVATION"] = "1";
    env["JACK_PLAY_CONNECT_TO"] = std::nullopt;
    // Synchronous, with a stretched cycle for the sanitizer build, as for jalv above.
    constexpr int period = 256;
    const int cycleMicros = (int) std::lround (1.0e6 * period / jackRate) * (TARVO_BUNDLES_SANITIZED ? 4 : 1);
    PrivateJackServer jack (env, scratch, period, cycleMicros);
    ASSERT_NE (jack.jackd, nullptr) << "no JACK server came up\n" << jack.jackdLog;
    auto& jackd = *jack.jackd;
    env["JACK_DEFAULT_SERVER"] = jack.server;

    // The audio settings the Standalone keeps between runs: JACK, the server's own ports, and
    // the input not muted (it is by default, against feedback through a microphone).
    const auto config = scratch.home() + "/.config";
    mkdir (config.c_str(), 0755);
    {
        const std::string settings =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
            "  <VALUE name=\"audioSetup\">\n"
            "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\""
            " audioDeviceRate=\"" + std::to_string (jackRate) + "\" audioDeviceBufferSize=\"" + std::to_string (period) + "\"/>\n"
            "  </VALUE>\n"
            "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
            "</PROPERTIES>\n";
        std::FILE* f = std::fopen ((config + "/Tarvo Vantrel.settings").c_str(), "w");
        ASSERT_NE (f, nullptr);
        std::fputs (settings.c_str(), f);
        std::fclose (f);
    }

    auto appEnv = env;
    appEnv["ASAN_OPTIONS"] = "detect_leaks=0";
    BackgroundProcess app ({ TARVO_DISPLAY_WRAPPER, TARVO_STANDALONE_EXE }, appEnv, scratch.file ("standalone.log"));
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (waitForPorts (env, { "Tarvo Vantrel:in_1", "Tarvo Vantrel:in_2", "Tarvo Vantrel:out_1", "Tarvo Vantrel:out_2" }, 240s))
        << "the Standalone did not join the JACK server\n" << app.log();

    constexpr size_t playRing = 4096;
    const auto input = scratch.file ("in.wav");
    ASSERT_TRUE (writeFloatWav (input, makeSignal (jackRate, 2 * playRing + 1024)));
    const auto peaks = [] (const Wav& wav) {
        std::vector<float> result;
        for (const auto& channel : wav.channels)
        {
            float peak = 0.0f;
            for (const float v : channel)
                peak = std::max (peak, std::abs (v));
            result.push_back (peak);
        }
        return result;
    };

    // The Standalone's ports exist a moment before it processes, and the signal is short: under
    // load (a sanitized build on two busy cores) a take played right then can be lost whole. So
    // record and play again, a few times, until something comes through; the checks below are
    // on the last take.
    std::unique_ptr<BackgroundProcess> recorder;
    std::optional<Wav> rec;
    std::string error;
    for (int take = 0; take < 4; ++take)
    {
        const auto recording = scratch.file ("rec" + std::to_string (take) + ".wav");
        ASSERT_EQ (recordOneTake (recorder, env, "Tarvo Vantrel:out_%d", "Tarvo Vantrel:in_%d", input, playRing,
                                  recording, scratch, 60s),
                   "");

        rec = readWav (recording, error);
        ASSERT_TRUE (rec.has_value()) << error << "\n" << recorder->log();
        const auto p = peaks (*rec);
        if (p.size() == 2 && p[0] > 0.1f && p[1] > 0.1f)
            break;
    }
    EXPECT_TRUE (app.running()) << "the Standalone ended while playing\n" << app.log();
    app.stop (10s);
    jackd.stop (10s);

    // The sine (-12 dBFS) and the bursts come out of the Standalone's outputs in both channels.
    ASSERT_EQ (rec->channels.size(), 2u);
    const auto p = peaks (*rec);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_GT (p[ch], 0.1f) << "channel " << ch << ": nothing came through the Standalone\n" << app.log();
}
