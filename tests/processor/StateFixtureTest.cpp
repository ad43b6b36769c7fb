#include "StateTestSupport.h"

using namespace statetest;

// Session blobs written by this build are kept under fixtures/, so every later build proves
// it still reads them. To write them again (only for an intended format change), run
//   tarvo_tests --gtest_also_run_disabled_tests --gtest_filter=StateFixtures.DISABLED_WriteSessionFixtures

namespace
{
juce::File fixtureFile (const char* name)
{
    return juce::File (TARVO_SOURCE_DIR).getChildFile ("tests/processor/fixtures").getChildFile (name);
}

struct StateFixtures : ::testing::Test
{
    CleanPresetFolder clean;

    static juce::MemoryBlock fixture (const char* name)
    {
        juce::MemoryBlock blob;
        EXPECT_TRUE (fixtureFile (name).loadFileAsData (blob)) << name;
        return blob;
    }

    /** Every parameter value of the session the distinct fixtures were made from. */
    static std::map<std::string, float> distinctValues()
    {
        VantrelProcessor recipe;
        fillDistinctSession (recipe);
        VantrelProcessor::professionalWarningShown = false;
        return allValues (recipe);
    }
};
} // namespace

TEST_F (StateFixtures, DISABLED_WriteSessionFixtures)
{
    fixtureFile ("").createDirectory();
    {
        VantrelProcessor fresh;
        ASSERT_TRUE (fixtureFile ("session-v1-defaults.bin").replaceWithData (saveState (fresh).getData(),
                                                                              saveState (fresh).getSize()));
    }
    VantrelProcessor distinct;
    fillDistinctSession (distinct);
    const auto blob = saveState (distinct);
    ASSERT_TRUE (fixtureFile ("session-v1-distinct.bin").replaceWithData (blob.getData(), blob.getSize()));
}

TEST_F (StateFixtures, DISABLED_WriteSlotBSessionFixture)
{
    // Sessions saved with slot B current carry that fact since this fixture was made.
    VantrelProcessor slotB;
    fillDistinctSession (slotB);
    slotB.abSlotA = slotB.abSlotB;
    slotB.abSlotBActive = true;
    const auto blob = saveState (slotB);
    ASSERT_TRUE (fixtureFile ("session-v2-slotB-current.bin").replaceWithData (blob.getData(), blob.getSize()));
}

TEST_F (StateFixtures, DefaultSessionOfThisBuildStillLoads)
{
    const auto blob = fixture ("session-v1-defaults.bin");

    VantrelProcessor proc;
    setPlain (proc, "tubeDrive", 90);
    proc.muteHyst = true;
    restoreState (proc, blob);
    expectValuesNear (allValues (proc), defaultValues (proc));
    EXPECT_FALSE (proc.muteHyst);
    EXPECT_EQ (saveState (proc), blob) << "the session format changed";
}

TEST_F (StateFixtures, DistinctSessionOfThisBuildStillLoads)
{
    const auto blob = fixture ("session-v1-distinct.bin");

    VantrelProcessor recipe;
    fillDistinctSession (recipe);
    const auto expected = allValues (recipe);
    const auto expectedSlotB = recipe.abSlotB;
    VantrelProcessor::professionalWarningShown = false;

    VantrelProcessor proc;
    restoreState (proc, blob);
    expectValuesNear (allValues (proc), expected);
    EXPECT_EQ (proc.editorScale, 125);
    EXPECT_EQ (proc.bounceModel, 5);
    EXPECT_TRUE (VantrelProcessor::professionalWarningShown);
    EXPECT_TRUE (proc.muteClipCh);
    EXPECT_FALSE (proc.muteClipSym);
    EXPECT_EQ (proc.abPresetNameA, recipe.abPresetNameA);
    EXPECT_EQ (proc.abPresetNameB, recipe.abPresetNameB);
    ASSERT_TRUE (proc.abSlotB.isValid());
    EXPECT_EQ (slotValue (proc.abSlotB, "tubeDrive"), 12.5f);
    EXPECT_EQ (slotValue (proc.abSlotB, "modelMode"), 3.0f);
    EXPECT_TRUE (static_cast<bool> (proc.abSlotB.getProperty ("muteLfo")));
    EXPECT_EQ (saveState (proc), blob) << "the session format changed";

    // Written with slot A current, before sessions recorded it: slot A is current after a
    // restore, also where slot B was.
    VantrelProcessor onB;
    onB.abSlotBActive = true;
    restoreState (onB, blob);
    EXPECT_FALSE (onB.abSlotBActive.load());
    EXPECT_EQ (slotValue (onB.abSlotB, "tubeDrive"), 12.5f);
    EXPECT_EQ (saveState (onB), blob);
}

TEST_F (StateFixtures, SlotBSessionLoadsWithSlotBCurrent)
{
    const auto blob = fixture ("session-v2-slotB-current.bin");
    const auto live = distinctValues();

    VantrelProcessor proc;
    restoreState (proc, blob);
    EXPECT_TRUE (proc.abSlotBActive.load());
    expectValuesNear (allValues (proc), live);
    // Slot A holds what slot B held when it was made; slot B the live setting.
    EXPECT_EQ (slotValue (proc.abSlotA, "tubeDrive"), 12.5f);
    EXPECT_EQ (slotValue (proc.abSlotA, "modelMode"), 3.0f);
    EXPECT_NEAR (slotValue (proc.abSlotB, "tubeDrive"), live.at ("tubeDrive"), 1.0e-4f);
    EXPECT_EQ (saveState (proc), blob) << "the session format changed";
}
