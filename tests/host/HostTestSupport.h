#pragma once

// Small POSIX helpers for the host-level tests: child processes with a deadline, scratch
// folders (the unit tests' own), WAV files and the renderer's key=value output. The host tests stay free of JUCE
// so that they judge the built bundles from the outside, as a host does.

#include "support/ScratchFolder.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::hosttest
{
/** Extra environment for a child: a value sets the variable, nullopt removes it. */
using Environment = std::map<std::string, std::optional<std::string>>;

struct ProcessResult
{
    int exitCode = -1;      // -1 when killed or not started
    bool timedOut = false;
    std::string out, err;

    bool ok() const { return exitCode == 0 && ! timedOut; }
    std::string describe() const; // for failure messages
};

/** Runs a program to its end, killing its whole process group at the deadline. */
ProcessResult runProcess (const std::vector<std::string>& argv, const Environment& env,
                          std::chrono::milliseconds timeout);

/** A long-running child (a server, a host) in its own process group, its output going to a
    log file. The destructor stops it: SIGTERM, then SIGKILL after a grace period. */
class BackgroundProcess
{
public:
    BackgroundProcess (const std::vector<std::string>& argv, const Environment& env, const std::string& logFile,
                       bool keepStdinOpen = false);
    ~BackgroundProcess();

    BackgroundProcess (const BackgroundProcess&) = delete;
    BackgroundProcess& operator= (const BackgroundProcess&) = delete;

    bool started() const { return pid > 0; }
    bool running();
    /** Waits for the child to end on its own; false if it is still running at the deadline. */
    bool waitForExit (std::chrono::milliseconds timeout);
    int exitCode() const { return status; }
    /** Sends a signal to the child itself (not its group); false when it is not running. */
    bool sendSignal (int signalNumber);
    void stop (std::chrono::milliseconds grace = std::chrono::milliseconds (3000));
    std::string log() const;

private:
    pid_t pid = -1;
    int stdinWrite = -1;
    int status = -1;
    std::string logPath;
};

using tarvo::test::ScratchFolder;

std::string findExecutable (const std::string& name); // empty when not on PATH
std::string readTextFile (const std::string& path);
bool fileExists (const std::string& path);

/** Channel-separated samples of a WAV file (PCM 16/24/32 or float 32/64, plain or extensible). */
struct Wav
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

std::optional<Wav> readWav (const std::string& path, std::string& error);
bool writeFloatWav (const std::string& path, const Wav& wav);

/** One line of the renderer's output: its first word and its key=value pairs (quotes removed). */
struct Record
{
    std::string kind;
    std::map<std::string, std::string> fields;
    std::string get (const std::string& key) const;
};

std::vector<Record> parseRecords (const std::string& output);
/** The value of a bare "key=value" line, as the renderer prints its render results. */
std::optional<std::string> findValue (const std::string& output, const std::string& key);
} // namespace tarvo::hosttest
