/*
 * Applies factory presets and hand-made lists to a processor that messUp has moved away from its
 * defaults, so that anything left over from before becomes visible. The expected result is the set
 * of defaults with the list on top, while the model, the oversampling and the dry/wet mute keep
 * their earlier state unless the list itself names the oversampling. toList turns a table entry
 * into the list form that applyFactoryPreset takes.
 */
#include "StateTestSupport.h"

#include "processor/FactoryPresets.h"

using namespace statetest;

namespace
{
std::vector<std::pair<juce::String, float>> toList (const FactoryPresets::Preset& p)
{
    std::vector<std::pair<juce::String, float>> list;
    for (const auto& [id, v] : p.params)
        list.emplace_back (id, v);
    return list;
}

/** A processor far from its defaults: every parameter moved, linking on, all mutes set. */
void messUp (VantrelProcessor& p)
{
    fillDistinctSession (p);
    // Silences the parameter listener while the values go in, so that switching a link on does not
    // make it react to the half-finished state.
    p.applyingState = true;
    for (auto* id : { "bypassLinked", "tubeLink", "clipLink", "bypass", "gpuProcessing" })
        setPlain (p, id, 1);
    // 2 is the marker that later shows whether the model and oversampling were kept.
    setPlain (p, "modelMode", 2);
    setPlain (p, "oversample", 2);
    p.applyingState = false;
    for (auto* m : { &p.muteExpansion, &p.muteLfo, &p.muteHyst, &p.muteBloom, &p.muteClipCh, &p.muteClipSym,
                     &p.muteDryWet })
        *m = true;
    // Lowered last, so a raised flag afterwards can come just from applying the preset.
    p.muteFlagsChanged = false;
}

struct FactoryFixture : ::testing::Test
{
    CleanPresetFolder clean;
};
} // namespace

TEST_F (FactoryFixture, TableListsThirteenPresetsOfKnownParametersInRange)
{
    const char* const names[] = { "Gentle Warmth", "Saturated", "Subtle Tube", "Tape Machine", "Bus Glue",
                                  "Aggressive", "Vintage Warmth", "Transformer Color", "Clean Presence",
                                  "Thick & Dark", "Transformer Drive", "Iron Tone", "Clipper Only" };
    const auto all = FactoryPresets::getAll();
    // The assertion also protects names[i] below, which has exactly thirteen entries.
    ASSERT_EQ (all.size(), 13u);

    VantrelProcessor proc;
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_STREQ (all[i].name, names[i]);
        for (const auto& [id, v] : all[i].params)
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (proc.apvts.getParameter (id));
            // Null means either that the ID is unknown or that the parameter has no range.
            ASSERT_NE (param, nullptr) << id;
            // Range::contains leaves out the upper end, so a value equal to the end is accepted
            // separately.
            EXPECT_TRUE (param->getNormalisableRange().getRange().contains (v) || v == param->getNormalisableRange().end) << id;
            EXPECT_STRNE (id, "modelMode");
            EXPECT_STRNE (id, "oversample");
        }
    }

    // The returned table belongs to the caller: emptying one copy must not show in the next call.
    auto again = FactoryPresets::getAll();
    again[0].params.clear();
    EXPECT_EQ (FactoryPresets::getAll()[0].params.size(), all[0].params.size());
}

TEST_F (FactoryFixture, EachPresetIsItsValuesOnTopOfTheDefaults)
{
    for (const auto& preset : FactoryPresets::getAll())
    {
        SCOPED_TRACE (preset.name);
        VantrelProcessor proc;
        messUp (proc);
        proc.applyFactoryPreset (toList (preset));

        // The order of the assignments matters: defaults first, then the two kept values, then the
        // preset's own.
        auto expected = defaultValues (proc);
        expected["modelMode"] = 2.0f;   // kept
        expected["oversample"] = 2.0f;  // kept
        for (const auto& [id, v] : preset.params)
            expected[id] = v;
        // Walks through the processor's parameters rather than the preset's, so one the preset
        // does not mention must be back at its default.
        for (const auto& [id, v] : allValues (proc))
            EXPECT_NEAR (v, expected.at (id), 1.0e-4f) << id;

        for (auto* m : { &proc.muteExpansion, &proc.muteLfo, &proc.muteHyst, &proc.muteBloom, &proc.muteClipCh,
                         &proc.muteClipSym })
            EXPECT_FALSE (m->load());
        EXPECT_TRUE (proc.muteDryWet);
        EXPECT_TRUE (proc.muteFlagsChanged);
        EXPECT_FALSE (proc.applyingState);
    }
}

TEST_F (FactoryFixture, ListsAreAppliedLiterally)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, float>> list;
        std::vector<std::pair<const char*, float>> expect;
    };
    // The expectations name just the values a case is about. In the clamping case 250 ends at 100
    // and -99 at -24. In the last case transBypass is listed as 0 but reads 1, because the link
    // rule runs once the list is in.
    const Case cases[] = {
        { "empty list is a reset that keeps model and oversampling",
          {}, { { "tubeDrive", 50 }, { "bypassLinked", 0 }, { "tubeLink", 0 }, { "bypass", 0 },
                { "gpuProcessing", 0 }, { "modelMode", 2 }, { "oversample", 2 }, { "tubeBypass", 1 } } },
        { "a listed model is ignored, a listed oversampling is taken",
          { { "modelMode", 0 }, { "oversample", 0 } }, { { "modelMode", 2 }, { "oversample", 0 } } },
        { "unknown IDs are skipped",
          { { "noSuchThing", 3 }, { "tubeDrive", 30 } }, { { "tubeDrive", 30 } } },
        { "values beyond the range are clamped",
          { { "tubeDrive", 250 }, { "outputTrim", -99 } }, { { "tubeDrive", 100 }, { "outputTrim", -24 } } },
        { "a later pair wins",
          { { "tubeDrive", 20 }, { "tubeDrive", 40 } }, { { "tubeDrive", 40 } } },
        { "a list that turns linking on is followed by the link rule",
          { { "bypassLinked", 1 }, { "transLink", 1 }, { "transBypass", 0 } }, { { "transBypass", 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case keeps one list's result from hiding a failure in the next.
        VantrelProcessor proc;
        messUp (proc);
        proc.applyFactoryPreset (c.list);
        for (const auto& [id, v] : c.expect)
            EXPECT_NEAR (plain (proc, id), v, 1.0e-4f) << id;
    }
}
