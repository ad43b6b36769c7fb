/*
 * Starts child programs for the tests, collects what they print, and reads or writes the WAV and
 * key=value data they exchange. Both ways of running a child build a Launch first, fork, and let
 * execChild wire up the descriptors; they differ in who waits. runProcess drains two pipes and
 * blocks until the end or the deadline, while BackgroundProcess sends output to a log file and
 * keeps the pid for later calls. Each child leads its own process group, so a kill by negative pid
 * also reaches its descendants in that group. The text and WAV helpers hold no shared state.
 */
#include "HostTestSupport.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarvo::hosttest
{
namespace
{
using Clock = std::chrono::steady_clock;

/** argv and envp prepared before fork, so the child only calls dup2, setpgid and execve. */
struct Launch
{
    // Own the text that argPtrs and envPtrs point into. A copied Launch would still point at the
    // strings of its source, so use it where it was built.
    std::vector<std::string> args, env;
    std::vector<char*> argPtrs, envPtrs;
    std::string program;

    Launch (const std::vector<std::string>& argv, const Environment& overrides)
        : args (argv)
    {
        // Looked up with the test process's own PATH, even when the overrides give the child
        // another one. Empty means not found, which callers check before they fork.
        program = args.empty() ? std::string() : findExecutable (args[0]);

        // Copies the inherited variables except those named in the overrides, so no variable ends
        // up in the list twice. A nullopt override is dropped here and not added back below, which
        // is what removes it.
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('='));
            if (overrides.count (name) == 0)
                env.push_back (entry);
        }
        for (const auto& [name, value] : overrides)
            if (value)
                env.push_back (name + "=" + *value);

        // Taken only now that both vectors are complete: a later push_back could reallocate them
        // and leave these pointers dangling. execve needs the null entry that ends each array.
        for (auto& a : args)
            argPtrs.push_back (a.data());
        argPtrs.push_back (nullptr);
        for (auto& e : env)
            envPtrs.push_back (e.data());
        envPtrs.push_back (nullptr);
    }
};

// Runs between fork and execve, where only async-signal-safe calls are allowed: another thread may
// have held the allocator's lock at the moment of the fork.
[[noreturn]] void execChild (const Launch& launch, int in, int out, int err)
{
    // The parent makes the same call after fork. Whichever runs first creates the group, so it
    // exists before either side relies on it.
    setpgid (0, 0);
    // dup2 leaves the new descriptor without close-on-exec, so 0, 1 and 2 survive execve although
    // their sources were opened with O_CLOEXEC.
    dup2 (in, 0);
    dup2 (out, 1);
    dup2 (err, 2);
    // Drops descriptors the test process opened without close-on-exec, which could otherwise hold
    // a pipe or file open for the child's whole life.
    for (int fd = 3; fd < 1024; ++fd)
        close (fd);
    execve (launch.program.c_str(), launch.argPtrs.data(), launch.envPtrs.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; 127 is the shell's code for a command that could not be found.
    _exit (127);
}

// A child ended by a signal gives -1, the same value as one that never started.
int decodeStatus (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    return -1;
}

// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 does not
// fit an int. Bytes 44 AC 00 00 give 0xAC44, which is 44100.
std::uint32_t le32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t le16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

void put32 (std::ostream& o, std::uint32_t v) { for (int i = 0; i < 4; ++i) o.put ((char) ((v >> (8 * i)) & 0xff)); }
void put16 (std::ostream& o, std::uint16_t v) { o.put ((char) (v & 0xff)); o.put ((char) (v >> 8)); }
} // namespace

std::string ProcessResult::describe() const
{
    std::ostringstream s;
    s << "exit code " << exitCode << (timedOut ? " (timed out)" : "") << "\n--- stdout ---\n"
      << out.substr (0, 4000) << "\n--- stderr ---\n" << err.substr (0, 4000);
    return s.str();
}

std::string findExecutable (const std::string& name)
{
    // A name with a slash is a path already and is not searched for in PATH, as in a shell.
    if (name.find ('/') != std::string::npos)
        return access (name.c_str(), X_OK) == 0 ? name : std::string();

    const char* path = std::getenv ("PATH");
    std::istringstream dirs (path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline (dirs, dir, ':'))
    {
        // An empty PATH entry stands for the current directory, by POSIX convention.
        const auto candidate = (dir.empty() ? std::string (".") : dir) + "/" + name;
        if (access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ProcessResult runProcess (const std::vector<std::string>& argv, const Environment& env,
                          std::chrono::milliseconds timeout)
{
    ProcessResult result;
    const Launch launch (argv, env);
    if (launch.program.empty())
    {
        result.err = "program not found: " + (argv.empty() ? std::string() : argv[0]);
        return result;
    }

    int outPipe[2], errPipe[2];
    if (pipe2 (outPipe, O_CLOEXEC) != 0 || pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        result.err = "pipe failed";
        return result;
    }
    const int devNull = open ("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t pid = fork();
    if (pid == 0)
        execChild (launch, devNull, outPipe[1], errPipe[1]);

    // Result ignored on purpose: it fails harmlessly once the child has made the call itself and
    // gone on to execve.
    setpgid (pid, pid);
    // The parent must give up its write ends, or the reads below would never see end of file.
    close (outPipe[1]);
    close (errPipe[1]);
    close (devNull);

    const auto deadline = Clock::now() + timeout;
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &result.out, &result.err };
    int openPipes = 2;

    // Ends when both pipes reach end of file, which needs every process holding a write end to
    // close it. A grandchild that inherited the output therefore keeps this going, at most until
    // the deadline.
    while (openPipes > 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
        {
            result.timedOut = true;
            break;
        }
        if (poll (fds, 2, (int) std::min<long long> (left, 200)) < 0 && errno != EINTR)
            break;

        for (int i = 0; i < 2; ++i)
        {
            // POLLHUP counts as readable because data may still be buffered after the writer has
            // gone; only a read of 0 marks the end.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[4096];
            const auto n = read (fds[i].fd, buffer, sizeof (buffer));
            if (n > 0)
                sinks[i]->append (buffer, (size_t) n);
            else if (n == 0 || errno != EINTR)
            {
                close (fds[i].fd);
                // poll skips entries with a negative descriptor, so the other pipe can go on
                // alone.
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }

    for (auto& f : fds)
        if (f.fd >= 0)
            close (f.fd);

    int status = 0;
    if (result.timedOut)
    {
        // The negative pid addresses the whole group. exitCode stays -1, and the output read so
        // far is kept in the result.
        kill (-pid, SIGKILL);
        waitpid (pid, &status, 0);
        return result;
    }

    // The pipes closed; the program itself may still linger briefly (or hang on exit).
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (Clock::now() > deadline)
        {
            result.timedOut = true;
            kill (-pid, SIGKILL);
            waitpid (pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    result.exitCode = decodeStatus (status);
    return result;
}

BackgroundProcess::BackgroundProcess (const std::vector<std::string>& argv, const Environment& env,
                                      const std::string& logFile, bool keepStdinOpen)
    : logPath (logFile)
{
    const Launch launch (argv, env);
    if (launch.program.empty())
        return;

    const int log = open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in[2] = { -1, -1 };
    if (keepStdinOpen)
    {
        if (pipe2 (in, O_CLOEXEC) != 0)
        {
            close (log);
            return;
        }
    }
    else
    {
        // Without a kept-open stdin the child reads end of file at once.
        in[0] = open ("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    pid = fork();
    if (pid == 0)
        execChild (launch, in[0], log, log);

    if (pid > 0)
        setpgid (pid, pid);
    close (log);
    close (in[0]);
    // Stays -1 when stdin is not kept open. Otherwise the child sees end of file on stdin once
    // stop() closes this end.
    stdinWrite = in[1];
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

// Also reaps the child when it has ended, so the first call after the end stores the exit code and
// clears pid. exitCode() stays -1 until then.
bool BackgroundProcess::running()
{
    if (pid <= 0)
        return false;
    int s = 0;
    const auto r = waitpid (pid, &s, WNOHANG);
    if (r == 0)
        return true;
    if (r == pid)
        status = decodeStatus (s);
    pid = -1;
    return false;
}

bool BackgroundProcess::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (running())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

bool BackgroundProcess::sendSignal (int signalNumber)
{
    // running() has just shown that the child is not reaped, so its pid cannot have passed to
    // another process.
    return running() && kill (pid, signalNumber) == 0;
}

void BackgroundProcess::stop (std::chrono::milliseconds grace)
{
    // Closed before any signal, so a program that quits at the end of its input can begin to do
    // so.
    if (stdinWrite >= 0)
    {
        close (stdinWrite);
        stdinWrite = -1;
    }
    if (! running())
        return;

    // Kept aside because running(), called through waitForExit, resets pid to -1 when the leader
    // ends, while the group still has to be addressed below.
    const auto group = pid;
    kill (-group, SIGTERM);
    if (! waitForExit (grace))
    {
        kill (-group, SIGKILL);
        int s = 0;
        waitpid (group, &s, 0);
        pid = -1;
    }
    // Whatever the leader left behind in its group goes too.
    kill (-group, SIGKILL);
}

std::string BackgroundProcess::log() const
{
    return readTextFile (logPath);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readTextFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists (const std::string& path)
{
    struct stat st {};
    return stat (path.c_str(), &st) == 0;
}

// Walks the chunks in whatever order they come and converts only after the walk. error is written
// only when the result is nullopt.
std::optional<Wav> readWav (const std::string& path, std::string& error)
{
    const auto bytes = readTextFile (path);
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
    {
        error = "not a RIFF/WAVE file: " + path;
        return std::nullopt;
    }

    int format = 0, channels = 0, bits = 0;
    Wav wav;
    size_t pos = 12;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;

    while (pos + 8 <= bytes.size())
    {
        const std::string id (bytes.data() + pos, 4);
        const size_t size = le32 (p + pos + 4);
        const auto* body = p + pos + 8;
        // A chunk may claim more than the file holds; clamping keeps reads inside the buffer and
        // still yields the samples of a truncated file.
        const size_t available = std::min (size, bytes.size() - pos - 8);

        if (id == "fmt " && available >= 16)
        {
            format = le16 (body);
            channels = le16 (body + 2);
            wav.sampleRate = le32 (body + 4);
            bits = le16 (body + 14);
            if (format == 0xFFFE && available >= 26)
                format = le16 (body + 24); // sub-format GUID starts with the plain format tag
        }
        else if (id == "data")
        {
            data = body;
            dataSize = available;
        }
        // Chunks are padded to even length, and the padding is not counted in the size: a 5-byte
        // chunk advances by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }

    const int bytesPerSample = bits / 8;
    const bool supported = (format == 1 && (bits == 16 || bits == 24 || bits == 32))
                           || (format == 3 && (bits == 32 || bits == 64));
    if (data == nullptr || channels < 1 || ! supported)
    {
        error = "unsupported WAV file: " + path;
        return std::nullopt;
    }

    // Whole frames only: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames, and the last 2 bytes
    // are ignored.
    const size_t frames = dataSize / (size_t) (bytesPerSample * channels);
    wav.channels.assign ((size_t) channels, std::vector<float> (frames));
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            // Samples are interleaved by frame. In 16-bit stereo, frame 2 of channel 1 starts at
            // byte (2 * 2 + 1) * 2 = 10.
            const auto* s = data + (i * (size_t) channels + (size_t) ch) * (size_t) bytesPerSample;
            double v = 0.0;
            // Integers are divided by their negative full scale, so 16-bit -32768 becomes -1.0 and
            // 32767 stays just below 1. A 24-bit sample is placed in the top three bytes and
            // shifted down by 8 to extend its sign: FF FF FF becomes -1, not 16777215.
            if (format == 3 && bits == 32)
            {
                float f;
                std::memcpy (&f, s, 4);
                v = f;
            }
            else if (format == 3)
                std::memcpy (&v, s, 8);
            else if (bits == 16)
                v = (std::int16_t) le16 (s) / 32768.0;
            else if (bits == 24)
                v = ((std::int32_t) ((std::uint32_t) s[0] << 8 | (std::uint32_t) s[1] << 16 | (std::uint32_t) s[2] << 24) >> 8) / 8388608.0;
            else
                v = (std::int32_t) le32 (s) / 2147483648.0;
            wav.channels[(size_t) ch][i] = (float) v;
        }
    return wav;
}

// Writes 32-bit float samples in a plain 44-byte header layout. The length comes from the first
// channel, so the others must be at least as long.
bool writeFloatWav (const std::string& path, const Wav& wav)
{
    std::ofstream o (path, std::ios::binary | std::ios::trunc);
    const auto channels = (std::uint16_t) wav.channels.size();
    const auto frames = (std::uint32_t) wav.length();
    const std::uint32_t dataBytes = frames * channels * 4u;

    o.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 = 36 plus the data. 100
    // stereo frames make 800 data bytes and a size of 836.
    put32 (o, 36 + dataBytes);
    o.write ("WAVEfmt ", 8);
    put32 (o, 16);
    put16 (o, 3);
    put16 (o, channels);
    put32 (o, (std::uint32_t) wav.sampleRate);
    put32 (o, (std::uint32_t) wav.sampleRate * channels * 4u);
    put16 (o, (std::uint16_t) (channels * 4));
    put16 (o, 32);
    o.write ("data", 4);
    put32 (o, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& ch : wav.channels)
            o.write (reinterpret_cast<const char*> (&ch[i]), 4);
    // Stream errors stick, so a failed open or any earlier failed write shows up here.
    return (bool) o;
}

// A missing key and an empty value both give an empty string.
std::string Record::get (const std::string& key) const
{
    const auto it = fields.find (key);
    return it == fields.end() ? std::string() : it->second;
}

// For example, `param name="Dry wet" value=0.5` gives kind param with the fields name = Dry wet
// and value = 0.5. Lines without a space are skipped.
std::vector<Record> parseRecords (const std::string& output)
{
    std::vector<Record> records;
    std::istringstream lines (output);
    std::string line;

    while (std::getline (lines, line))
    {
        Record r;
        size_t i = line.find (' ');
        if (i == std::string::npos)
            continue;
        r.kind = line.substr (0, i);

        while (i < line.size())
        {
            while (i < line.size() && line[i] == ' ')
                ++i;
            const auto eq = line.find ('=', i);
            // Text without a further '=' ends the line; the fields found before it are kept.
            if (eq == std::string::npos)
                break;
            const auto key = line.substr (i, eq - i);
            std::string value;
            i = eq + 1;
            if (i < line.size() && line[i] == '"')
            {
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value; only \n turns into a line break.
                for (++i; i < line.size() && line[i] != '"'; ++i)
                {
                    if (line[i] == '\\' && i + 1 < line.size())
                    {
                        ++i;
                        value += line[i] == 'n' ? '\n' : line[i];
                    }
                    else
                        value += line[i];
                }
                // Steps over the closing quote. If the quote was missing, i passes the end of the
                // line and the outer loop stops.
                ++i;
            }
            else
            {
                const auto end = line.find (' ', i);
                value = line.substr (i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? line.size() : end;
            }
            // A key repeated within a line keeps its last value.
            r.fields[key] = value;
        }
        records.push_back (std::move (r));
    }
    return records;
}

// The key must start the line, so looking for rate does not match samplerate=48000. The first
// matching line wins, and its value is everything after the '=', spaces and quotes included.
std::optional<std::string> findValue (const std::string& output, const std::string& key)
{
    std::istringstream lines (output);
    std::string line;
    while (std::getline (lines, line))
        if (line.compare (0, key.size() + 1, key + "=") == 0)
            return line.substr (key.size() + 1);
    return std::nullopt;
}
} // namespace tarvo::hosttest
