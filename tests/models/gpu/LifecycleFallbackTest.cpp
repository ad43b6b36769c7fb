// The GPU engines' life cycle on the processor: the underrun watch and its latched fallback,
// a device failure in the middle of playing, the path without a device, a state restore,
// the warm-up thread's end and the status line.
#include "processor/GpuTestSupport.h"
#include "support/AllocationTrap.h"

#include <cstdlib>

using namespace tarvo::test;

namespace
{
double silence (long)
{
    return 0.0;
}

/** An active Hybrid- path at 2x; audio stopped, so the tests drive gpuTick directly with
    blocks of 0.1 s of audio. */
struct ActivePath
{
    GpuChain g;
    static constexpr int tickSamples = 4800; // 0.1 s at 48 kHz

    bool start()
    {
        g.setUp (tarvo::modelHybridMinus, 1);
        g.notify ("gpuProcessing", 1.0f);
        return g.playUntilActive (true, silence);
    }

    /** One audio block's bookkeeping; `underrun` makes the tube engine count one first. */
    void tick (bool underrun)
    {
        if (underrun)
            ++g.proc().gpuTubeEngine->underruns;
        g.proc().gpuTick (tickSamples, 2);
    }

    void pump()
    {
        for (int k = 0; k < 10; ++k)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};

struct UnderrunCase
{
    const char* name;
    std::vector<int> underrunTicks; // tick indices (0.1 s each, from the activation) with a new underrun
    int ticks;
    bool fallsBack;
};
} // namespace

TEST (GpuLifecycleFallback, ThreeUnderrunBlocksInOneWindowFallBackToTheCpuOnce)
{
    TARVO_REQUIRE_GPU_DEVICE();
    const std::vector<UnderrunCase> cases {
        // The first second after the activation is grace time.
        { "during the grace second", { 1, 3, 5, 7, 9 }, 12, false },
        { "three in one window", { 12, 14, 16 }, 18, true },
        { "many in one block count once", { 12, 12, 12, 13 }, 15, false },
        // Counting starts after tick 10; the window (2 s of audio from its start, tick 11)
        // ends around tick 30 and clears its hits.
        { "two, then a new window", { 12, 13, 35, 36 }, 38, false },
        { "three across a window end", { 27, 28, 34 }, 36, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ActivePath p;
        ASSERT_TRUE (p.start());
        const int latencyActive = p.g.proc().getLatencySamples();
        std::size_t allocations = 0;
        {
            // The fallback itself happens on the audio thread: no allocation there either.
            AllocationTrap trap;
            for (int t = 0; t < c.ticks; ++t)
            {
                const int n = (int) std::count (c.underrunTicks.begin(), c.underrunTicks.end(), t);
                if (n > 0)
                    p.g.proc().gpuTubeEngine->underruns += n - 1;
                p.tick (n > 0);
            }
            trap.disarm();
            allocations = trap.allocations();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (p.g.proc().gpuFallbackLatched.load(), c.fallsBack);
        EXPECT_EQ (p.g.proc().gpuActive, ! c.fallsBack);
        if (! c.fallsBack)
            continue;

        // Until the message thread releases the engines the latency stays, and the CPU
        // computes the stages on the delayed input.
        EXPECT_EQ (p.g.proc().getLatencySamples(), latencyActive);
        p.g.proc().gpuDiagSnapshot.tubeEnginePath.store (0);
        p.g.play (silence);
        EXPECT_EQ (p.g.proc().gpuDiagSnapshot.tubeEnginePath.load(), 1);

        p.pump();
        EXPECT_EQ (p.g.proc().gpuTubeEngine, nullptr);
        EXPECT_EQ (p.g.proc().gpuModelMode, -1);
        EXPECT_EQ (p.g.proc().getLatencySamples(), expectedReportedLatency (1, 256));
        EXPECT_TRUE (p.g.proc().gpuFallbackLatched.load());

        // Latched: a model change builds nothing; switching the GPU off and on clears it.
        p.g.notify ("modelMode", (float) tarvo::modelHybrid);
        EXPECT_EQ (p.g.proc().gpuTubeEngine, nullptr);
        p.g.notify ("gpuProcessing", 0.0f);
        p.g.notify ("gpuProcessing", 1.0f);
        EXPECT_FALSE (p.g.proc().gpuFallbackLatched.load());
        ASSERT_TRUE (p.g.playUntilActive (true, silence));
        EXPECT_EQ (p.g.proc().gpuModelMode, tarvo::modelHybrid);
    }
}

TEST (GpuLifecycleFallback, AFailedDeviceHandsTheStagesToTheCpuWithoutLosingTheSignal)
{
    // The tube stage at full amount: its output is the model's alone, so a stage that
    // reused the engine's stale output instead of computing the block would lose the impulse.
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    g.ch.set (P::transBypass, 1.0f);
    g.ch.set (P::tubeDrive, 100.0f);
    g.ch.set (P::dryWet, 100.0f);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    const int latency = g.proc().getLatencySamples();
    const auto onGpu = g.impulseOffset (0.5f);

    g.proc().gpuTubeEngine->injectFailureForTest();
    for (int k = 0; k < 200 && ! g.proc().gpuTubeEngine->isFailed(); ++k)
        g.play (silence);
    ASSERT_TRUE (g.proc().gpuTubeEngine->isFailed());

    const auto onCpu = g.impulseOffset (0.5f);
    EXPECT_EQ (g.proc().getLatencySamples(), latency); // kept: the CPU runs on the delayed input
    EXPECT_EQ (g.proc().gpuDiagSnapshot.tubeEnginePath.load(), 1);
    EXPECT_NEAR ((double) onCpu.first, (double) onGpu.first, 2.0);
    EXPECT_GT (std::abs (onCpu.second), 0.25f * std::abs (onGpu.second));
    EXPECT_TRUE (g.proc().gpuStatusLine().contains (" devLost=1"));
}

TEST (GpuLifecycleFallback, AStateRestoreWithTheGpuOnBuildsAndActivatesTheEngines)
{
    TARVO_REQUIRE_GPU_DEVICE();
    juce::MemoryBlock blob;
    {
        GpuChain source;
        source.setUp (tarvo::modelHybridMinus, 1);
        source.notify ("modelMode", (float) tarvo::modelHybrid);
        source.notify ("gpuProcessing", 1.0f);
        source.notify ("transPattern", 1.0f);
        source.proc().getStateInformation (blob);
        source.proc().releaseGpuEngines();
    }

    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    EXPECT_FALSE (g.proc().gpuRequested);
    g.proc().setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (g.proc().gpuRequested);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    EXPECT_EQ (g.proc().gpuModelMode, tarvo::modelHybrid);
    EXPECT_EQ (g.proc().getLatencySamples(), gpuLatencyFor (256) + expectedReportedLatency (1, 256));

    // Restoring a state with the GPU off releases them again and drops the GPU latency.
    g.notify ("gpuProcessing", 0.0f);
    g.proc().getStateInformation (blob);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    g.proc().setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FALSE (g.proc().gpuActive);
    EXPECT_EQ (g.proc().gpuTubeEngine, nullptr);
    EXPECT_EQ (g.proc().getLatencySamples(), expectedReportedLatency (1, 256));
}

TEST (GpuLifecycleFallback, TheWarmUpPrimesTheEnginesSoTheAudioThreadNeverWaitsForIt)
{
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_NE (g.proc().gpuTubeEngine, nullptr);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    EXPECT_FALSE (g.proc().gpuTubeEngine->primingPending());
    EXPECT_FALSE (g.proc().gpuTransEngine->primingPending());
}

TEST (GpuLifecycleFallback, ReleasingDuringTheWarmUpPostsNoActivation)
{
    TARVO_REQUIRE_GPU_DEVICE();
    for (bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "processor destroyed" : "GPU switched off");
        auto g = std::make_unique<GpuChain>();
        g->setUp (tarvo::modelHybridMinus, 1);
        g->notify ("gpuProcessing", 1.0f);
        ASSERT_NE (g->proc().gpuTubeEngine, nullptr);
        if (destroy)
        {
            g.reset(); // stops and joins the warm-up first
        }
        else
        {
            g->notify ("gpuProcessing", 0.0f);
            EXPECT_FALSE (g->proc().gpuWarmupThread.joinable());
        }
        for (int k = 0; k < 40; ++k)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (g != nullptr)
        {
            EXPECT_FALSE (g->proc().gpuActive);
            EXPECT_EQ (g->proc().getLatencySamples(), expectedReportedLatency (1, 256));
        }
    }
}

TEST (GpuLifecycleFallback, TheStatusLineShowsThePathAndTheDevice)
{
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    g.proc().gpuStatusLine(); // empties the interval counters
    g.play (silence);
    const auto line = g.proc().gpuStatusLine();
    for (const juce::String key : { " req=1", " built=1", " variant=6", " engTube=OpenCL", " engTrans=OpenCL",
                                    " blocks=1", " osF=2", " frameN=512", " fallback=0", " devLost=0" })
        EXPECT_TRUE (line.contains (key)) << key << " in " << line;
    EXPECT_TRUE (line.contains (" latSess=" + juce::String (gpuLatencyFor (256)))) << line;
    EXPECT_TRUE (line.endsWith (" dev=" + juce::String::fromUTF8 (tarvo::tarvoMetalDeviceName().c_str()))) << line;

    // Nothing played since: the interval values start again from zero.
    const auto idle = g.proc().gpuStatusLine();
    for (const juce::String key : { " blocks=0", " encAvg%=0.00", " encMax%=0.00", " dUnder=0", " engTube=-" })
        EXPECT_TRUE (idle.contains (key)) << key << " in " << idle;
}

//==============================================================================
// Without a usable device. The probe runs once per process, so the check runs in a child
// process of this test binary started without TARVO_GPU_ALLOW_CPU_DEVICE.

TEST (GpuNoDeviceChild, EverythingRunsOnTheCpu)
{
    if (std::getenv ("TARVO_GPU_ALLOW_CPU_DEVICE") != nullptr || tarvo::tarvoMetalInfo().available)
        GTEST_SKIP() << "runs in the child process of GpuNoDevice, without a usable device";

    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    g.notify ("gpuProcessing", 1.0f);
    EXPECT_TRUE (g.proc().gpuRequested);
    EXPECT_EQ (g.proc().gpuTubeEngine, nullptr);
    EXPECT_EQ (g.proc().gpuModelMode, -1);
    EXPECT_FALSE (g.proc().gpuWarmupThread.joinable());
    EXPECT_EQ (g.proc().getLatencySamples(), expectedReportedLatency (1, 256));
    g.play (silence);
    const auto [offset, peak] = g.impulseOffset (0.5f);
    EXPECT_EQ (offset, expectedReportedLatency (1, 256));
    EXPECT_GT (std::abs (peak), 0.4f);
    const auto line = g.proc().gpuStatusLine();
    EXPECT_TRUE (line.contains (" req=1 built=0 variant=-1 latSess=0")) << line;
    EXPECT_TRUE (line.endsWith (" dev=")) << line;
    g.proc().gpuDiagSnapshot.tubeEnginePath.store (0);
    g.play (silence);
    EXPECT_EQ (g.proc().gpuDiagSnapshot.tubeEnginePath.load(), 1);
    std::printf ("no-device checks ran\n");
}

TEST (GpuNoDevice, WithoutADeviceTheGpuSwitchLeavesEverythingOnTheCpu)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    const char* allow = std::getenv ("TARVO_GPU_ALLOW_CPU_DEVICE");
    const std::string saved = allow != nullptr ? allow : "";
    unsetenv ("TARVO_GPU_ALLOW_CPU_DEVICE");

    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { self.getFullPathName(), "--gtest_filter=GpuNoDeviceChild.*" });
    if (allow != nullptr)
        setenv ("TARVO_GPU_ALLOW_CPU_DEVICE", saved.c_str(), 1);
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput(); // returns when the child has finished
    EXPECT_TRUE (child.waitForProcessToFinish (120000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    if (! output.contains ("no-device checks ran"))
        GTEST_SKIP() << "this machine has a real GPU device, so the no-device case cannot be made here";
}
