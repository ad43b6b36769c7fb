/*
 * Changes parameters as a host would and checks which section bypasses follow the linking switch
 * and what the host hears meanwhile. Starting values are set while applyingState is on, so the
 * processor does not react to them; the flag then takes the value the case needs before the
 * actions run. Messages are drained before results are read and before the recording listener is
 * removed, so late notifications count too.
 */
#include "StateTestSupport.h"

#include <algorithm>
#include <vector>

using namespace statetest;

namespace
{
/** Measures how deeply the listener's notifications nest. */
struct DepthProbeProcessor : VantrelProcessor
{
    // Calls in progress now, and the most seen at once. If the base handler sets a parameter and
    // is notified again before it returns, the inner call records 2.
    int depth = 0, maxDepth = 0;
    void parameterChanged (const juce::String& id, float v) override
    {
        // Raised before the base call and lowered after it, so changes made inside that call are
        // counted as nested.
        maxDepth = std::max (maxDepth, ++depth);
        VantrelProcessor::parameterChanged (id, v);
        --depth;
    }
};

/** What the host is told, parameter by parameter, in order. */
struct HostRecorder : juce::AudioProcessorListener
{
    // Normalised values by parameter ID. Order is kept within one parameter, not between different
    // ones.
    std::map<std::string, std::vector<float>> seen;
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float v) override
    {
        // JUCE reports a position in the parameter list; the ID the tables use comes from the
        // ranged parameter type.
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[index]);
        seen[r->paramID.toStdString()].push_back (v);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

using Values = std::vector<std::pair<const char*, float>>;

// One row of the rule table. Values are plain, not normalised, and a parameter missing from expect
// is not checked.
struct Case
{
    const char* name;
    Values setup;         // applied silently, without the listener reacting
    Values actions;       // applied one by one as a host or the editor would
    Values expect;        // plain values afterwards
    bool applying = false; // actions made while a bulk replacement is running
};

// Several rows pair a rule with its limit. With bypassLinked and tubeLink at 1, setting tubeBypass
// to 0 ends at 1; without tubeLink the same action stays at 0. Switching linking off does not
// bring back earlier choices: clipBypass was 1 before linking and ends at 0, while the unlinked
// transBypass keeps its 1.
const Case cases[] = {
    { "linking off: links and bypasses change nothing else",
      { { "tubeLink", 1 }, { "tubeBypass", 1 } },
      { { "clipLink", 1 }, { "tubeBypass", 0 }, { "lpfBypass", 1 } },
      { { "clipBypass", 0 }, { "tubeBypass", 0 }, { "lpfBypass", 1 }, { "lpfLink", 0 } } },
    { "linking on bypasses exactly the linked sections",
      { { "tubeLink", 1 }, { "clipLink", 1 }, { "filterLink", 1 }, { "tubeBypass", 0 } },
      { { "bypassLinked", 1 } },
      { { "tubeBypass", 1 }, { "clipBypass", 1 }, { "hpfBypass", 1 }, { "transBypass", 0 },
        { "expansionBypass", 0 }, { "lpfBypass", 0 }, { "lowShelfBypass", 1 }, { "highShelfBypass", 1 } } },
    { "linking off un-bypasses the linked sections, also one bypassed before",
      { { "tubeLink", 1 }, { "clipLink", 1 }, { "filterLink", 1 }, { "clipBypass", 1 }, { "transBypass", 1 } },
      { { "bypassLinked", 1 }, { "bypassLinked", 0 } },
      { { "tubeBypass", 0 }, { "clipBypass", 0 }, { "hpfBypass", 0 }, { "transBypass", 1 } } },
    { "a linked section cannot be un-bypassed",
      { { "bypassLinked", 1 }, { "tubeLink", 1 }, { "tubeBypass", 1 } },
      { { "tubeBypass", 0 } },
      { { "tubeBypass", 1 } } },
    { "an unlinked section can be un-bypassed while linking is on",
      { { "bypassLinked", 1 }, { "tubeBypass", 1 } },
      { { "tubeBypass", 0 } },
      { { "tubeBypass", 0 } } },
    { "linking a section bypasses it; unlinking leaves it bypassed",
      { { "bypassLinked", 1 } },
      { { "lpfLink", 1 }, { "lpfLink", 0 } },
      { { "lpfBypass", 1 }, { "lpfLink", 0 } } },
    { "the high-pass link is filterLink",
      { { "bypassLinked", 1 } },
      { { "filterLink", 1 } },
      { { "hpfBypass", 1 }, { "lpfBypass", 0 } } },
    { "hysteresis and the main bypass take no part",
      { { "hysteresisLink", 1 }, { "clipLink", 1 } },
      { { "bypassLinked", 1 }, { "hysteresisLink", 0 }, { "hysteresisLink", 1 }, { "hysteresisBypass", 0 } },
      { { "hysteresisBypass", 0 }, { "bypass", 0 }, { "clipBypass", 1 } } },
    { "silent while a state is being applied",
      { { "clipLink", 1 } },
      { { "bypassLinked", 1 }, { "lpfLink", 1 }, { "gpuProcessing", 1 }, { "modelMode", 2 } },
      { { "clipBypass", 0 }, { "lpfBypass", 0 }, { "bypassLinked", 1 } },
      true },
};
} // namespace

TEST (BypassLink, FollowsTheLinkingRules)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DepthProbeProcessor proc;
        proc.applyingState = true;
        for (const auto& [id, v] : c.setup)
            setPlain (proc, id, v);
        proc.applyingState = c.applying;

        // Attached after the setup, so it records only the actions and the reactions to them.
        HostRecorder host;
        proc.addListener (&host);
        for (const auto& [id, v] : c.actions)
            setPlain (proc, id, v);
        drainMessages();
        proc.removeListener (&host);
        // Cleared only after the drain, so in the silent row anything handled late still finds the
        // flag on.
        proc.applyingState = false;

        for (const auto& [id, v] : c.expect)
            EXPECT_NEAR (plain (proc, id), v, 1.0e-4f) << id;

        // One level of nesting at most: a switch-back never triggers another one.
        EXPECT_LE (proc.maxDepth, 2);

        // Whatever the order of notifications, the host ends up seeing every value in force.
        for (const auto& [id, values] : host.seen)
        {
            // Both sides are normalised values, so they can be compared exactly. Only parameters
            // the host heard about are looked at; one that stayed silent has no entry.
            auto* param = proc.apvts.getParameter (id);
            EXPECT_EQ (values.back(), param->getValue()) << id;
        }
    }
}

TEST (BypassLink, RejectedUnbypassIsReportedThenUndone)
{
    VantrelProcessor proc;
    proc.applyingState = true;
    for (auto* id : { "bypassLinked", "tubeLink", "tubeBypass" })
        setPlain (proc, id, 1);
    proc.applyingState = false;

    HostRecorder host;
    proc.addListener (&host);
    setPlain (proc, "tubeBypass", 0);
    drainMessages();
    proc.removeListener (&host);

    // The host sees the attempt and the switch-back, and the value in force last.
    const auto& seen = host.seen["tubeBypass"];
    // Looking up an unreported ID creates an empty list, so this must stop the test before back()
    // is called. More than two reports are allowed.
    ASSERT_GE (seen.size(), 2u);
    EXPECT_NE (std::find (seen.begin(), seen.end(), 0.0f), seen.end());
    EXPECT_EQ (seen.back(), 1.0f);
    // The refusal has to work by restoring the bypass, not by dropping the section's link. count()
    // is used because it adds no entry.
    EXPECT_EQ (host.seen.count ("tubeLink"), 0u);
}

TEST (BypassLink, SyncBypassesLinkedSectionsOnlyWhileLinkingIsOn)
{
    for (const bool linked : { false, true })
    {
        SCOPED_TRACE (linked ? "bypassLinked on" : "bypassLinked off");
        VantrelProcessor proc;
        proc.applyingState = true;
        setPlain (proc, "bypassLinked", linked ? 1.0f : 0.0f);
        setPlain (proc, "transLink", 1);
        setPlain (proc, "highShelfLink", 1);
        setPlain (proc, "lowShelfBypass", 0);
        setPlain (proc, "clipBypass", 0);
        proc.applyingState = false;

        // The silent setup leaves transLink on with its section not yet bypassed, a state no
        // notification has corrected. The direct call has to settle it: transBypass ends at 1 with
        // linking on and stays at 0 with linking off.
        proc.syncBypassLinkState();

        EXPECT_NEAR (plain (proc, "transBypass"), linked ? 1.0f : 0.0f, 1.0e-4f);
        EXPECT_NEAR (plain (proc, "highShelfBypass"), 1.0f, 1.0e-4f); // on by default either way
        EXPECT_NEAR (plain (proc, "lowShelfBypass"), 0.0f, 1.0e-4f);  // unlinked: never touched
        EXPECT_NEAR (plain (proc, "clipBypass"), 0.0f, 1.0e-4f);
    }
}
