/*
 * Saves and restores sessions through VantrelProcessor and checks both the stored bytes and the
 * state they produce. A session is a short binary header, XML text and a closing zero byte; the
 * XML root carries the editor settings and mute flags, with the live parameters and the A/B slots
 * as its children. Most tests build a blob, by saving one instance or by wrapping hand-written
 * XML, restore it into a processor and then read parameters, slots or a new save. Values that
 * differ from the expected result are often set beforehand, so that a restore that did nothing
 * would be noticed.
 */
#include "StateTestSupport.h"
#include "support/FiniteOutput.h"

using namespace statetest;

namespace
{
struct StateFixture : ::testing::Test
{
    CleanPresetFolder clean;
};

// The text lies between 8 leading bytes, four of magic and four of length, and one closing zero,
// hence the 9 taken off the size. The blob must have at least 9 bytes, or the length would be
// negative.
juce::String blobText (const juce::MemoryBlock& mb)
{
    const auto* bytes = static_cast<const char*> (mb.getData());
    return juce::String::fromUTF8 (bytes + 8, static_cast<int> (mb.getSize()) - 9);
}

std::unique_ptr<juce::XmlElement> blobXml (const juce::MemoryBlock& mb)
{
    return juce::parseXML (blobText (mb));
}
} // namespace

TEST_F (StateFixture, BlobHasTheSessionLayout)
{
    VantrelProcessor proc;
    const auto mb = saveState (proc);
    // Stops the test before the reads below, which need the header and the last byte to exist.
    ASSERT_GT (mb.getSize(), 9u);

    const auto* bytes = static_cast<const unsigned char*> (mb.getData());
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The stored length counts the text alone, without the header or the closing zero: 100 for a
    // blob of 109 bytes.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), mb.getSize() - 9);
    EXPECT_EQ (bytes[mb.getSize() - 1], 0);
    // A zero inside the text would end it early for a reader that treats it as a C string.
    EXPECT_EQ (std::memchr (bytes + 8, 0, mb.getSize() - 9), nullptr);

    const auto text = blobText (mb);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n\t"));
    // The one space after the declaration is the only gap allowed between tags: the rest must
    // follow without spaces or line breaks, so the size and bytes of a session don't depend on
    // formatting.
    const auto body = text.fromFirstOccurrenceOf ("?> ", false, false);
    EXPECT_TRUE (body.startsWith ("<Parameters "));
    EXPECT_FALSE (body.contains ("> <") || body.endsWithChar (' '));

    const auto xml = blobXml (mb);
    ASSERT_NE (xml, nullptr);
    // Presence is what counts here: the two preset names are empty in a new instance but must
    // still be written, because a restore treats an empty name differently from a missing one.
    for (auto* key : { "row2Expanded", "editorScale", "helpMode", "refLevel", "proPlusEnabled", "editWhileBypassed",
                       "showValues", "bounceAutoOS", "bounceModel", "clipBiasMode", "proWarningShown",
                       "muteExpansion", "muteLfo", "muteHyst", "muteBloom", "muteClipCh", "muteClipSym",
                       "muteDryWet", "abPresetNameA", "abPresetNameB" })
        EXPECT_TRUE (xml->hasAttribute (key)) << key;

    // Every parameter, then the current slot; a slot never filled is left out.
    ASSERT_EQ (xml->getNumChildElements(), 55);
    for (int i = 0; i < 54; ++i)
        EXPECT_TRUE (xml->getChildElement (i)->hasTagName ("PARAM"));
    // Slot A was never filled by hand, yet it is stored, since the current slot is saved with the
    // live setting. Its element wraps one full parameter tree, which makes the total 54 + 1 = 55.
    auto* slotA = xml->getChildElement (54);
    EXPECT_TRUE (slotA->hasTagName ("abSlotA"));
    ASSERT_EQ (slotA->getNumChildElements(), 1);
    EXPECT_TRUE (slotA->getChildElement (0)->hasTagName ("Parameters"));
    EXPECT_EQ (slotA->getChildElement (0)->getNumChildElements(), 54);
}

TEST_F (StateFixture, SaveRestoreSaveReproducesEverythingByteForByte)
{
    // Declared outside the block so that the expected data outlives the first instance, which is
    // destroyed before the second one restores it.
    juce::MemoryBlock first;
    std::map<std::string, float> values;
    juce::String slotBXml;
    {
        VantrelProcessor a;
        fillDistinctSession (a);
        values = allValues (a);
        slotBXml = a.abSlotB.createXml()->toString();
        first = saveState (a);
        const auto again = saveState (a);
        // Saving must not alter what the next save writes, or hosts that compare sessions would
        // see a change where there is none.
        EXPECT_EQ (again, first) << "two saves of one state differ: " << firstDifference (again, first);
    }
    // This flag is static and therefore shared by both instances. Clearing it here makes the later
    // check prove that the restore set it again.
    VantrelProcessor::professionalWarningShown = false;

    VantrelProcessor b;
    restoreState (b, first);

    expectValuesNear (allValues (b), values);
    const auto defaults = defaultValues (b);
    int differing = 0;
    // Counts the parameters that were moved away from their defaults. One left at its default
    // would look right even if the restore had lost it, so at least 48 of the 54 must differ.
    for (const auto& [id, v] : values)
        differing += (defaults.at (id) != v) ? 1 : 0;
    EXPECT_GE (differing, 48) << "the session should move nearly every parameter";

    EXPECT_TRUE (b.row2Expanded); EXPECT_EQ (b.editorScale, 125); EXPECT_TRUE (b.helpMode);
    EXPECT_EQ (b.refLevel, 0); EXPECT_TRUE (b.proPlusEnabled); EXPECT_FALSE (b.editWhileBypassed);
    EXPECT_TRUE (b.showValues); EXPECT_TRUE (b.bounceAutoOS); EXPECT_EQ (b.bounceModel, 5);
    EXPECT_TRUE (b.clipBiasMode); EXPECT_TRUE (VantrelProcessor::professionalWarningShown);
    EXPECT_TRUE (b.muteExpansion); EXPECT_FALSE (b.muteLfo); EXPECT_TRUE (b.muteHyst); EXPECT_FALSE (b.muteBloom);
    EXPECT_TRUE (b.muteClipCh); EXPECT_FALSE (b.muteClipSym); EXPECT_TRUE (b.muteDryWet);

    EXPECT_EQ (b.abPresetNameA, "Warm & <Bright> \"Mix\"");
    EXPECT_TRUE (b.abPresetNameB.endsWith (" Bus"));
    EXPECT_FALSE (b.abSlotBActive);
    ASSERT_TRUE (b.abSlotA.isValid());
    ASSERT_TRUE (b.abSlotB.isValid());
    EXPECT_EQ (b.abSlotB.createXml()->toString(), slotBXml);
    // Compared exactly and not within a tolerance: slot A was current when saving, so it must hold
    // the very values that were live.
    for (const auto& [id, v] : values)
        EXPECT_EQ (slotValue (b.abSlotA, id), v) << id;

    const auto second = saveState (b);
    EXPECT_EQ (second, first) << firstDifference (second, first);
}

TEST_F (StateFixture, InvalidBlobsChangeNothing)
{
    // Valid apart from what the cases below do to it, and it changes a parameter, a mute flag and
    // a preset name, so a partly applied blob would show in any of the three.
    const juce::String validXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters muteHyst=\"1\" "
                                  "abPresetNameA=\"X\"><PARAM id=\"tubeDrive\" value=\"90\"/></Parameters>";
    // Overwrites the length field at offset 4, lowest byte first: 100000 is 0x000186A0 and is
    // stored as A0 86 01 00. The block is taken by value, so the caller's blob stays as it was.
    auto withLength = [] (juce::MemoryBlock mb, juce::uint32 n)
    {
        auto* p = static_cast<unsigned char*> (mb.getData()) + 4;
        p[0] = (unsigned char) (n & 0xff); p[1] = (unsigned char) ((n >> 8) & 0xff);
        p[2] = (unsigned char) ((n >> 16) & 0xff); p[3] = (unsigned char) (n >> 24);
        return mb;
    };
    auto wrongMagic = makeBlob (validXml);
    static_cast<char*> (wrongMagic.getData())[3] = '?';
    // The size is passed explicitly because the literal contains zero bytes. The length field says
    // 1, but the one byte after the header is the closing zero, so there is no text.
    juce::MemoryBlock nineBytes ("VC2!\x01\0\0\0\0", 9);

    struct Case { const char* name; juce::MemoryBlock blob; };
    // The length 0x80000000 is negative when read as a signed 32-bit number. Dropping 17
    // characters removes the closing tags and the end of the value, so that text stops after
    // value="9.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock ("VC2!\x01\0\0\0", 8) },
        { "nine bytes, length 1, empty text", nineBytes },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (makeBlob (validXml), 0) },
        { "negative length", withLength (makeBlob (validXml), 0x80000000u) },
        { "not XML", makeBlob ("this is not xml") },
        { "truncated XML", makeBlob (validXml.dropLastCharacters (17)) },
        { "foreign root", makeBlob ("<Session><PARAM id=\"tubeDrive\" value=\"90\"/></Session>") },
        { "document type with entities",
          makeBlob ("<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                    "<Parameters abPresetNameA=\"&e;\"><PARAM id=\"tubeDrive\" value=\"90\"/></Parameters>") },
    };

    VantrelProcessor proc;
    const auto before = saveState (proc);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared before each call, so a flag found set afterwards must come from this blob and
        // not from an earlier step.
        proc.muteFlagsChanged = false;
        proc.setStateInformation (c.blob.getData(), static_cast<int> (c.blob.getSize()));
        const auto after = saveState (proc);
        // Comparing whole saves covers parameters, slots, names and editor settings at once. As
        // the processor is reused, a change caused by one case would also show in those after it.
        EXPECT_EQ (after, before) << firstDifference (after, before);
        EXPECT_FALSE (proc.muteFlagsChanged);
    }

    // A length beyond the bytes present is cut to them; text that still parses is used.
    const auto longLength = withLength (makeBlob (validXml), 100000);
    restoreState (proc, longLength);
    EXPECT_NEAR (plain (proc, "tubeDrive"), 90.0f, 1.0e-4f);
    EXPECT_TRUE (proc.muteHyst);
    EXPECT_EQ (proc.abPresetNameA, "X");
}

TEST_F (StateFixture, RootTagCaseIsIgnoredAndKept)
{
    VantrelProcessor proc;
    // The root is written in lower case, unlike the usual "Parameters". It is accepted, and the
    // next save writes the tag as it was read.
    restoreState (proc, makeBlob ("<parameters><PARAM id=\"tubeDrive\" value=\"70\"/></parameters>"));
    EXPECT_NEAR (plain (proc, "tubeDrive"), 70.0f, 1.0e-4f);
    EXPECT_TRUE (blobText (saveState (proc)).contains ("<parameters "));
}

TEST_F (StateFixture, MissingParametersTakeTheirDefaultsAndUnknownAttributesSurvive)
{
    VantrelProcessor proc;
    // Both values are moved first: Tube Drive must fall from 80 to its default of 50 because the
    // blob omits it, while the output trim must go from -6 to the stored 3.
    setPlain (proc, "tubeDrive", 80);
    setPlain (proc, "outputTrim", -6);
    restoreState (proc, makeBlob ("<Parameters futureKey=\"kept\"><PARAM id=\"outputTrim\" value=\"3\"/></Parameters>"));
    EXPECT_NEAR (plain (proc, "tubeDrive"), 50.0f, 1.0e-4f);
    EXPECT_NEAR (plain (proc, "outputTrim"), 3.0f, 1.0e-4f);
    // The unknown attribute has to pass through the live tree into the next save, so that a
    // session using it loses nothing by being opened and saved here.
    const auto xml = blobXml (saveState (proc));
    EXPECT_EQ (xml->getStringAttribute ("futureKey"), "kept");
}

TEST_F (StateFixture, SlotsAndNamesFollowTheBlob)
{
    // Saved with slot A current, restored where slot B is current: the session's slot A
    // becomes current and takes the restored live setting; B keeps what it held.
    juce::MemoryBlock saved;
    {
        VantrelProcessor a;
        setPlain (a, "tubeDrive", 33);
        a.abPresetNameA = "First";
        saved = saveState (a); // slot A current; no slot B stored
    }

    VantrelProcessor b;
    // A copy with its own Tube Drive value becomes slot B. The null argument means that the edit
    // isn't recorded for undo.
    auto earlierB = b.apvts.copyState();
    earlierB.getChildWithProperty ("id", "tubeDrive").setProperty ("value", 71.0, nullptr);
    b.abSlotB = earlierB;
    b.abSlotBActive = true;
    b.abPresetNameB = "Keep me";
    restoreState (b, saved);
    EXPECT_FALSE (b.abSlotBActive.load());
    ASSERT_TRUE (b.abSlotA.isValid());
    ASSERT_TRUE (b.abSlotB.isValid());
    EXPECT_EQ (slotValue (b.abSlotA, "tubeDrive"), 33.0f);
    EXPECT_EQ (slotValue (b.abSlotB, "tubeDrive"), 71.0f);
    EXPECT_EQ (b.abPresetNameA, "First");
    EXPECT_EQ (b.abPresetNameB, ""); // written empty, so cleared

    // No slots and no names in the blob: slot A gets the restored setting, B stays empty,
    // names are kept.
    VantrelProcessor c;
    c.abPresetNameA = "Mine";
    restoreState (c, makeBlob ("<Parameters><PARAM id=\"tubeDrive\" value=\"44\"/></Parameters>"));
    // The blob has no slots, so 44 can only have come from the restored live setting, which the
    // current slot takes over.
    EXPECT_EQ (slotValue (c.abSlotA, "tubeDrive"), 44.0f);
    EXPECT_FALSE (c.abSlotB.isValid());
    EXPECT_EQ (c.abPresetNameA, "Mine");
}

TEST_F (StateFixture, TheCurrentSlotTravelsWithTheSession)
{
    // The user stores 10 in slot A, switches to B and turns the knob to 33.
    juce::MemoryBlock saved;
    {
        VantrelProcessor source;
        setPlain (source, "tubeDrive", 10);
        // The copy must be taken before the knob moves to 33, so that slot A keeps 10. Slot B is
        // never assigned here: saving fills it from the live setting because it is current.
        source.abSlotA = source.apvts.copyState();
        source.abSlotBActive = true;
        setPlain (source, "tubeDrive", 33);
        saved = saveState (source);
        EXPECT_EQ (blobXml (saved)->getStringAttribute ("abSlotBActive"), "1");
    }

    // The outcome must depend on the session alone, so both starting slots have to lead to slot B
    // being current, with A at 10 and B at 33.
    for (const bool startsOnB : { false, true })
    {
        SCOPED_TRACE (startsOnB ? "restored where B is current" : "restored into a new instance");
        VantrelProcessor proc;
        proc.abSlotBActive = startsOnB;
        restoreState (proc, saved);
        EXPECT_TRUE (proc.abSlotBActive.load());
        EXPECT_NEAR (plain (proc, "tubeDrive"), 33.0f, 1.0e-4f);
        EXPECT_EQ (slotValue (proc.abSlotA, "tubeDrive"), 10.0f);
        EXPECT_EQ (slotValue (proc.abSlotB, "tubeDrive"), 33.0f);
        // The flag is session data, not a property of the live parameter tree.
        EXPECT_FALSE (proc.apvts.state.hasProperty ("abSlotBActive"));
        EXPECT_EQ (saveState (proc), saved) << firstDifference (saveState (proc), saved);
    }
}

TEST_F (StateFixture, NonFiniteStoredValuesTakeTheDefault)
{
    // Text a hand-edited or damaged session may hold; each must leave the parameter at its
    // default, in the live tree and in both slots, and the output finite.
    VantrelProcessor proc;
    proc.setRateAndBufferSizeDetails (48000.0, 256);
    // Playback further down needs a processor that has been prepared with the same block size of
    // 256.
    proc.prepareToPlay (48000.0, 256);

    // Two of these are ordinary numbers in writing but too large to store: 1e999 exceeds a double,
    // and 1e300 fits a double but becomes infinite as a float.
    for (const char* text : { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "1e300" })
    {
        SCOPED_TRACE (text);
        const juce::String v (text);
        // Moved away from its default of 50 in each round, so the check below sees a real reset
        // and not a value left over from the previous text.
        setPlain (proc, "transTolerance", 80);
        // Slot B is marked current on purpose. The current slot takes the restored live setting,
        // so the content stored for slot A can only be examined while A is the other slot.
        restoreState (proc, makeBlob ("<Parameters abSlotBActive=\"1\">"
                                      "<PARAM id=\"tubeDrive\" value=\"" + v + "\"/>"
                                      "<PARAM id=\"transTolerance\" value=\"" + v + "\"/>"
                                      "<PARAM id=\"tubeBypass\" value=\"0\"/>"
                                      "<abSlotA><Parameters><PARAM id=\"dryWet\" value=\"" + v + "\"/>"
                                      "<PARAM id=\"outputTrim\" value=\"2\"/></Parameters></abSlotA>"
                                      "</Parameters>"));
        EXPECT_EQ (plain (proc, "tubeDrive"), 50.0f);
        EXPECT_EQ (plain (proc, "transTolerance"), 50.0f);
        EXPECT_EQ (plain (proc, "tubeBypass"), 0.0f); // the finite values still apply
        ASSERT_TRUE (proc.abSlotA.isValid());
        // In a slot, the entry with the unusable value is left out altogether, while its finite
        // neighbour stays at 2.
        EXPECT_FALSE (proc.abSlotA.getChildWithProperty ("id", "dryWet").isValid());
        EXPECT_EQ (slotValue (proc.abSlotA, "outputTrim"), 2.0f);

        if (v == "nan" || v == "inf") // the values decide; two of them are also played
            tarvo::test::playSineExpectingFiniteOutput (proc, 4, 256);
    }
}

TEST_F (StateFixture, SlotContentMustBeAParameterTree)
{
    VantrelProcessor proc;
    auto previous = proc.apvts.copyState();
    // Slot B holds a recognisable 61, which tells the kept content apart from the restored 20 and
    // the rejected 99.
    previous.getChildWithProperty ("id", "tubeDrive").setProperty ("value", 61.0, nullptr);
    proc.abSlotB = previous;

    // The content of slot B has a root that isn't a parameter tree, and slot A has no content.
    // Neither may stop the live value from loading.
    restoreState (proc, makeBlob ("<Parameters><PARAM id=\"tubeDrive\" value=\"20\"/>"
                                  "<abSlotB><Evil><PARAM id=\"tubeDrive\" value=\"99\"/></Evil></abSlotB>"
                                  "<abSlotA/></Parameters>"));
    EXPECT_NEAR (plain (proc, "tubeDrive"), 20.0f, 1.0e-4f);
    ASSERT_TRUE (proc.abSlotB.isValid());
    EXPECT_TRUE (proc.abSlotB.hasType ("Parameters"));
    EXPECT_EQ (slotValue (proc.abSlotB, "tubeDrive"), 61.0f);
    // Slot elements never reach the live tree.
    const auto xml = blobXml (saveState (proc));
    EXPECT_EQ (xml->getChildByName ("abSlotB")->getChildElement (0)->getTagName(), "Parameters");
}

TEST_F (StateFixture, RestoreClearsUndoHistoryAndReappliesLinking)
{
    VantrelProcessor proc;
    // Starts a transaction of its own, so that the change below is recorded as a step that can be
    // undone.
    proc.undoManager.beginNewTransaction();
    setPlain (proc, "tubeDrive", 75);
    proc.apvts.copyState(); // writes the change into the tree, recording it
    ASSERT_TRUE (proc.undoManager.canUndo());

    // The blob contradicts itself: both link parameters are on, but the clip bypass is stored as
    // 0. Linking runs after the values are loaded and turns it to 1.
    restoreState (proc, makeBlob ("<Parameters><PARAM id=\"bypassLinked\" value=\"1\"/>"
                                  "<PARAM id=\"clipLink\" value=\"1\"/><PARAM id=\"clipBypass\" value=\"0\"/>"
                                  "<PARAM id=\"tubeDrive\" value=\"12.3\"/></Parameters>"));
    // An undo after a restore would otherwise put values from the previous session into the new
    // one.
    EXPECT_FALSE (proc.undoManager.canUndo());
    EXPECT_NEAR (plain (proc, "clipBypass"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (plain (proc, "tubeDrive"), 12.3f, 1.0e-4f);
    // Slot A must hold the 1 that linking produced and not the stored 0, so it has to be filled
    // after linking is applied.
    EXPECT_EQ (slotValue (proc.abSlotA, "clipBypass"), 1.0f);
}
