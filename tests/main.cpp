#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

namespace
{
// Every test process gets a fresh HOME, so the plug-in's user folders (presets, logs,
// update state) never touch the real ones and parallel test processes never share them.
// It goes below the HOME ctest gives (a folder in the build tree) when that can be written.
std::unique_ptr<tarvo::test::ScratchFolder> makeScratchHome()
{
    const char* given = std::getenv ("HOME");
    try
    {
        return std::make_unique<tarvo::test::ScratchFolder> ("tarvo-test", given != nullptr ? given : "");
    }
    catch (const std::system_error&)
    {
        return std::make_unique<tarvo::test::ScratchFolder> ("tarvo-test");
    }
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = makeScratchHome();
    if (std::getenv ("TARVO_KEEP_TEST_HOME") != nullptr)
        home->keep();
    setenv ("HOME", home->path().c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    // The OpenCL CPU driver's compiled kernels are cached in the build tree, shared by every
    // test process.
    setenv ("POCL_CACHE_DIR", TARVO_BINARY_DIR "/pocl-cache", 0);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    return result;
}
