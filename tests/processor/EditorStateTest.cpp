/*
 * Follows the editor settings and mute flags through a session tree: the serialize methods write
 * them as properties, the restore methods read them back, and stripEditorStateProps removes the
 * editor part again. Restoring stores numbers as they come, even out of range; the effective...
 * readers bound them when they are used. Saved sessions hold text, so the tests pass trees through
 * XML to exercise the conversion from strings. The flag professionalWarningShown is static and
 * shared by all processors, so the fixture clears it after each test.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Saved sessions arrive as XML text, so each case goes through a real XML round trip.
juce::ValueTree fromXmlAttributes (const juce::String& attributes)
{
    // The attributes must be well-formed XML, because parseXML returns null otherwise and the
    // result is dereferenced straight away.
    auto xml = juce::parseXML ("<Parameters " + attributes + "/>");
    return juce::ValueTree::fromXml (*xml);
}

// The order is part of the check: names are compared by index, these eleven first and the seven
// mute keys after them.
const char* const editorKeys[] = { "row2Expanded", "editorScale", "helpMode", "refLevel", "proPlusEnabled",
                                   "editWhileBypassed", "showValues", "bounceAutoOS", "bounceModel",
                                   "clipBiasMode", "proWarningShown" };
const char* const muteKeys[] = { "muteExpansion", "muteLfo", "muteHyst", "muteBloom",
                                 "muteClipCh", "muteClipSym", "muteDryWet" };

struct EditorStateFixture : ::testing::Test
{
    VantrelProcessor proc;
    // The flag outlives the processor, so without this a value set in one test would still be
    // there in the next.
    ~EditorStateFixture() override { VantrelProcessor::professionalWarningShown = false; }

    // Picks values that differ from what a missing key restores, so a forgotten key shows up. That
    // is why refLevel is 0 here: its fallback is 1.
    void setEverything()
    {
        proc.row2Expanded = true; proc.editorScale = 130; proc.helpMode = true; proc.refLevel = 0;
        proc.proPlusEnabled = true; proc.editWhileBypassed = true; proc.showValues = true;
        proc.bounceAutoOS = true; proc.bounceModel = 4; proc.clipBiasMode = true;
        VantrelProcessor::professionalWarningShown = true;
        // The flags are atomics, which cannot be copied into a list, so the loop goes over their
        // addresses.
        for (auto* m : { &proc.muteExpansion, &proc.muteLfo, &proc.muteHyst, &proc.muteBloom,
                         &proc.muteClipCh, &proc.muteClipSym, &proc.muteDryWet })
            *m = true;
    }
};
} // namespace

TEST_F (EditorStateFixture, WritesAllKeysInOrderAndReadsThemBackThroughXml)
{
    setEverything();
    juce::ValueTree t ("Parameters");
    proc.serializeEditorState (t);
    proc.serializeMuteFlags (t);
    // Eleven editor keys plus seven mutes. The assertion stops the test before the loops below
    // index into a tree of the wrong size.
    ASSERT_EQ (t.getNumProperties(), 18);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (t.getPropertyName (i).toString(), editorKeys[i]);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (t.getPropertyName (11 + i).toString(), muteKeys[i]);

    // XML attributes are text, so the numbers and flags come back as strings and the restore has
    // to convert them.
    const auto reread = juce::ValueTree::fromXml (*t.createXml());
    VantrelProcessor other;
    other.restoreEditorState (reread);
    other.restoreMuteFlags (reread);
    EXPECT_TRUE (other.row2Expanded); EXPECT_EQ (other.editorScale, 130); EXPECT_TRUE (other.helpMode);
    EXPECT_EQ (other.refLevel, 0); EXPECT_TRUE (other.proPlusEnabled); EXPECT_TRUE (other.editWhileBypassed);
    EXPECT_TRUE (other.showValues); EXPECT_TRUE (other.bounceAutoOS); EXPECT_EQ (other.bounceModel, 4);
    EXPECT_TRUE (other.clipBiasMode); EXPECT_TRUE (VantrelProcessor::professionalWarningShown);
    for (auto* m : { &other.muteExpansion, &other.muteLfo, &other.muteHyst, &other.muteBloom,
                     &other.muteClipCh, &other.muteClipSym, &other.muteDryWet })
        EXPECT_TRUE (m->load());
    // Restoring raises this flag so that a change of the mutes can be noticed.
    EXPECT_TRUE (other.muteFlagsChanged);
}

TEST_F (EditorStateFixture, AbsentKeysResetEditorStateButKeepTheDryWetMute)
{
    // Everything starts away from its fallback, so a value that was not reset stands out. The
    // dry/wet mute is the exception: a missing key leaves it as it was.
    setEverything();
    proc.restoreEditorState (juce::ValueTree ("Parameters"));
    proc.restoreMuteFlags (juce::ValueTree ("Parameters"));
    EXPECT_FALSE (proc.row2Expanded); EXPECT_EQ (proc.editorScale, 100); EXPECT_FALSE (proc.helpMode);
    EXPECT_EQ (proc.refLevel, 1); EXPECT_EQ (proc.bounceModel, 0); EXPECT_FALSE (proc.clipBiasMode);
    EXPECT_FALSE (VantrelProcessor::professionalWarningShown);
    EXPECT_FALSE (proc.muteExpansion); EXPECT_FALSE (proc.muteClipSym);
    EXPECT_TRUE (proc.muteDryWet);
    EXPECT_TRUE (proc.muteFlagsChanged);

    // The first restore already raised the flag, so it is lowered to see the second one raise it
    // again.
    proc.muteFlagsChanged = false;
    proc.restoreMuteFlags (juce::ValueTree()); // an invalid tree reads as all keys absent
    EXPECT_TRUE (proc.muteDryWet);
    EXPECT_TRUE (proc.muteFlagsChanged);
}

TEST_F (EditorStateFixture, TextValuesConvertLikeTheFramework)
{
    struct IntCase { const char* attrs; int scale, ref, bounce; };
    // A key that is present but unreadable gives 0, unlike a missing key, which gives the fallback
    // of 100 for the scale. Reading skips leading spaces and stops at the first character that is
    // not a digit, so " 12x" is 12 and "2.9" is 2. The out-of-range 7 and -3 are stored unchanged.
    const IntCase ints[] = {
        { R"(editorScale="150" refLevel="7" bounceModel="-3")", 150, 7, -3 },
        { R"(editorScale="abc" refLevel="" bounceModel=" 12x")", 0, 0, 12 },
        { R"(editorScale="" refLevel="0" bounceModel="2.9")", 0, 0, 2 },
    };
    for (const auto& c : ints)
    {
        SCOPED_TRACE (c.attrs);
        proc.restoreEditorState (fromXmlAttributes (c.attrs));
        EXPECT_EQ (proc.editorScale, c.scale);
        EXPECT_EQ (proc.refLevel, c.ref);
        EXPECT_EQ (proc.bounceModel, c.bounce);
    }

    struct FlagCase { const char* text; bool value; };
    // Text counts as true when it starts with a non-zero integer or is "true" or "yes", ignoring
    // case and surrounding spaces. "on" is neither, so it is false.
    const FlagCase flags[] = {
        { "1", true }, { "2", true }, { "TRUE", true }, { " yes ", true }, { "Yes", true },
        { "0", false }, { "false", false }, { "no", false }, { "", false }, { "on", false },
    };
    for (const auto& c : flags)
    {
        SCOPED_TRACE (std::string ("'") + c.text + "'");
        // One tree carries the same text for an editor flag and a mute, so both restore methods
        // are held to the same rule.
        const auto t = fromXmlAttributes (juce::String ("helpMode=\"") + c.text + "\" muteHyst=\"" + c.text + "\"");
        proc.restoreEditorState (t);
        proc.restoreMuteFlags (t);
        EXPECT_EQ (proc.helpMode.load(), c.value);
        EXPECT_EQ (proc.muteHyst.load(), c.value);
    }
}

TEST_F (EditorStateFixture, ReadersBoundValuesThatCameFromOutside)
{
    struct Case { int scale, ref, bounce; int effScale, effRef, effBounce; };
    // Valid ranges are 75 to 150 for the scale, 0 to 1 for the reference level and 0 to 6 for the
    // bounce model, ends included. A value outside is replaced by the default, not moved to the
    // nearest end: 151 becomes 100, not 150.
    const Case cases[] = {
        { 100, 1, 0, 100, 1, 0 },
        { 75, 0, 6, 75, 0, 6 },
        { 150, 1, 3, 150, 1, 3 },
        { 93, 1, 1, 93, 1, 1 },       // free corner drag sizes are valid
        { 0, 7, -3, 100, 1, 0 },
        { 74, -1, 7, 100, 1, 0 },
        { 151, 2, 1000, 100, 1, 0 },
    };
    for (const auto& c : cases)
    {
        proc.editorScale = c.scale; proc.refLevel = c.ref; proc.bounceModel = c.bounce;
        EXPECT_EQ (proc.effectiveEditorScale(), c.effScale);
        EXPECT_EQ (proc.effectiveRefLevel(), c.effRef);
        EXPECT_EQ (proc.effectiveBounceModel(), c.effBounce);
    }
}

TEST_F (EditorStateFixture, StrippingRemovesOnlyEditorState)
{
    setEverything();
    juce::ValueTree t ("Parameters");
    proc.serializeEditorState (t);
    proc.serializeMuteFlags (t);
    // A foreign property and a child node stand for the rest of a session, which stripping must
    // leave alone.
    t.setProperty ("abPresetNameA", "Warm", nullptr);
    t.appendChild (juce::ValueTree ("PARAM"), nullptr);

    VantrelProcessor::stripEditorStateProps (t);
    for (auto* key : editorKeys)
        EXPECT_FALSE (t.hasProperty (key)) << key;
    for (auto* key : muteKeys)
        EXPECT_TRUE (t.hasProperty (key)) << key;
    EXPECT_EQ (t["abPresetNameA"].toString(), "Warm");
    EXPECT_EQ (t.getNumChildren(), 1);

    // Stripping a second time must change nothing, so it can be applied to a tree that has already
    // been stripped.
    const auto before = t.createCopy();
    VantrelProcessor::stripEditorStateProps (t);
    EXPECT_TRUE (t.isEquivalentTo (before));
}
