// The preset area: the folder scan (order, ids, loops and limits), the box and its list, the
// row actions and failed loads, the Load dialog's end, and the A/B swap and copy.

#include "EditorInteractionFixture.h"

#include "editor/FixedAlertWindow.h"
#include "editor/PresetFolderScan.h"
#include "processor/FactoryPresets.h"
#include "processor/PresetFiles.h"
#include "support/ScratchFolder.h"
#include "ui/HelpTexts.h"
#include "ui/ThemePalette.h"

#include <unistd.h>

using namespace interactiontest;

namespace
{
// Fills a preset folder with known files and checks how the editor lists, loads, saves and swaps
// them. The scan's order decides the numbers of the user rows, the box and its list share those
// numbers, and choosing a row changes the parameters and names the active A/B slot. The two
// helpers flatten the box's menu and the list into strings so that a whole layout can be compared
// at once. File dialogs are replaced by a launcher that keeps the callback, and the test answers
// in the user's place. Files have to be written before the window opens, because the rows are read
// then.
class EditorPresets : public InteractionTest
{
public:
    PresetFolder presets;

protected:
    /** id and text of every box item in display order ("-" for a separator, "[name" for the
        start of a sub-menu and "]" for its end). */
    std::vector<juce::String> boxItems()
    {
        std::vector<juce::String> out;
        // Held in a std::function so that the walk can call itself for a sub-menu. The iterator
        // stays on one level, which is what lets the walk mark where each sub-menu starts and
        // ends.
        std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& menu) {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.isSeparator)
                    out.push_back ("-");
                else if (item.subMenu != nullptr)
                {
                    out.push_back ("[" + item.text);
                    walk (*item.subMenu);
                    out.push_back ("]");
                }
                else
                    out.push_back (juce::String (item.itemID) + " " + item.text);
            }
        };
        walk (*editor->presetBox.getRootMenu());
        return out;
    }

    /** kind, id-or-key and label of every list row, compactly. */
    std::vector<juce::String> panelRows()
    {
        std::vector<juce::String> out;
        for (const auto& row : editor->presetPanel.items)
        {
            if (row.kind == OptionsPanel::Item::Separator)
                out.push_back ("-" + row.sectionKey);
            else if (row.kind == OptionsPanel::Item::Section)
                out.push_back ("[" + row.sectionKey + " " + row.label);
            else
                out.push_back (row.sectionKey + ":" + row.label + (row.checked ? " *" : ""));
        }
        return out;
    }

    /** The folder of the scan tests: sub-folders, deeper ones, stray files and link loops. */
    void makeFolderFixture()
    {
        presets.writePreset ("Vocal/Vocal Chain.zvpd", { { "tubeDrive", 11.0f } });
        presets.writePreset ("drums/b.zvpd", { { "tubeDrive", 12.0f } });
        presets.writePreset ("drums/A.zvpd", { { "tubeDrive", 13.0f } });
        presets.file ("Empty").createDirectory();
        presets.file ("Empty/readme.txt").replaceWithText ("not a preset");
        // This preset lies two levels down. Neither it nor its parent folder may appear, and the
        // same goes for the folder that holds just a text file.
        presets.writePreset ("Deep/inner/x.zvpd", { { "tubeDrive", 14.0f } });
        presets.writePreset ("gamma.zvpd", { { "tubeDrive", 15.0f } });
        presets.writePreset ("alpha.zvpd", { { "tubeDrive", 16.0f } });
        presets.writePreset ("Beta.zvpd", { { "tubeDrive", 17.0f } });
        presets.writePreset (".hidden.zvpd", { { "tubeDrive", 18.0f } });
        presets.writePreset ("User Default.zvpd", { { "tubeDrive", 19.0f } });
        presets.file ("notes.txt").replaceWithText ("not a preset");
        // Links back to the folder and above it, and a second way to one sub-folder.
        ASSERT_EQ (symlink (".", presets.file ("loop").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (symlink ("..", presets.file ("up").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (symlink ("drums", presets.file ("zz").getFullPathName().toRawUTF8()), 0);
        // This link points at itself and can't be resolved to any file or folder; the scan has to
        // pass over it.
        ASSERT_EQ (symlink ("self", presets.file ("self").getFullPathName().toRawUTF8()), 0);
    }
};

// Compares one flattened scan with the full expected order, then tries the two limits. The order
// ignores letter case, so A comes before b and drums before Vocal, and the links add neither a
// section nor a file.
TEST_F (EditorPresets, ScanListsSubFoldersThenTopFilesAndSkipsLoopsDeeperFoldersAndStrayFiles)
{
    makeFolderFixture();

    // The second argument names the start-up preset, which is left out of the result because it
    // has a row of its own.
    const auto scan = presetscan::scan (presets.folder, presets.file ("User Default.zvpd"));
    std::vector<juce::String> found;
    for (const auto& sub : scan.subFolders)
    {
        found.push_back ("[" + sub.folder.getFileName());
        for (const auto& f : sub.files)
            found.push_back (f.getFileName());
    }
    for (const auto& f : scan.topFiles)
        found.push_back (f.getFileName());
    const std::vector<juce::String> expected { "[drums", "A.zvpd", "b.zvpd", "[Vocal", "Vocal Chain.zvpd",
                                               ".hidden.zvpd", "alpha.zvpd", "Beta.zvpd", "gamma.zvpd" };
    EXPECT_EQ (found, expected);

    // Limits: preset files in all, and entries read from any one folder.
    struct Limit
    {
        int entries, files;
        size_t subFolders, topFiles;
    };
    // Sub-folders use up the limit before the top files do. drums holds two presets and Vocal one,
    // so a limit of 3 leaves nothing for the top level and a limit of 5 leaves two. With 0 no
    // folder is listed either.
    for (const auto& l : { Limit { 4096, 3, 2, 0 }, Limit { 4096, 5, 2, 2 }, Limit { 4096, 0, 0, 0 } })
    {
        const auto limited = presetscan::scan (presets.folder, {}, { l.entries, l.files });
        size_t files = limited.topFiles.size();
        for (const auto& sub : limited.subFolders)
            files += sub.files.size();
        EXPECT_EQ (files, (size_t) l.files);
        EXPECT_EQ (limited.subFolders.size(), l.subFolders) << l.files;
        EXPECT_EQ (limited.topFiles.size(), l.topFiles) << l.files;
    }
    for (int i = 0; i < 40; ++i)
        presets.writePreset ("many/p" + juce::String (i) + ".zvpd", {});
    // Ten entries are allowed per folder while "many" holds forty. The checks use an upper bound
    // because the entries read first depend on the file system and need not be presets.
    const auto fewEntries = presetscan::scan (presets.folder, {}, { 10, 1000 });
    for (const auto& sub : fewEntries.subFolders)
        EXPECT_LE (sub.files.size(), 10u) << sub.folder.getFileName();
    EXPECT_LE (fewEntries.topFiles.size(), 10u);

    // No folder at all: nothing.
    EXPECT_TRUE (presetscan::scan (presets.file ("missing"), {}).subFolders.empty());
}

// Ids tie the box, the list and the files together: 1000 is the start-up preset, 1 the factory
// default, the factory presets count from 2, and the user files count from 1001 in scan order.
TEST_F (EditorPresets, BoxAndListCarryTheSameIdsAndSections)
{
    makeFolderFixture();
    auto& e = openShown();

    const auto factory = FactoryPresets::getAll();
    std::vector<juce::String> expected { "1000 User Default", "1 Factory Default", "-", "[Factory" };
    // With thirteen factory presets the ids run from 2 to 14, so the last one, "Clipper Only", has
    // id 14 and stays clear of the user range.
    for (size_t i = 0; i < factory.size(); ++i)
        expected.push_back (juce::String ((int) i + 2) + " " + factory[i].name);
    for (const char* s : { "]", "-", "[drums", "1001 A", "1002 b", "]", "[Vocal", "1003 Vocal Chain", "]", "1004 .hidden",
                           "1005 alpha", "1006 Beta", "1007 gamma" })
        expected.push_back (s);
    EXPECT_EQ (boxItems(), expected);
    EXPECT_EQ (factory.size(), 13u);
    EXPECT_EQ (e.presetBox.getItemText (e.presetBox.indexOfItemId (14)), "Clipper Only");
    EXPECT_EQ (e.presetBox.getSelectedId(), 0);

    // The list offers the same ids; a file that appeared since the box was built has no row.
    presets.writePreset ("drums/C.zvpd", {});
    presets.writePreset ("new.zvpd", {});
    // Id 1002 is drums/b, so exactly that row has to carry the check mark in the rebuilt list.
    e.presetRowChosen (1002);
    e.buildPresetPanel();
    std::vector<juce::String> rows { ":User Default", ":Factory Default", "-", "[factory Factory" };
    for (const auto& p : factory)
        rows.push_back (juce::String ("factory:") + p.name);
    for (const char* s : { "-", "[user_drums drums", "user_drums:A", "user_drums:b *", "[user_Vocal Vocal",
                           "user_Vocal:Vocal Chain", ":.hidden", ":alpha", ":Beta", ":gamma" })
        rows.push_back (s);
    EXPECT_EQ (panelRows(), rows);
    for (const auto& row : e.presetPanel.items)
        if (row.kind == OptionsPanel::Item::Radio)
        {
            EXPECT_EQ (row.radioGroup, 500);
            EXPECT_TRUE (row.enabled);
        }
    EXPECT_TRUE (e.presetPanel.isVisible());
    EXPECT_EQ (e.presetPanel.getWidth(), e.presetBox.getWidth());

    // An empty folder: the built-in rows, one separator and the factory section.
    closeEditor (*processor, editor);
    presets.folder.deleteRecursively();
    presets.folder.createDirectory();
    open (100, false, true);
    editor->buildPresetPanel();
    const auto emptyRows = panelRows();
    EXPECT_EQ ((int) std::count (emptyRows.begin(), emptyRows.end(), juce::String ("-")), 1);
    // The four extra rows are the two defaults, the separator and the factory heading. Without
    // user files no second separator follows the factory section.
    EXPECT_EQ (emptyRows.size(), 4u + factory.size());
    EXPECT_TRUE (editor->userPresetFiles.empty());
}

// Chooses rows by id and checks the parameter, the box and the name of the active slot. The start
// value 77 matches none of the presets, so a row that loads nothing can't pass.
TEST_F (EditorPresets, RowsApplyTheirPresetAndNameTheActiveSlot)
{
    presets.writePreset ("Saturated.zvpd", { { "tubeDrive", 42.0f } });
    presets.writePreset ("Mine.zvpd", { { "tubeDrive", 33.0f }, { "outputTrim", -3.0f } });
    auto& e = openShown();
    ASSERT_EQ (e.userPresetFiles.size(), 2u); // Mine 1001, Saturated 1002

    struct Case
    {
        int id;
        const char* name;
        float tubeDrive;
    };
    // A factory preset and a user file are both called "Saturated". They are told apart by id: 3
    // gives 65 and 1002 gives 42, and the box must keep the id that was chosen.
    const Case cases[] = {
        { 3, "Saturated", 65.0f },        // the factory preset
        { 1, "Factory Default", 50.0f },
        { 1001, "Mine", 33.0f },
        { 1002, "Saturated", 42.0f },     // the user file of the same name keeps its own id
        { 6, "Bus Glue", 10.0f },
    };
    for (const auto& c : cases)
    {
        setPlain (*processor, "tubeDrive", 77.0f);
        e.presetRowChosen (c.id);
        EXPECT_EQ (plainValue (*processor, "tubeDrive"), c.tubeDrive) << c.name;
        EXPECT_EQ (e.presetBox.getSelectedId(), c.id) << c.name;
        EXPECT_EQ (e.presetBox.getText(), c.name);
        EXPECT_EQ (processor->abPresetNameA, c.name);
        // Slot A is active throughout the loop, so loading must leave the name of slot B empty.
        EXPECT_EQ (processor->abPresetNameB, "");
    }

    // A factory preset is one action for Undo.
    setPlain (*processor, "tubeDrive", 55.0f);
    e.presetRowChosen (3);
    // One undo has to go from the preset's 65 straight back to 55, however many parameters the
    // preset wrote.
    e.undoClicked();
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 55.0f);

    // The name "Saturated" of the file: after switching to B and back, the box finds the
    // first item of that text, the factory one.
    e.presetRowChosen (1002);
    // A slot keeps the preset's name, not its id, and B has no name yet, so the box shows no
    // selection.
    e.abSlotClicked();
    EXPECT_EQ (e.presetBox.getSelectedId(), 0) << "slot B has no name yet";
    e.presetRowChosen (1001);
    EXPECT_EQ (processor->abPresetNameB, "Mine");
    EXPECT_EQ (processor->abPresetNameA, "Saturated");
    // Back in A the name "Saturated" is looked up from the top. The factory item comes first,
    // which gives id 3 although 1002 had been chosen.
    e.abSlotClicked();
    EXPECT_EQ (e.presetBox.getSelectedId(), 3);
}

// Each case loads a good preset, spoils a file behind the open window and then chooses its row.
// Parameters, box, slot name and the list's check mark must all stay with the good preset.
TEST_F (EditorPresets, APresetThatFailsToLoadIsNeverShownAsLoaded)
{
    struct Case
    {
        const char* name;
        std::function<int (EditorPresets&)> spoil; // returns the row id to choose
    };
    // The cases cover a file that is gone, one that can't be parsed, one with another root
    // element, a folder in the file's place, and a missing start-up preset, which is chosen by its
    // fixed id 1000.
    const Case cases[] = {
        { "file deleted", [] (EditorPresets& t) { t.presets.file ("Gone.zvpd").deleteFile(); return 1001; } },
        { "not XML", [] (EditorPresets& t) { t.presets.file ("Gone.zvpd").replaceWithText ("\x01garbage"); return 1001; } },
        { "foreign document",
          [] (EditorPresets& t) { t.presets.writePreset ("Gone.zvpd", { { "tubeDrive", 90.0f } }, "Session"); return 1001; } },
        { "a folder now", [] (EditorPresets& t) { t.presets.file ("Gone.zvpd").deleteFile(); t.presets.file ("Gone.zvpd").createDirectory(); return 1001; } },
        { "start-up preset deleted", [] (EditorPresets& t) { t.presets.file ("User Default.zvpd").deleteFile(); return 1000; } },
    };

    for (const auto& c : cases)
    {
        // An earlier case may have left a folder under this name, so a recursive delete is needed
        // before the file can be written again.
        presets.file ("Gone.zvpd").deleteRecursively();
        presets.writePreset ("Gone.zvpd", { { "tubeDrive", 90.0f } });
        presets.writePreset ("Keep.zvpd", { { "tubeDrive", 20.0f } });
        presets.writePreset ("User Default.zvpd", { { "tubeDrive", 21.0f } });
        open (100, false, true);
        auto& e = *editor;
        // Gone is 1001 and Keep is 1002. The start-up preset is not counted among the user files,
        // so two are expected, not three.
        ASSERT_EQ (e.userPresetFiles.size(), 2u) << c.name;

        e.presetRowChosen (6); // "Bus Glue": tubeDrive 10
        // The file is spoiled after the window has read the folder, so the row for it is still on
        // offer and can be chosen.
        const int id = c.spoil (*this);
        e.buildPresetPanel();
        e.presetRowChosen (id);

        // The spoiled presets would have set 90 or 21; the value 10 proves that nothing was
        // applied, not even in part.
        EXPECT_EQ (plainValue (*processor, "tubeDrive"), 10.0f) << c.name;
        EXPECT_EQ (e.presetBox.getSelectedId(), 6) << c.name;
        EXPECT_EQ (processor->abPresetNameA, "Bus Glue") << c.name;
        if (id != 1000)
        {
            // The list was read again: the file that failed is no longer offered.
            EXPECT_EQ (e.userPresetFiles.size(), juce::String (c.name) == "foreign document" || juce::String (c.name) == "not XML" ? 2u : 1u)
                << c.name;
        }
        // The open list shows the box's choice, not the failed row.
        for (const auto& row : e.presetPanel.items)
            if (row.kind == OptionsPanel::Item::Radio)
                EXPECT_EQ (row.checked, row.label == "Bus Glue") << c.name << " " << row.label;
        // Closed here so that the next case opens a window that reads its own set of files.
        closeEditor (*processor, editor);
    }
}

// Checks what the load button asks of the file dialog, then plays the possible answers one after
// the other: cancelled, not a preset, a listed file, a file from elsewhere, and a missing file.
TEST_F (EditorPresets, LoadDialogStartsInThePresetFolderAndTheBoxShowsTheLoadedName)
{
    presets.writePreset ("Inside.zvpd", { { "tubeDrive", 31.0f } });
    const tarvo::test::ScratchFolder scratch ("tarvo-load");
    const juce::File outsideFolder (scratch.path());
    const auto outside = outsideFolder.getChildFile ("Outside Mix.zvpd");
    {
        juce::XmlElement root ("PARAMETERS"); // the root's letter case does not matter
        auto* p = root.createNewChildElement ("PARAM");
        p->setAttribute ("id", "tubeDrive");
        p->setAttribute ("value", 44.0);
        root.writeTo (outside);
    }
    const auto foreign = outsideFolder.getChildFile ("Foreign.zvpd");
    // This is well-formed XML with a foreign root, so the refusal has to come from checking the
    // content and not from the parser.
    foreign.replaceWithText ("<Session/>");

    auto& e = openShown();
    std::vector<VantrelEditor::PresetChooserRequest> requests;
    std::vector<std::function<void (const juce::File&)>> pending;
    // Stands in for the native file dialog. It records the request and keeps the callback, so the
    // test decides when and with which file the dialog ends.
    e.launchPresetChooser = [&] (const VantrelEditor::PresetChooserRequest& r, std::function<void (const juce::File&)> done) {
        requests.push_back (r);
        pending.push_back (std::move (done));
    };

    e.presetRowChosen (6);
    e.presetLoadButton.triggerClick();
    // triggerClick posts its click as a message, so the request arrives after the queue has been
    // run.
    widgettest::pumpMessages();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Load Preset");
    EXPECT_EQ (requests[0].folder, VantrelProcessor::getUserPresetDirectory());
    EXPECT_EQ (requests[0].wildcard, "*.zvpd");
    EXPECT_EQ (requests[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    struct Case
    {
        juce::File chosen;
        float tubeDrive;
        const char* shown;
        int selectedId;
    };
    // The cases share one window and build on each other: the missing file at the end must leave
    // the 44 and the name that the case before it loaded. An empty File stands for a cancelled
    // dialog.
    const Case cases[] = {
        { {}, 10.0f, "Bus Glue", 6 },                      // cancelled
        { foreign, 10.0f, "Bus Glue", 6 },                 // not a preset: nothing shown as loaded
        { presets.file ("Inside.zvpd"), 31.0f, "Inside", 1001 },
        { outside, 44.0f, "Outside Mix", 0 },              // not in the list: shown by name
        { presets.file ("Missing.zvpd"), 44.0f, "Outside Mix", 0 },
    };
    for (const auto& c : cases)
    {
        requests.clear();
        pending.clear();
        e.presetLoadButton.triggerClick();
        widgettest::pumpMessages();
        ASSERT_EQ (pending.size(), 1u);
        pending[0] (c.chosen);
        EXPECT_EQ (plainValue (*processor, "tubeDrive"), c.tubeDrive) << c.chosen.getFullPathName();
        EXPECT_EQ (e.presetBox.getText(), c.shown) << c.chosen.getFullPathName();
        EXPECT_EQ (e.presetBox.getSelectedId(), c.selectedId) << c.chosen.getFullPathName();
        // The slot's name has to match what the box shows, because a later swap looks the preset
        // up by that name.
        EXPECT_EQ (processor->abPresetNameA, c.shown) << c.chosen.getFullPathName();
    }

    // The window may close while the dialog is open; the file still loads into the slot.
    requests.clear();
    pending.clear();
    e.presetLoadButton.triggerClick();
    widgettest::pumpMessages();
    ASSERT_EQ (pending.size(), 1u);
    // The callback is copied and called after the window is gone. It must not touch the window;
    // loading into the processor and naming the slot have to work without it.
    auto done = pending[0];
    closeEditor (*processor, editor);
    done (presets.file ("Inside.zvpd"));
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 31.0f);
    EXPECT_EQ (processor->abPresetNameA, "Inside");

    // Without a preset folder the dialog starts in the documents folder.
    presets.folder.deleteRecursively();
    open (100, false, true);
    editor->launchPresetChooser = [&] (const VantrelEditor::PresetChooserRequest& r, std::function<void (const juce::File&)>) {
        requests.push_back (r);
    };
    requests.clear();
    editor->presetLoadButton.triggerClick();
    widgettest::pumpMessages();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].folder, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_FALSE (VantrelProcessor::getUserPresetDirectory().exists()) << "loading creates no folder";
}

// Follows a save through a deleted folder, a change made while the dialog is open, a window closed
// before the answer, and a cancelled dialog. Unlike loading, saving may create the preset folder.
TEST_F (EditorPresets, SaveDialogOpensInARecreatedFolderAndSavesWhatWasSetAtTheClick)
{
    presets.folder.deleteRecursively();
    auto& e = openShown();
    std::vector<VantrelEditor::PresetChooserRequest> requests;
    std::vector<std::function<void (const juce::File&)>> pending;
    // Kept in a variable because it is installed twice, in the first window and again in the one
    // opened later.
    const VantrelEditor::PresetChooserLauncher seam = [&] (const VantrelEditor::PresetChooserRequest& r,
                                                           std::function<void (const juce::File&)> done) {
        requests.push_back (r);
        pending.push_back (std::move (done));
    };
    e.launchPresetChooser = seam;
    // Reads the stored tubeDrive straight from the file. It gives -1 when the file can't be parsed
    // or has no such entry, a value that none of the checks expect.
    const auto savedDrive = [] (const juce::File& f) {
        const auto xml = juce::parseXML (f);
        if (xml == nullptr)
            return -1.0;
        for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == "tubeDrive")
                return p->getDoubleAttribute ("value");
        return -1.0;
    };

    // This is the value at the click and the one that must end up in the file; the 40 set below
    // has to stay out of it.
    setPlain (*processor, "tubeDrive", 20.0f);
    e.presetSaveButton.triggerClick();
    widgettest::pumpMessages();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Save Preset");
    EXPECT_EQ (requests[0].folder, VantrelProcessor::getUserPresetDirectory());
    EXPECT_TRUE (requests[0].folder.isDirectory()) << "the deleted folder is made again";
    EXPECT_EQ (requests[0].wildcard, "*.zvpd");
    EXPECT_EQ (requests[0].flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);

    // A change while the dialog is open is not saved; the window may close meanwhile.
    setPlain (*processor, "tubeDrive", 40.0f);
    // Cleared first, so that finding it set afterwards can only come from the finished save.
    processor->presetListChanged = false;
    closeEditor (*processor, editor);
    // The name ends in a dot and a space. Both have to be removed before the extension is added,
    // which gives "My Mix.zvpd".
    pending[0] (presets.file ("My Mix. "));
    const auto saved = presets.file ("My Mix.zvpd");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (savedDrive (saved), 20.0);
    EXPECT_TRUE (processor->presetListChanged.load());

    // Cancelled: nothing is written and the list stays as it is.
    auto& reopened = openShown();
    reopened.launchPresetChooser = seam;
    processor->presetListChanged = false;
    reopened.presetSaveButton.triggerClick();
    widgettest::pumpMessages();
    // The earlier answer is still in the list, so the second dialog's callback is at index 1.
    ASSERT_EQ (pending.size(), 2u);
    pending[1] (juce::File());
    EXPECT_FALSE (processor->presetListChanged.load());
    // One file in the folder means that the cancelled save left nothing behind, not even an empty
    // or temporary file.
    EXPECT_EQ (presets.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// Walks from A to B, back to A and to B again. Each swap stores the live state in the slot being
// left and then loads the other one, if that slot holds anything.
TEST_F (EditorPresets, TwoSwapsRestoreParametersAndMuteFlagsAndTheFirstKeepsTheSound)
{
    auto& e = openShown();
    e.presetRowChosen (6); // names slot A "Bus Glue" (tubeDrive 10)
    // Changed after the preset was loaded, so slot A has to bring back the edited 30 and not the
    // preset's own 10, while it still keeps the preset's name.
    setPlain (*processor, "tubeDrive", 30.0f);
    processor->muteHyst = true;

    // To an empty B: the sound stays, A keeps it, the copy button names the new direction.
    e.abSlotClicked();
    EXPECT_TRUE (processor->abSlotBActive.load());
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 30.0f);
    EXPECT_TRUE (processor->muteHyst.load());
    EXPECT_TRUE (processor->abSlotA.isValid());
    // Slot B is active but has never been left, so nothing is stored in it yet. It gets its
    // content on the next swap.
    EXPECT_FALSE (processor->abSlotB.isValid());
    EXPECT_EQ (e.abSlotToggle.selectedIndex, 1);
    EXPECT_EQ (e.copyABButton.getButtonText(), "B > A");
    EXPECT_EQ (e.presetBox.getSelectedId(), 0);

    setPlain (*processor, "tubeDrive", 70.0f);
    processor->muteHyst = false;
    // A different mute is set than in A, so a flag that was not swapped would show in one of the
    // two directions.
    processor->muteLfo = true;

    e.abSlotClicked();
    EXPECT_FALSE (processor->abSlotBActive.load());
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 30.0f);
    EXPECT_TRUE (processor->muteHyst.load());
    EXPECT_FALSE (processor->muteLfo.load());
    EXPECT_EQ (e.copyABButton.getButtonText(), "A > B");
    EXPECT_EQ (e.presetBox.getText(), "Bus Glue");
    EXPECT_EQ (e.abSlotToggle.selectedIndex, 0);

    e.abSlotClicked();
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 70.0f);
    EXPECT_FALSE (processor->muteHyst.load());
    EXPECT_TRUE (processor->muteLfo.load());

    // The swap replaced the state, which ends the undo history.
    e.undoClicked();
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 70.0f);
}

// Copies the live state to the inactive slot and checks its content, its name and the short
// highlight of the button. The mute flags travel with the parameters.
TEST_F (EditorPresets, CopyIsDeepNamesTheOtherSlotAndFlashes)
{
    auto& e = openShown();
    e.presetRowChosen (4); // "Subtle Tube", tubeDrive 15
    processor->muteClipCh = true;

    e.copyABClicked();
    ASSERT_TRUE (processor->abSlotB.isValid());
    EXPECT_EQ (processor->abPresetNameB, "Subtle Tube");
    EXPECT_EQ (e.copyABButton.getButtonText(), "A > B");
    EXPECT_EQ (e.timerCache.copyFlashTicks, 10);
    EXPECT_EQ (e.copyABButton.findColour (juce::TextButton::buttonColourId), theme::kAccent);
    EXPECT_EQ (e.copyABButton.findColour (juce::TextButton::textColourOffId), juce::Colours::white);
    EXPECT_FALSE (processor->abSlotBActive.load()) << "the live state and the active slot stay";

    // The two trees are independent.
    processor->abSlotA.getChildWithProperty ("id", "tubeDrive").setProperty ("value", 99.0, nullptr);
    processor->abSlotA.setProperty ("muteClipCh", false, nullptr);
    EXPECT_EQ ((float) processor->abSlotB.getChildWithProperty ("id", "tubeDrive").getProperty ("value"), 15.0f);
    EXPECT_TRUE ((bool) processor->abSlotB.getProperty ("muteClipCh"));

    // Switching to B brings the copied setting.
    setPlain (*processor, "tubeDrive", 50.0f);
    processor->muteClipCh = false;
    e.abSlotClicked();
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 15.0f);
    EXPECT_TRUE (processor->muteClipCh.load());
    EXPECT_EQ (e.presetBox.getText(), "Subtle Tube");

    // The highlight is ended by hand in place of ten ticks. The refresh must restore the normal
    // colours and name the direction from B, which is the active slot now.
    e.timerCache.copyFlashTicks = 0;
    e.updatePresetButtons();
    EXPECT_EQ (e.copyABButton.findColour (juce::TextButton::buttonColourId), theme::kUnsel);
    EXPECT_EQ (e.copyABButton.findColour (juce::TextButton::textColourOffId), theme::kText);
    EXPECT_EQ (e.copyABButton.getButtonText(), "B > A");
}

// Listeners run inside the parameter write, so a swap that still held stateLock would block a host
// that asks for the state from its notification.
TEST_F (EditorPresets, SwapAndCopyTellTheHostOnlyAfterReleasingTheStateLock)
{
    auto& e = openShown();
    setPlain (*processor, "tubeDrive", 25.0f);
    e.abSlotClicked(); // B, empty: stays 25
    setPlain (*processor, "tubeDrive", 75.0f);

    // A host that saves its state from a parameter notification needs the lock.
    struct HostProbe : juce::AudioProcessorParameter::Listener
    {
        juce::SpinLock& lock;
        int notified = 0, lockHeld = 0;
        explicit HostProbe (juce::SpinLock& l) : lock (l) {}
        void parameterValueChanged (int, float) override
        {
            ++notified;
            if (! lock.tryEnter())
                ++lockHeld;
            else
                lock.exit();
        }
        void parameterGestureChanged (int, bool) override {}
    } probe (processor->stateLock);

    auto& drive = param ("tubeDrive");
    drive.addListener (&probe);
    // A holds 25 and B 75. The first swap brings 25, the copy overwrites B with it, and the second
    // swap therefore ends at 25 as well.
    e.abSlotClicked();
    e.copyABClicked();
    e.abSlotClicked();
    // The probe is a local object and the parameter outlives it, so it has to be taken off the
    // listener list before it goes out of scope.
    drive.removeListener (&probe);

    // At least the change from 75 to 25 must have been reported; without this the check for a held
    // lock could pass with no notification at all.
    EXPECT_GE (probe.notified, 1);
    EXPECT_EQ (probe.lockHeld, 0);
    EXPECT_EQ (plainValue (*processor, "tubeDrive"), 25.0f);
}
// Hovers over the preset box in help mode and expects its text in the help label. Help mode is
// switched on before the window opens.
TEST_F (EditorPresets, ThePresetBoxHasItsHelpInHelpMode)
{
    processor->helpMode = true;
    auto& e = openShown();
    const auto text = HelpTexts::get().at ("factoryPreset");

    // The box takes no mouse events of its own: the window finds it by its bounds.
    e.mouseMove (mouseEventAt (e, e.presetBox.getBounds().getCentre().toFloat(), {}));
    EXPECT_EQ (e.helpHoverTarget, &e.presetBox);
    EXPECT_EQ (e.componentHelpKeys[&e.presetBox], text);
    // The label appears after a delay that is counted in timer ticks, and sixteen ticks are enough
    // for it to have passed.
    for (int i = 0; i < 16; ++i)
        e.timerCallback();
    EXPECT_TRUE (e.helpLabel.isVisible());
    EXPECT_EQ (e.helpLabel.getText(), text);

    // A point near the left edge lies on no control, so the hover target must be cleared.
    e.mouseMove (mouseEventAt (e, { 2.0f, (float) e.getHeight() / 2.0f }, {}));
    EXPECT_EQ (e.helpHoverTarget, nullptr);
}
} // namespace

// While the window is open the save prompts are its own dialogs, which draw the Japanese half
// of their bilingual messages (the native boxes have no Japanese face); closed, the native
// boxes come back, and prompts that somebody else set are never replaced.
TEST_F (EditorPresets, SavePromptsAreTheWindowsOwnDialogsWhileItIsOpen)
{
    auto& e = openShown();
    ASSERT_NE (processor->presetPrompts, nullptr);
    // Opening the window has replaced the native prompts with prompts of its own.
    EXPECT_FALSE (processor->presetPrompts->native);

    presets.writePreset ("Existing.zvpd", { { "tubeDrive", 11.0f } });
    std::vector<std::function<void (const juce::File&)>> pending;
    e.launchPresetChooser = [&] (const VantrelEditor::PresetChooserRequest&, std::function<void (const juce::File&)> done) {
        pending.push_back (std::move (done));
    };
    setPlain (*processor, "tubeDrive", 42.0f);
    e.presetSaveButton.triggerClick();
    widgettest::pumpMessages();
    ASSERT_EQ (pending.size(), 1u);
    // The chosen file exists already, so the save must stop and ask before it writes.
    pending[0] (presets.file ("Existing.zvpd"));
    widgettest::pumpMessages();

    // The replace question: the window's dialog, its Japanese paragraph in the Japanese face.
    auto* dialog = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->ownerEditor, &e);
    EXPECT_TRUE (CustomLookAndFeel::containsJapanese (dialog->getMessageText()));
    juce::TextLayout layout;
    ASSERT_TRUE (dialog->layOutMessage (layout, (float) dialog->getWidth() - 40.0f));
    bool japaneseFace = false;
    // The layout splits the text into runs with one font each. One run in the window's Japanese
    // typeface is enough to show that the message is not drawn in the standard face throughout.
    for (int i = 0; i < layout.getNumLines(); ++i)
        for (auto* run : layout.getLine (i).runs)
            japaneseFace = japaneseFace || run->font.getTypefacePtr() == e.lookAndFeel.japaneseTypeface;
    EXPECT_TRUE (japaneseFace);

    dialog->triggerButtonClick ("OK");
    // The button click, the end of the modal state and the save that follows may need several
    // rounds of the message queue.
    for (int i = 0; i < 3; ++i)
        widgettest::pumpMessages();
    const auto xml = juce::parseXML (presets.file ("Existing.zvpd"));
    ASSERT_NE (xml, nullptr);
    double drive = -1.0;
    for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == "tubeDrive")
            drive = p->getDoubleAttribute ("value");
    EXPECT_EQ (drive, 42.0) << "OK replaced the file";

    closeEditor (*processor, editor);
    ASSERT_NE (processor->presetPrompts, nullptr);
    EXPECT_TRUE (processor->presetPrompts->native);

    // Prompts set by someone else stay through a window's life.
    auto own = std::make_shared<tarvo::PresetPrompts>();
    processor->presetPrompts = own;
    openShown();
    EXPECT_EQ (processor->presetPrompts, own);
    closeEditor (*processor, editor);
    EXPECT_EQ (processor->presetPrompts, own);
    processor->presetPrompts = tarvo::PresetPrompts::makeNative(); // the shared processor as it was
}
