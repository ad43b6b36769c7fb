// Switching the GPU path while audio plays: the reported latency always matches where the
// signal comes out, the path is built for what the audio path will run, and no switch
// steps the output beyond the click-free transitions.
#include "GpuTestSupport.h"
#include "support/AllocationTrap.h"

#include <atomic>
#include <thread>

using namespace tarvo::test;

namespace
{
double sine (long i)
{
    return 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (double) i / 48000.0);
}

double silence (long)
{
    return 0.0;
}

struct SwitchStep
{
    const char* name;
    std::function<void (GpuChain&)> change;
    bool active;       // the GPU path ends up active
    int variant;       // gpuModelMode afterwards
    int order;         // gpuOsOrder afterwards
};

void expectAligned (GpuChain& g, const char* what)
{
    SCOPED_TRACE (what);
    const auto [offset, peak] = g.impulseOffset (0.5f);
    EXPECT_EQ (offset, g.proc().getLatencySamples());
    // Half dry, half wet: only when both arrive together does the peak reach the impulse.
    EXPECT_GT (std::abs (peak), 0.4f);
}
} // namespace

TEST (GpuSwitching, EverySwitchKeepsDryAndWetAlignedWithTheReportedLatency)
{
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    const int os = expectedReportedLatency (1, 256);
    const int gpu = gpuLatencyFor (256);
    expectAligned (g, "CPU before the switch");

    const std::vector<SwitchStep> steps {
        { "GPU on", [] (GpuChain& c) { c.notify ("gpuProcessing", 1.0f); }, true, tarvo::modelHybridMinus, 1 },
        { "Hybrid", [] (GpuChain& c) { c.notify ("modelMode", (float) tarvo::modelHybrid); }, true, tarvo::modelHybrid, 1 },
        { "pattern B", [] (GpuChain& c) { c.notify ("transPattern", 1.0f); }, true, tarvo::modelHybrid, 1 },
        // Built for the order the audio path switches to on its next block, not the old one.
        { "4x", [] (GpuChain& c) { c.notify ("oversample", 2.0f); }, true, tarvo::modelHybrid, 2 },
        { "Hybrid+", [] (GpuChain& c) { c.notify ("modelMode", (float) tarvo::modelHybridPlus); }, true, tarvo::modelHybridPlus, 2 },
        { "1x", [] (GpuChain& c) { c.notify ("oversample", 0.0f); }, true, tarvo::modelHybridPlus, 0 },
        { "Standard", [] (GpuChain& c) { c.notify ("modelMode", 0.0f); }, false, -1, -1 },
        { "Hybrid- again", [] (GpuChain& c) { c.notify ("modelMode", (float) tarvo::modelHybridMinus); }, true, tarvo::modelHybridMinus, 0 },
        // A stage without its network still lags by the reported GPU latency.
        { "transformer out", [] (GpuChain& c) { c.notify ("transBypass", 1.0f); }, true, tarvo::modelHybridMinus, 0 },
        { "GPU off", [] (GpuChain& c) { c.notify ("gpuProcessing", 0.0f); }, false, -1, -1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change (g);
        if (step.active)
            ASSERT_TRUE (g.playUntilActive (true, silence)) << "the warm-up never activated the engines";
        else
            g.play (silence);
        EXPECT_EQ (g.proc().gpuActive, step.active);
        EXPECT_EQ (g.proc().gpuModelMode, step.variant);
        EXPECT_EQ (g.proc().gpuOsOrder, step.order);
        const int order = g.proc().audioPathOsOrder();
        EXPECT_EQ (g.proc().getLatencySamples(), (step.active ? gpu : 0) + (order > 0 ? os : 0));

        expectAligned (g, step.name);
        if (step.active)
        {
            // The stages really ran on the engines.
            g.proc().gpuDiagSnapshot.tubeEnginePath.store (0);
            g.play (silence);
            EXPECT_EQ (g.proc().gpuDiagSnapshot.tubeEnginePath.load(), 2);
            if (g.proc().cachedParam (P::transBypass)->load() < 0.5f)
                EXPECT_EQ (g.proc().gpuDiagSnapshot.transEnginePath.load(), 2);
        }
    }
}

TEST (GpuSwitching, AnOrderChangeTheListenerNeverSawKeepsTheGpuDelayInHostSamples)
{
    // A host that automates "oversample" off the message thread: the engines stay built for
    // 2x while the audio runs at 4x on the CPU, delayed as much as the engines would.
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    expectAligned (g, "2x on the GPU");

    g.ch.set (P::oversample, 2.0f);
    g.play (silence);
    EXPECT_EQ (g.proc().osOrder, 2);
    EXPECT_EQ (g.proc().gpuOsOrder, 1);
    EXPECT_EQ (g.proc().getLatencySamples(), gpuLatencyFor (256) + expectedReportedLatency (2, 256));
    expectAligned (g, "4x on the CPU with the GPU latency");
    g.proc().gpuDiagSnapshot.tubeEnginePath.store (0);
    g.play (silence);
    EXPECT_EQ (g.proc().gpuDiagSnapshot.tubeEnginePath.load(), 1);
}

TEST (GpuSwitching, SwitchingOnAndOffWhilePlayingNeverStepsTheOutput)
{
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    for (int k = 0; k < 12; ++k)
        g.play (sine);
    const size_t steady = g.left.size();
    for (int k = 0; k < 8; ++k)
        g.play (sine);
    const float normalStep = g.largestStep (steady);
    ASSERT_GT (normalStep, 0.0f);

    const size_t from = g.left.size();
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, sine));
    g.playUntilSettled (sine);
    g.notify ("modelMode", (float) tarvo::modelHybrid);
    ASSERT_TRUE (g.playUntilActive (true, sine));
    g.playUntilSettled (sine);
    g.notify ("gpuProcessing", 0.0f);
    g.playUntilSettled (sine);

    // A click is a jump of about the signal's size (0.3); the fades and the sine move far less.
    EXPECT_LT (g.largestStep (from), normalStep * 2.0f + 0.01f);
}

TEST (GpuSwitching, TheAudioThreadAllocatesNothingWithTheGpuOn)
{
    TARVO_REQUIRE_GPU_DEVICE();
    for (bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        GpuChain g;
        g.setUp (tarvo::modelHybridMinus, 1, 256, offline);
        g.notify ("gpuProcessing", 1.0f);
        ASSERT_TRUE (g.playUntilActive (true, sine));
        g.playUntilSettled (sine);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::AudioBuffer<double> bufferD (2, 256);
        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        {
            AllocationTrap trap;
            for (int k = 0; k < 6; ++k)
            {
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (0, i, (float) sine (k * 256 + i));
                g.proc().processBlock (buffer, midi);
                g.proc().processBlock (bufferD, midi);
            }
            trap.disarm();
            allocations = trap.allocations();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (g.proc().gpuDiagSnapshot.tubeEnginePath.load(), 2);
    }
}

TEST (GpuSwitching, LatencyLinesHaveRoomWhenTheGpuComesOnAfterPrepare)
{
    // Block 2048 at 4x: 8192 samples of GPU latency on top of the oversampled part, more
    // than the lines' default capacity. Prepared with the GPU off, switched on later.
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 2, 2048);
    const int total = gpuLatencyFor (2048) + expectedReportedLatency (2, 2048);
    ASSERT_GT (total, 8192);
    for (auto* line : { &g.proc().chainFloat.dryDelayLine, &g.proc().chainFloat.bypassDelayLine,
                        &g.proc().chainFloat.renderSkipDelayLine })
        EXPECT_GE (line->getMaximumDelayInSamples(), total);
    for (auto* line : { &g.proc().chainDouble.dryDelayLine, &g.proc().chainDouble.bypassDelayLine,
                        &g.proc().chainDouble.renderSkipDelayLine })
        EXPECT_GE (line->getMaximumDelayInSamples(), total);

    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    EXPECT_EQ (g.proc().getLatencySamples(), total);
    expectAligned (g, "block 2048 at 4x");
}

TEST (GpuSwitching, EnginesAreBuiltAndDroppedOutsideTheCallbackLock)
{
    // A structural change with the GPU on makes and drops engines, which takes long on some
    // drivers; an audio thread must only ever wait for the swap. Checked structurally (at
    // every engine made or dropped, another thread can take the callback lock) and by a
    // loose bound on the audio thread's longest wait.
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1, 256, false);
    auto& proc = g.proc();

    std::atomic<int> engineWork { 0 }, workUnderLock { 0 };
    proc.setGpuEngineWorkObserverForTests ([&] (bool)
    {
        ++engineWork;
        bool taken = false;
        std::thread probe ([&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
            while (! taken && std::chrono::steady_clock::now() < until)
            {
                if (proc.getCallbackLock().tryEnter())
                {
                    proc.getCallbackLock().exit();
                    taken = true;
                }
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        probe.join();
        if (! taken)
            ++workUnderLock;
    });

    std::atomic<bool> stop { false };
    std::atomic<long> longestWaitMicros { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        long k = 0;
        while (! stop.load())
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, (float) sine (k * 256 + i));
            ++k;
            const auto t0 = std::chrono::steady_clock::now();
            {
                const juce::ScopedLock lock (proc.getCallbackLock());
                const auto waited = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - t0).count();
                if (waited > longestWaitMicros.load())
                    longestWaitMicros.store ((long) waited);
                proc.processBlock (buffer, midi);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    auto activeNow = [&]
    {
        const juce::ScopedLock lock (proc.getCallbackLock());
        return proc.gpuActive.get();
    };
    auto pumpUntilActive = [&]
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! activeNow() && std::chrono::steady_clock::now() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return activeNow();
    };

    g.notify ("gpuProcessing", 1.0f);
    const bool activated = pumpUntilActive();
    g.notify ("modelMode", (float) tarvo::modelHybrid);   // rebuild of active engines
    g.notify ("transPattern", 1.0f);                      // rebuild while the new ones warm up
    g.notify ("gpuProcessing", 0.0f);                     // release
    stop.store (true);
    audio.join();
    proc.setGpuEngineWorkObserverForTests ({});

    ::testing::Test::RecordProperty ("longestWaitMicros", std::to_string (longestWaitMicros.load()));
    EXPECT_TRUE (activated);
    EXPECT_GE (engineWork.load(), 9); // three builds of two engines, three drops
    EXPECT_EQ (workUnderLock.load(), 0);
    // The swap itself takes microseconds; this only catches engine work under the lock
    // (hundreds of milliseconds on the CPU OpenCL driver) on however busy a machine.
    EXPECT_LT (longestWaitMicros.load(), 250000L);
}
