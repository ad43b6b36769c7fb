#pragma once

// What the host tests that run a JACK host need: a private dummy-backend JACK server, a wait
// for its ports, and the sanitizer runtime a sanitized bundle needs loaded into a host program.

#include "HostFixture.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::hosttest
{
constexpr int jackRate = 48000;

/** The right to use one of a few JACK server names, shared by every process of this user that
    runs a JACK test (parallel tests, a second checkout's run). JACK keeps a registry of at most
    eight servers and frees the entry of a server that died without cleaning up only when a
    server of the same name starts, so the names are reused rather than made unique; the lock
    keeps two live tests from taking the same one. The kernel drops it when its holder ends,
    however that happens. */
class ServerNameLock
{
public:
    explicit ServerNameLock (int slot);
    ~ServerNameLock();
    ServerNameLock (const ServerNameLock&) = delete;
    ServerNameLock& operator= (const ServerNameLock&) = delete;

    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

/** Polls jack_lsp until every wanted port name (or, ending in '*', name prefix) exists. */
bool waitForPorts (const Environment& env, const std::vector<std::string>& ports, std::chrono::seconds timeout);

/** A dummy-backend JACK server at jackRate under a name no other live process uses (see
    ServerNameLock); jackd is null when none came up (jackdLog says why). */
struct PrivateJackServer
{
    std::unique_ptr<ServerNameLock> nameLock;
    std::unique_ptr<BackgroundProcess> jackd;
    std::string server, jackdLog;

    PrivateJackServer (const Environment& env, ScratchHome& scratch, int period, int cycleMicros);
};

/** The AddressSanitizer runtime a host program needs preloaded to load a sanitized bundle;
    empty when it cannot be found. */
std::string asanRuntime();
} // namespace tarvo::hosttest
