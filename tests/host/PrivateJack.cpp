#include "PrivateJack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tarvo::hosttest
{
using namespace std::chrono_literals;

ServerNameLock::ServerNameLock (int slot)
{
    const auto path = "/tmp/tarvo-jack-" + std::to_string (getuid()) + "-" + std::to_string (slot) + ".lock";
    fd = open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        close (fd);
        fd = -1;
    }
}

ServerNameLock::~ServerNameLock()
{
    if (fd >= 0)
        close (fd);
}

bool waitForPorts (const Environment& env, const std::vector<std::string>& ports, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Never cut a client short: the synchronous server would then wait out its client
        // timeout for the killed client on every cycle. A query may take seconds while jalv
        // starts the sanitized plug-in.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        const auto r = runProcess ({ "jack_lsp" }, env, std::max (left, std::chrono::milliseconds (30000)));
        bool all = r.ok();
        for (const auto& p : ports)
            all = all && r.out.find (p.back() == '*' ? p.substr (0, p.size() - 1) : p + "\n") != std::string::npos;
        if (all)
            return true;
        std::this_thread::sleep_for (200ms);
    }
    return false;
}

std::string asanRuntime()
{
    // The bundle needs the sanitizer runtime loaded first; ask the compiler where it is.
    const auto r = runProcess ({ "gcc", "-print-file-name=libasan.so" }, {}, 30s);
    auto path = r.out.substr (0, r.out.find ('\n'));
    return r.ok() && path.find ('/') != std::string::npos && fileExists (path) ? path : std::string();
}

PrivateJackServer::PrivateJackServer (const Environment& env, ScratchHome& scratch, int period, int cycleMicros)
{
    for (int slot = 0; slot < 8 && jackd == nullptr; ++slot)
    {
        auto lock = std::make_unique<ServerNameLock> (slot);
        if (! lock->held())
            continue;
        const auto name = "tarvo-host-test-" + std::to_string (slot);
        auto serverEnv = env;
        serverEnv["JACK_DEFAULT_SERVER"] = name;
        // A server left running by a killed test run still answers to the name: leave it be.
        const auto before = runProcess ({ "jack_wait", "-s", name, "-c" }, serverEnv, 30s);
        if (! before.ok() || before.out.find ("not running") == std::string::npos)
        {
            jackdLog += name + " is taken: " + before.describe() + "\n";
            continue;
        }
        const auto log = scratch.file ("jackd-" + std::to_string (slot) + ".log");
        auto candidate = std::make_unique<BackgroundProcess> (
            std::vector<std::string> { "jackd", "--no-realtime", "-S", "-t", "60000", "-n", name, "-d", "dummy", "-r",
                                       std::to_string (jackRate), "-p", std::to_string (period), "-w",
                                       std::to_string (cycleMicros) },
            serverEnv, log);
        if (! candidate->started())
            continue;
        const auto up = runProcess ({ "jack_wait", "-s", name, "-w", "-t", "20" }, serverEnv, 30s);
        if (up.ok() && candidate->running())
        {
            jackd = std::move (candidate);
            nameLock = std::move (lock);
            server = name;
            jackdLog = log;
        }
        else
        {
            jackdLog += candidate->log();
        }
    }
}
} // namespace tarvo::hosttest
