/*
 * Saves and loads preset files through a real processor whose user prompts are replaced by
 * recording callbacks. A save takes a snapshot and a chosen file, cleans the name, asks before
 * replacing an existing file, then writes it or warns. The tests read the outcome from the folder,
 * the recorded prompts and the processor's flags. Loads run the other way: a file is written by
 * hand or by a save, loaded, and then compared with parameter values, mute flags and the A/B
 * slots. Replies are stored instead of given at once, so a test can inspect the disk between
 * question and answer.
 */
#include "StateTestSupport.h"
#include "support/ScratchFolder.h"

#include <sys/stat.h>
#include <sys/types.h>

using namespace statetest;

namespace
{
/** A processor whose preset prompts are answered by the test. */
struct PresetFixture : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so this guard is in place before
    // proc is constructed and outlives it.
    CleanPresetFolder clean;
    tarvo::test::ScratchFolder scratch { "tarvo-presets" };
    // Initialised from scratch, which therefore has to be declared first.
    juce::File dir { scratch.path() };
    VantrelProcessor proc;
    juce::StringArray warnings;
    juce::Array<juce::File> asked;
    // Grows in step with asked. A save that found an existing file stays undecided until the test
    // calls the stored reply.
    std::vector<std::function<void (bool)>> pendingReplies;

    PresetFixture()
    {
        auto prompts = std::make_shared<tarvo::PresetPrompts>();
        prompts->warn = [this] (const juce::String& m) { warnings.add (m); };
        prompts->confirmReplace = [this] (const juce::File& f, std::function<void (bool)> reply)
        {
            asked.add (f);
            pendingReplies.push_back (std::move (reply));
        };
        proc.presetPrompts = prompts;
    }

    // Passes the name on uncleaned, since cleaning is part of what is tested. Nothing is returned;
    // the outcome shows in dir, warnings, asked and presetListChanged.
    void save (const juce::String& chosenName) { proc.savePresetSnapshot (proc.makePresetSnapshot(), dir.getChildFile (chosenName)); }

    juce::File writePreset (const juce::String& name, const juce::String& text)
    {
        auto f = dir.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }
};

// Serves both as the expected start of a saved file and as the opening of handwritten ones, so a
// change of header affects both uses.
const juce::String presetHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
} // namespace

TEST_F (PresetFixture, ChosenNamesAreCleanedBeforeWriting)
{
    struct Case { const char* typed; const char* written; };
    // Trailing spaces and periods go first, then one extension in either letter case, then
    // whatever trailing space that uncovers. "Mix .ZVPD.." becomes "Mix .ZVPD", then "Mix ", then
    // "Mix", and is written as "Mix.zvpd". One extension is removed at most, so a doubled one
    // survives, and leading spaces are kept.
    const Case cases[] = {
        { "Mix", "Mix.zvpd" },
        { "Mix.zvpd", "Mix.zvpd" },
        { "Mix.ZVPD", "Mix.zvpd" },
        { "Mix.txt", "Mix.txt.zvpd" },
        { "Mix. . ", "Mix.zvpd" },
        { "Mix.zvpd.zvpd", "Mix.zvpd.zvpd" },
        { "  Lead", "  Lead.zvpd" },
        { "Mix.zvpd. ", "Mix.zvpd" },
        { "Mix .ZVPD..", "Mix.zvpd" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Several rows end up as Mix.zvpd. With the previous file still there, the save would ask
        // about replacing it and wait for a reply.
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        // The processor is shared by the rows, so the flag is lowered to show that this row's save
        // raised it.
        proc.presetListChanged = false;
        save (c.typed);
        const auto files = dir.findChildFiles (juce::File::findFiles, false);
        // Exactly one file also rules out a second one under the name as typed.
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0].getFileName(), c.written);
        EXPECT_TRUE (proc.presetListChanged);
    }
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_TRUE (asked.isEmpty());
}

TEST_F (PresetFixture, NameOfOnlySpacesAndPeriodsIsRefusedWithAWarning)
{
    // ".zvpd" belongs here because nothing is left once its extension is removed.
    for (auto* typed : { " . .", "...", ".zvpd", " " })
    {
        SCOPED_TRACE (typed);
        warnings.clear();
        save (typed);
        // Comparing the whole list demands exactly one warning, which works because the list is
        // cleared before the save.
        EXPECT_EQ (warnings, juce::StringArray (tarvo::presetfiles::invalidNameMessage()));
        EXPECT_TRUE (dir.findChildFiles (juce::File::findFiles, false).isEmpty());
        EXPECT_FALSE (proc.presetListChanged);
    }
    // Still holds the warning from the last pass of the loop, as clearing happens at the start of
    // a pass.
    EXPECT_TRUE (warnings[0].startsWith ("That name cannot be used for a preset."));
    // Written as escaped bytes so the check does not depend on the source file's encoding;
    // CharPointer_UTF8 tells juce::String how to read them.
    EXPECT_TRUE (warnings[0].contains (juce::CharPointer_UTF8 ("\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88")));
}

TEST_F (PresetFixture, ExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
    const auto existing = writePreset ("Mix.zvpd", "original");
    setPlain (proc, "tubeDrive", 64);

    // The dialog saw "Mix." (no such file); the cleaned name hits the existing preset.
    save ("Mix.");
    // Has to stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_EQ (asked.size(), 1);
    // The question names the cleaned file, not the "Mix." that was chosen.
    EXPECT_EQ (asked[0], existing);
    EXPECT_EQ (existing.loadFileAsString(), "original") << "written before the answer";
    pendingReplies.back() (false);
    EXPECT_EQ (existing.loadFileAsString(), "original");
    EXPECT_FALSE (proc.presetListChanged);

    save ("Mix.zvpd");
    // The list was not cleared, so this counts both questions, and back() is now the second reply.
    ASSERT_EQ (asked.size(), 2);
    pendingReplies.back() (true);
    // The closing quote is left out so that both "64" and "64.0" match.
    EXPECT_TRUE (existing.loadFileAsString().contains ("value=\"64"));
    EXPECT_TRUE (proc.presetListChanged);
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (PresetFixture, ReplaceAnsweredAfterTheInstanceIsGoneStillWritesTheFile)
{
    const auto existing = writePreset ("Late.zvpd", "original");
    // Declared outside the block so that it survives the processor. The reply must carry the
    // snapshot and the target itself.
    std::function<void (bool)> reply;
    {
        VantrelProcessor shortLived;
        auto prompts = std::make_shared<tarvo::PresetPrompts>();
        prompts->confirmReplace = [&reply] (const juce::File&, std::function<void (bool)> r) { reply = std::move (r); };
        shortLived.presetPrompts = prompts;
        shortLived.savePresetSnapshot (shortLived.makePresetSnapshot(), existing);
    }
    ASSERT_TRUE (reply);
    reply (true);
    EXPECT_TRUE (existing.loadFileAsString().contains ("<Parameters"));
}

TEST_F (PresetFixture, WriteFailureWarnsWithThePathInBothLanguages)
{
    // A path below a plain file cannot be created whatever the permissions, so the write is
    // certain to fail.
    const auto notAFolder = writePreset ("plain-file", "x");
    proc.savePresetSnapshot (proc.makePresetSnapshot(), notAFolder.getChildFile ("Mix"));

    const auto target = notAFolder.getChildFile ("Mix.zvpd");
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_EQ (warnings[0], tarvo::presetfiles::writeFailureMessage (target));
    EXPECT_TRUE (warnings[0].startsWith ("Could not save the preset.\n\n" + target.getFullPathName() + "\n\n"));
    // Keeps the text from the search word onwards, or nothing if the word is absent. The path must
    // therefore appear a second time, after the first part of the message.
    const auto japanese = warnings[0].fromFirstOccurrenceOf (
        juce::CharPointer_UTF8 ("\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88"), true, false);
    EXPECT_TRUE (japanese.contains (target.getFullPathName()));
    EXPECT_FALSE (proc.presetListChanged);
}

TEST_F (PresetFixture, SavedFileCarriesParametersAndMuteFlagsButNoEditorState)
{
    // After a host restore the live tree holds editor-state properties: they must not leak.
    restoreState (proc, makeBlob ("<Parameters helpMode=\"1\" editorScale=\"125\"/>"));
    proc.muteHyst = true;
    setPlain (proc, "hysteresis", 7.5f);
    save ("Saved");

    const auto text = dir.getChildFile ("Saved.zvpd").loadFileAsString();
    EXPECT_TRUE (text.startsWith (presetHeader));
    // With the CRLF pairs removed, a remaining newline would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    // An exact count, so adding or removing a saved child element means changing this number.
    EXPECT_EQ (xml->getNumChildElements(), 54);
    EXPECT_EQ (xml->getStringAttribute ("muteHyst"), "1");
    EXPECT_EQ (xml->getStringAttribute ("muteLfo"), "0");
    for (auto* key : { "helpMode", "editorScale", "refLevel", "proWarningShown" })
        EXPECT_FALSE (xml->hasAttribute (key)) << key;

    // A fresh instance, so values matching proc's must have come through the file.
    VantrelProcessor other;
    other.loadPresetFromPath (dir.getChildFile ("Saved.zvpd"));
    expectValuesNear (allValues (other), allValues (proc));
    EXPECT_TRUE (other.muteHyst);
    EXPECT_EQ (other.editorScale, 100);
}

TEST_F (PresetFixture, LoadingTakesKnownValuesAndKeepsTheRest)
{
    setPlain (proc, "tubeDrive", 80);
    setPlain (proc, "outputTrim", -4);
    setPlain (proc, "hysteresis", 6);
    proc.muteHyst = true;
    proc.muteDryWet = true;
    proc.editorScale = 130;
    // The upper-case root tag is accepted. The tubeDrive entry sits inside Extra, not directly
    // under the root, so it does not count and 80 stays.
    const auto f = writePreset ("Partial.zvpd",
        presetHeader + "<PARAMETERS helpMode=\"1\" editorScale=\"75\" muteLfo=\"1\" stranger=\"x\">"
        "<PARAM id=\"outputTrim\" value=\"2.5\"/><PARAM id=\"outputTrim\" value=\"9\"/>"
        "<PARAM id=\"hysteresis\" value=\"nan\"/><PARAM id=\"noSuchParameter\" value=\"1\"/>"
        "<Extra><PARAM id=\"tubeDrive\" value=\"1\"/></Extra></PARAMETERS>");
    proc.loadPresetFromPath (f);

    EXPECT_NEAR (plain (proc, "outputTrim"), 2.5f, 1.0e-4f);  // first entry wins
    EXPECT_NEAR (plain (proc, "tubeDrive"), 80.0f, 1.0e-4f);  // not in the file: kept, not reset
    EXPECT_NEAR (plain (proc, "hysteresis"), 6.0f, 1.0e-4f);  // not a number: kept
    EXPECT_TRUE (proc.muteLfo);
    EXPECT_FALSE (proc.muteHyst);                  // absent: cleared
    EXPECT_TRUE (proc.muteDryWet);                 // absent: kept
    EXPECT_TRUE (proc.muteFlagsChanged);
    EXPECT_EQ (proc.editorScale, 130);             // editor state in a preset is ignored
    EXPECT_FALSE (proc.helpMode);

    // Only known parameters and mute flags reach the live tree.
    const auto session = saveState (proc);
    // The text starts after eight bytes and is followed by one more, hence size minus 9: a blob of
    // 109 bytes holds 100 bytes of text.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (session.getData()) + 8,
                                              static_cast<int> (session.getSize()) - 9);
    EXPECT_FALSE (text.contains ("stranger"));
    EXPECT_FALSE (text.contains ("noSuchParameter"));
    EXPECT_FALSE (text.contains ("<Extra"));

    // The loaded setting becomes the current slot.
    EXPECT_EQ (slotValue (proc.abSlotA, "outputTrim"), 2.5f);
    // The slot receives the complete resulting setting, including values the file did not mention.
    EXPECT_EQ (slotValue (proc.abSlotA, "tubeDrive"), 80.0f);
}

TEST_F (PresetFixture, LoadGoesToTheActiveSlotAndObeysLinking)
{
    proc.abSlotBActive = true;
    // The file contradicts itself: expansionBypass is 0 while both link parameters are on. Linking
    // wins, so the value ends as 1.
    const auto f = writePreset ("Linked.zvpd", presetHeader + "<Parameters><PARAM id=\"bypassLinked\" value=\"1\"/>"
                                                              "<PARAM id=\"expansionLink\" value=\"1\"/>"
                                                              "<PARAM id=\"expansionBypass\" value=\"0\"/></Parameters>");
    proc.loadPresetFromPath (f);
    EXPECT_NEAR (plain (proc, "expansionBypass"), 1.0f, 1.0e-4f);
    // The inactive slot was never filled, and the load must not fill it.
    EXPECT_FALSE (proc.abSlotA.isValid());
    ASSERT_TRUE (proc.abSlotB.isValid());
    EXPECT_EQ (slotValue (proc.abSlotB, "bypassLinked"), 1.0f);
}

TEST_F (PresetFixture, UnusableFilesChangeNothing)
{
    // A file whose contents a crafted preset tries to pull in.
    const auto secret = writePreset ("secret.txt", "<PARAM id=\"tubeDrive\" value=\"99\"/>");
    const auto big = dir.getChildFile ("Big.zvpd");
    // The spaces alone reach the limit and the tags push the file past it. The markup is otherwise
    // well formed, so size is the reason for refusal.
    big.replaceWithText (presetHeader + "<Parameters muteLfo=\"1\"><PARAM id=\"tubeDrive\" value=\"99\"/>"
                         + juce::String::repeatedString (" ", (int) tarvo::presetfiles::maxDocumentBytes) + "</Parameters>");
    const auto fifo = dir.getChildFile ("Pipe.zvpd");
    // Opening a pipe for reading blocks until a writer appears, so a load that tried it would hang
    // here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* name; juce::File file; };
    // Several rows carry muteLfo or a tubeDrive of 99, so a partly applied file would show. The
    // device never reaches an end, so reading it to the end would not finish.
    const Case cases[] = {
        { "missing", dir.getChildFile ("Nothing.zvpd") },
        { "a folder", dir },
        { "malformed", writePreset ("Bad.zvpd", "<Parameters><PARAM id=\"tubeDrive\" value=\"99\"") },
        { "foreign root", writePreset ("Foreign.zvpd", "<Preset muteLfo=\"1\"><PARAM id=\"tubeDrive\" value=\"99\"/></Preset>") },
        { "external entity",
          writePreset ("Entity.zvpd", "<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY p SYSTEM \""
                                          + secret.getFileName() + "\">]><Parameters muteLfo=\"1\">&p;</Parameters>") },
        { "internal entities",
          writePreset ("Laughs.zvpd", "<!DOCTYPE Parameters [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                      "<Parameters muteLfo=\"1\" x=\"&b;\"/>") },
        { "larger than any preset", big },
        { "a pipe", fifo },
        { "a device", juce::File ("/dev/zero") },
    };

    auto slotBefore = proc.apvts.copyState();
    // Filled beforehand so that a load storing its result in the slot would be noticed.
    proc.abSlotA = slotBefore;
    const auto before = allValues (proc);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        proc.muteFlagsChanged = false;
        proc.loadPresetFromPath (c.file);
        expectValuesNear (allValues (proc), before);
        EXPECT_FALSE (proc.muteLfo);
        EXPECT_FALSE (proc.muteFlagsChanged);
        // ValueTree equality means the same underlying tree, so even an identical copy put in the
        // slot would fail.
        EXPECT_TRUE (proc.abSlotA == slotBefore);
    }
}
