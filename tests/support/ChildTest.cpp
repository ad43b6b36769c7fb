/*
 * Starts this same executable again with a filter for one test and an edited copy of the
 * environment, waits for it to end and turns its exit status into a bool.
 */
#include "ChildTest.h"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvo::test
{
bool runTestInChild (const std::string& testName, const std::vector<std::string>& remove,
                     const std::vector<std::string>& add)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        bool keep = true;
        // The '=' check makes the whole name match: removing FOO keeps FOOBAR=1.
        for (const auto& name : remove)
            if (std::strncmp (*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                keep = false;
        if (keep)
            env.emplace_back (*e);
    }
    env.insert (env.end(), add.begin(), add.end());
    // Pointers are taken only once env is complete, because a growing vector moves its strings.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + testName,
                alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { self.data(), filter.data(), alsoDisabled.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawn (&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return false;
    int status = 0;
    if (waitpid (pid, &status, 0) != pid)
        return false;
    // A child killed by a signal has not exited normally and counts as failed.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace tarvo::test
