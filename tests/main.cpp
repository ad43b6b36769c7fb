#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Every test process gets a fresh HOME, so the plug-in's user folders (presets, logs,
// update state) never touch the real ones and parallel test processes never share them.
std::string makeScratchHome()
{
    std::string base = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "/tmp";
    std::string pattern = base + "/tarvo-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
    {
        pattern = "/tmp/tarvo-test-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();
    }
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = makeScratchHome();
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    // The OpenCL CPU driver's compiled kernels are cached in the build tree, shared by every
    // test process.
    setenv ("POCL_CACHE_DIR", TARVO_BINARY_DIR "/pocl-cache", 0);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("TARVO_KEEP_TEST_HOME") == nullptr)
        juce::File (home).deleteRecursively();
    return result;
}
