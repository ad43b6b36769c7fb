// The GPU switch exists only when the OpenCL device probe finds a device. The probe is made
// once per process, so the case without a device runs in a child process of this program
// started without TARVO_GPU_ALLOW_CPU_DEVICE (the CPU driver then does not count).

#include "EditorTestSupport.h"

#include "editor/EditorGeometry.h"
#include "models/gpu/MetalRuntime.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace editortest;

namespace
{
constexpr const char* childMarker = "TARVO_EDITOR_GPU_CHILD";

/** Checks the window against the probe of this process; returns whether a device was found. */
bool checkSwitchAgainstProbe()
{
    VantrelProcessor processor;
    auto editor = openEditor (processor, false);
    EXPECT_NE (editor, nullptr);
    if (editor == nullptr)
        return false;
    auto& e = *editor;

    const bool device = tarvo::tarvoMetalInfo().available;
    EXPECT_EQ (e.gpuButtonShown, device);
    EXPECT_EQ (e.gpuProcessingButton.isVisible(), device);
    EXPECT_EQ (e.gpuProcessingButton.isEnabled(), device);
    EXPECT_EQ (e.gpuProcessingButton.getParentComponent() == &e, device);
    EXPECT_EQ (e.gpuProcessingAttachment != nullptr, device);

    // The footer makes room for the switch only when it is there.
    EXPECT_EQ (e.footerBars.cpuZone.getX(), device ? 836 : 890);
    EXPECT_EQ (e.titleLabel.getWidth(), device ? 388 : 442);
    if (device)
    {
        EXPECT_EQ (e.gpuProcessingButton.getBounds(), juce::Rectangle<int> (926, 556, 48, 28));
        EXPECT_NEAR ((double) e.gpuProcessingButton.getProperties()["fontHeight"], 11.0, 1.0e-4);
        setPlain (processor, "gpuProcessing", 1.0f);
        EXPECT_TRUE (e.gpuProcessingButton.getToggleState());
        setPlain (processor, "gpuProcessing", 0.0f);
    }
    closeEditor (processor, editor);
    return device;
}

TEST (EditorGpuRule, SwitchFollowsTheProbeOfThisProcess)
{
    if (std::getenv (childMarker) != nullptr)
        GTEST_SKIP() << "child process";
    checkSwitchAgainstProbe();
}

/** The child's half, run only by WithoutADeviceThereIsNoSwitch in its child process. */
TEST (EditorGpuRule, DISABLED_ChildProcessWithoutDeviceEnvironment)
{
    if (checkSwitchAgainstProbe())
        GTEST_SKIP() << "this machine has a real GPU device";
}

TEST (EditorGpuRule, WithoutADeviceThereIsNoSwitch)
{
    if (std::getenv (childMarker) != nullptr)
        GTEST_SKIP() << "child process";

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "TARVO_GPU_ALLOW_CPU_DEVICE=", 27) != 0 && std::strncmp (*e, "GTEST_", 6) != 0)
            env.emplace_back (*e);
    env.emplace_back (std::string (childMarker) + "=1");
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string filter = "--gtest_filter=EditorGpuRule.DISABLED_ChildProcessWithoutDeviceEnvironment";
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { const_cast<char*> (self.c_str()), filter.data(), alsoDisabled.data(), nullptr };

    int pipeFds[2];
    ASSERT_EQ (pipe (pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (pipeFds[1]);
    ASSERT_EQ (spawned, 0);

    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read (pipeFds[0], buffer, sizeof (buffer))) > 0)
        output.append (buffer, (size_t) n);
    close (pipeFds[0]);
    int status = 0;
    waitpid (pid, &status, 0);

    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << output;
    if (output.find ("real GPU device") != std::string::npos)
        GTEST_SKIP() << "this machine has a real GPU device; the case without one cannot be made here";
    EXPECT_NE (output.find ("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ (output.find ("SKIPPED"), std::string::npos) << output;
}
} // namespace
