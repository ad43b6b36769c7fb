// The host test program's entry: like the unit test program, every process gets a HOME of its
// own, so a child started without one of the tests' scratch homes still shares nothing with a
// test running in parallel.

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <system_error>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    std::unique_ptr<tarvo::test::ScratchFolder> home;
    const char* given = std::getenv ("HOME");
    try
    {
        home = std::make_unique<tarvo::test::ScratchFolder> ("tarvo-host-home", given != nullptr ? given : "");
    }
    catch (const std::system_error&)
    {
        home = std::make_unique<tarvo::test::ScratchFolder> ("tarvo-host-home");
    }
    setenv ("HOME", home->path().c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    return RUN_ALL_TESTS();
}
