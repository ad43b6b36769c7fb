// The GPU path follows the parameters also where the listener's own rebuild does not reach:
// presets and factory presets (which silence the listener), a host setting the switch off
// the message thread, and prepares and state restores, after which the latency a host reads
// already holds the GPU part.
#include "GpuTestSupport.h"
#include "StateTestSupport.h"
#include "processor/FactoryPresets.h"

#include <thread>

using namespace tarvo::test;

namespace
{
double silence (long)
{
    return 0.0;
}

void expectAligned (GpuChain& g, const char* what)
{
    SCOPED_TRACE (what);
    const auto [offset, peak] = g.impulseOffset (0.5f);
    EXPECT_EQ (offset, g.proc().getLatencySamples());
    EXPECT_GT (std::abs (peak), 0.4f); // half dry, half wet: both arrive together
}

/** The chain sets values straight into the cached atomics; a saved state or preset takes
    the parameters' own values. This hands the cached values to the parameters, with the
    listener silenced as a bulk replacement does. */
void commitCachedValues (VantrelProcessor& p)
{
    p.applyingState = true;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            r->setValueNotifyingHost (r->convertTo0to1 (p.apvts.getRawParameterValue (r->paramID)->load()));
    p.applyingState = false;
}

/** A preset file of the current setting with some values changed. */
juce::File presetWith (VantrelProcessor& p, const char* name, std::initializer_list<std::pair<const char*, float>> values)
{
    commitCachedValues (p);
    auto xml = p.makePresetSnapshot();
    for (const auto& [id, value] : values)
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", value);
    const auto file = VantrelProcessor::getUserPresetDirectory().getChildFile (name);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (xml->writeTo (file));
    return file;
}

std::vector<std::pair<juce::String, float>> factoryPreset (const char* name)
{
    for (const auto& preset : FactoryPresets::getAll())
        if (juce::String (preset.name) == name)
        {
            std::vector<std::pair<juce::String, float>> list;
            for (const auto& [id, value] : preset.params)
                list.emplace_back (id, value);
            return list;
        }
    ADD_FAILURE() << "no factory preset " << name;
    return {};
}
} // namespace

TEST (GpuParameterSync, PresetsAndFactoryPresetsLeaveTheEnginesMatchingTheParameters)
{
    TARVO_REQUIRE_GPU_DEVICE();
    statetest::CleanPresetFolder clean;
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    ASSERT_EQ (g.proc().gpuPattern, 0);
    const int withGpu = gpuLatencyFor (256) + expectedReportedLatency (1, 256);

    // A preset that brings pattern B: the engines are rebuilt with pattern B's weights.
    auto generation = g.proc().gpuEngineGeneration.load();
    g.proc().loadPresetFromPath (presetWith (g.proc(), "B.zvpd", { { "transPattern", 1.0f } }));
    EXPECT_GT (g.proc().gpuEngineGeneration.load(), generation);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    EXPECT_EQ (g.proc().gpuPattern, 1);
    EXPECT_EQ (g.proc().gpuModelMode, tarvo::modelHybridMinus);
    EXPECT_TRUE (g.proc().gpuPathMatchesParameters());
    EXPECT_EQ (g.proc().getLatencySamples(), withGpu);
    expectAligned (g, "after the pattern B preset");

    // A preset that changes no structural parameter leaves the engines alone.
    generation = g.proc().gpuEngineGeneration.load();
    g.proc().loadPresetFromPath (presetWith (g.proc(), "Drive.zvpd", { { "tubeDrive", 20.0f } }));
    EXPECT_EQ (g.proc().gpuEngineGeneration.load(), generation);
    EXPECT_TRUE (g.proc().gpuActive);

    // A preset with the switch off releases them and drops the GPU latency.
    g.proc().loadPresetFromPath (presetWith (g.proc(), "Off.zvpd", { { "gpuProcessing", 0.0f } }));
    EXPECT_FALSE (g.proc().gpuActive);
    EXPECT_EQ (g.proc().gpuTubeEngine, nullptr);
    EXPECT_EQ (g.proc().getLatencySamples(), expectedReportedLatency (1, 256));

    // Every factory preset turns the switch off: the GPU stops with it.
    g.notify ("transPattern", 0.0f);
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    g.proc().applyFactoryPreset (factoryPreset ("Iron Tone"));
    EXPECT_EQ (g.ch.get (P::gpuProcessing), 0.0f);
    EXPECT_FALSE (g.proc().gpuActive);
    EXPECT_EQ (g.proc().gpuTubeEngine, nullptr);
    EXPECT_EQ (g.proc().getLatencySamples(), expectedReportedLatency (1, 256));

    // Switched on again, the engines carry the preset's pattern B.
    g.notify ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence));
    EXPECT_EQ (g.proc().gpuPattern, 1);
}

TEST (GpuParameterSync, AHostSwitchingTheGpuOffTheMessageThreadIsFollowed)
{
    TARVO_REQUIRE_GPU_DEVICE();
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);

    // As VST3 and LV2 hosts deliver automation: on a thread of their own.
    auto fromHost = [&g] (const char* id, float plain)
    {
        std::thread host ([&g, id, plain] { g.notify (id, plain); });
        host.join();
    };
    fromHost ("gpuProcessing", 1.0f);
    ASSERT_TRUE (g.playUntilActive (true, silence)) << "the switch was never followed";
    EXPECT_EQ (g.proc().getLatencySamples(), gpuLatencyFor (256) + expectedReportedLatency (1, 256));
    expectAligned (g, "switched on by the host");

    fromHost ("modelMode", (float) tarvo::modelHybrid);
    ASSERT_TRUE (g.playUntilActive (false, silence));
    ASSERT_TRUE (g.playUntilActive (true, silence));
    EXPECT_EQ (g.proc().gpuModelMode, tarvo::modelHybrid);

    fromHost ("gpuProcessing", 0.0f);
    for (int k = 0; k < 20 && g.proc().gpuTubeEngine != nullptr; ++k)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (g.proc().gpuTubeEngine, nullptr);
    EXPECT_EQ (g.proc().getLatencySamples(), expectedReportedLatency (1, 256));
}

TEST (GpuParameterSync, PrepareAndRestoreEndWithTheGpuLatencyInEffect)
{
    TARVO_REQUIRE_GPU_DEVICE();
    const int withGpu = gpuLatencyFor (256) + expectedReportedLatency (1, 256);

    // Prepared with the switch already on: active when the prepare returns, aligned from
    // the first blocks on, no later latency change.
    juce::MemoryBlock session;
    {
        GpuChain g;
        g.ch.set (P::gpuProcessing, 1.0f);
        g.setUp (tarvo::modelHybridMinus, 1);
        EXPECT_TRUE (g.proc().gpuActive);
        EXPECT_EQ (g.proc().getLatencySamples(), withGpu);
        expectAligned (g, "right after the prepare");
        EXPECT_EQ (g.proc().getLatencySamples(), withGpu);
        commitCachedValues (g.proc());
        g.proc().getStateInformation (session);
    }

    // Restored on the host's own thread into a prepared instance (as JUCE's LV2 wrapper
    // does, after its prepare): on and in effect when the restore returns.
    GpuChain g;
    g.setUp (tarvo::modelHybridMinus, 1);
    // The restore tells every listener the parameters' own values again; they must be the
    // chain's, as in an instance whose values were set through its parameters.
    commitCachedValues (g.proc());
    ASSERT_FALSE (g.proc().gpuActive);
    std::thread host ([&] { g.proc().setStateInformation (session.getData(), (int) session.getSize()); });
    host.join();
    EXPECT_TRUE (g.proc().gpuActive);
    EXPECT_EQ (g.proc().getLatencySamples(), withGpu);
    expectAligned (g, "after a restore on the host's thread");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the warm-up's own late message
    EXPECT_TRUE (g.proc().gpuActive);
    EXPECT_EQ (g.proc().getLatencySamples(), withGpu);
}
