// The settings menu (rows per processor state, what the rows do, Window Size, Secret Mode),
// the settings button, web links (only the maker's https pages, through the opener with the
// address as its own argument) and the About dialog.

#include "EditorInteractionFixture.h"

#include "editor/DialogStyle.h"
#include "editor/EditorGeometry.h"
#include "editor/FixedAlertWindow.h"
#include "editor/WebLinks.h"
#include "support/ScratchFolder.h"

#include <cstdlib>
#include <unistd.h>

using namespace interactiontest;

namespace
{
// Taken from a build-time macro, so the expected addresses below follow whichever host the build
// is configured with.
const juce::String host = TARVO_MAKER_HOST;
// The page expected when an update address is refused, and also when the home button is clicked.
const juce::String catalogue = "https://" + host + "/products";

// Adds two things to the base fixture: a recorder in place of the web launcher, and a way to put
// back the processor's loaded flags after a test has overwritten them.
class EditorSettings : public InteractionTest
{
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        weblinks::setLauncherForTesting ([this] (const juce::StringArray& command) {
            launched.add (command.joinIntoString ("|"));
            return true;
        });
    }

    // The recorder captures this fixture, so it has to be removed before the fixture is gone. The
    // saved flag pointers lead into the processor, so restoring them here relies on the processor
    // still being alive after the base TearDown.
    void TearDown() override
    {
        weblinks::setLauncherForTesting ({});
        InteractionTest::TearDown();
        restoreLoadedFlags();
        widgettest::pumpMessages();
    }

    /** kind, section, label, checked and enabled of every row, compactly. */
    std::vector<juce::String> rows()
    {
        // Indexed by the numeric value of the row's kind, so the letters must keep the order of
        // the enumerators. Separators and sections are handled before the lookup.
        static const char* kinds = "ATRxS";
        std::vector<juce::String> out;
        for (const auto& r : editor->settingsPanel.items)
        {
            // The section key tells a separator inside a sub-panel ("-bounceQuality") from one in
            // the menu itself ("-").
            if (r.kind == OptionsPanel::Item::Separator)
                out.push_back ("-" + r.sectionKey);
            else if (r.kind == OptionsPanel::Item::Section)
                out.push_back ("S " + r.sectionKey + " " + r.label);
            else
                out.push_back (juce::String::charToString (kinds[r.kind]) + " " + r.sectionKey + (r.sectionKey.isEmpty() ? "" : " ")
                               + r.label + (r.checked ? " *" : "") + (r.enabled ? "" : " (off)"));
        }
        return out;
    }

    /** Clicks a row as the user does: in the menu, or in the sub-panel of its section. */
    void clickRow (const juce::String& label)
    {
        // The menu's item list also holds the rows of each section, tagged with a section key. The
        // label is looked up here first, and the key then decides which panel gets the click.
        auto& panel = editor->settingsPanel;
        for (size_t i = 0; i < panel.items.size(); ++i)
        {
            const auto& row = panel.items[i];
            if (row.label != label || row.kind == OptionsPanel::Item::Section || row.kind == OptionsPanel::Item::Separator)
                continue;
            // A row without a section key is clicked in the menu itself, where its position in the
            // list is already the index to look for.
            OptionsPanel* target = &panel;
            int index = (int) i;
            if (row.sectionKey.isNotEmpty())
            {
                // The section's own row has to be found first, because the sub-panel is opened by
                // that row's index and not by its key.
                for (size_t s = 0; s < panel.items.size(); ++s)
                    if (panel.items[s].kind == OptionsPanel::Item::Section && panel.items[s].sectionKey == row.sectionKey)
                        panel.showSubPanelForSection ((int) s);
                // Fetched only after the section has been shown. A failed assert leaves just this
                // helper, so the calling test runs on with the failure recorded.
                target = panel.subPanel.get();
                ASSERT_NE (target, nullptr);
                // The sub-panel numbers its own items, so the menu's index is no use there and the
                // row is looked up again by label.
                index = -1;
                for (size_t j = 0; j < target->items.size(); ++j)
                    if (target->items[j].label == label)
                        index = (int) j;
            }
            // Walks down the panel pixel by pixel until the hit test returns the wanted row, so
            // the helper needs no knowledge of row heights, separators or the editor's scale.
            for (int y = 0; y < target->getHeight(); ++y)
                if (target->rowAt (y) == index)
                {
                    // The press lands at mid-width, one pixel below the row's first hit. Returning
                    // at once matters, since an action or size row closes the menu.
                    target->mouseDown (mouseEventAt (*target, { (float) target->getWidth() / 2.0f, (float) y + 1.0f }));
                    return;
                }
            // Reached when the row exists in the list but no height in the panel maps to it.
            FAIL() << "row not on screen: " << label;
        }
        FAIL() << "no row " << label;
    }

    // settingsClicked works as a toggle, so calling it while the menu is visible would close it.
    // The check makes this helper harmless to call twice.
    void openMenu()
    {
        if (! editor->settingsPanel.isVisible())
            editor->settingsClicked();
        ASSERT_TRUE (editor->settingsPanel.isVisible());
    }

    // One saved flag: where it lives in the processor and the value it had before the test changed
    // it.
    struct LoadedFlags
    {
        bool* flag;
        bool value;
    };
    // Serves two purposes: the values to restore, and a list of the flags that a test can loop
    // over to set them all.
    std::vector<LoadedFlags> savedFlags;
    // Needs the processor to exist, and must run before a test writes the flags, or the test's own
    // values would be saved as the originals.
    void saveLoadedFlags()
    {
        auto& p = *processor;
        for (bool* f : { &p.filmTubeLoaded, &p.filmTransLoaded, &p.filmPlusTubeLoaded, &p.filmPlusTransLoaded,
                         &p.filmMinusTubeLoaded, &p.filmMinusTransLoaded })
            savedFlags.push_back ({ f, *f });
    }
    // Clearing the list makes a second call do nothing, and a test that saved no flags passes
    // through here without effect, so TearDown can call it unconditionally.
    void restoreLoadedFlags()
    {
        for (auto& s : savedFlags)
            *s.flag = s.value;
        savedFlags.clear();
    }

    // One entry per launch. Tests join the entries with ";", so an unexpected second launch shows
    // up in the comparison.
    juce::StringArray launched;
};

// The rows expected with no update known, all network files loaded, each toggle off and the
// default choices checked. The strings use the format of rows(), where " *" marks a checked row.
std::vector<juce::String> defaultRows()
{
    std::vector<juce::String> r { "A About", "-", "S windowSize Window Size" };
    // Size 100 becomes "R windowSize 100% (Default) *", while 75 becomes plain "R windowSize 75%".
    for (int s : { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 })
        r.push_back ("R windowSize " + juce::String (s) + (s == 100 ? "% (Default) *" : "%"));
    for (const char* s : { "S refLevel Reference Level", "R refLevel -18 dBFS = +4 dBu (Default) *", "R refLevel -20 dBFS = +4 dBu",
                           "-", "T Secret Mode", "-", "T Edit While Bypassed", "T Value Edit", "T Clipper Bias Mode", "-",
                           "S bounceQuality Bounce Quality", "T bounceQuality Auto 4x Oversampling", "-bounceQuality",
                           "R bounceQuality Match Realtime *", "R bounceQuality Hybrid-", "R bounceQuality Hybrid",
                           "R bounceQuality Hybrid+", "R bounceQuality Professional", "R bounceQuality Professional+",
                           "R bounceQuality Extreme", "-", "A Manual" })
        r.push_back (s);
    return r;
}

TEST_F (EditorSettings, RowsShowTheProcessorsStateWhenTheMenuOpens)
{
    // Saved before the loop below forces the flags to true, so that TearDown can bring back the
    // real values.
    saveLoadedFlags();
    auto& e = openShown();
    auto& p = *processor;
    // With the flags forced on, the Hybrid rows are enabled whether or not the network files
    // loaded on the machine running the test.
    for (auto& s : savedFlags)
        *s.flag = true;

    e.buildOptionsPanel();
    EXPECT_EQ (rows(), defaultRows());

    // Each case changes the processor and then edits a fresh copy of the default rows, so it
    // states only what differs from the defaults.
    struct Case
    {
        const char* name;
        std::function<void()> set;
        std::function<void (std::vector<juce::String>&)> expect; // edits the default rows
    };
    // Looks for the whole string, so a misspelt row fails and is printed. The assert leaves only
    // the lambda, and the row comparison in the loop still runs.
    const auto replace = [] (std::vector<juce::String>& r, const juce::String& from, const juce::String& to) {
        auto it = std::find (r.begin(), r.end(), from);
        ASSERT_NE (it, r.end()) << from;
        *it = to;
    };
    // A value that matches no row leaves the group without a check mark: scale 97 is not an
    // offered size, and bounce model 9 is not an offered model. Reference level 0 is the -20 dBFS
    // row.
    const Case cases[] = {
        { "update known", [&] { p.updateAvailable = true; p.latestVersion = "1.8.0"; p.updateUrl = "https://x"; },
          [] (auto& r) { r.insert (r.begin(), { "A Update Available: v1.8.0", "-" }); } },
        { "scale 97", [&] { p.editorScale = 97; },
          [&] (auto& r) { replace (r, "R windowSize 100% (Default) *", "R windowSize 100% (Default)"); } },
        { "scale 150", [&] { p.editorScale = 150; },
          [&] (auto& r) {
              replace (r, "R windowSize 100% (Default) *", "R windowSize 100% (Default)");
              replace (r, "R windowSize 150%", "R windowSize 150% *");
          } },
        { "reference -20", [&] { p.refLevel = 0; },
          [&] (auto& r) {
              replace (r, "R refLevel -18 dBFS = +4 dBu (Default) *", "R refLevel -18 dBFS = +4 dBu (Default)");
              replace (r, "R refLevel -20 dBFS = +4 dBu", "R refLevel -20 dBFS = +4 dBu *");
          } },
        { "every toggle on",
          [&] { p.proPlusEnabled = p.editWhileBypassed = p.showValues = p.clipBiasMode = p.bounceAutoOS = true; },
          [&] (auto& r) {
              for (const char* t : { "T Secret Mode", "T Edit While Bypassed", "T Value Edit", "T Clipper Bias Mode",
                                     "T bounceQuality Auto 4x Oversampling" })
                  replace (r, t, juce::String (t) + " *");
          } },
        { "bounce Hybrid-", [&] { p.bounceModel = 6; },
          [&] (auto& r) {
              replace (r, "R bounceQuality Match Realtime *", "R bounceQuality Match Realtime");
              replace (r, "R bounceQuality Hybrid-", "R bounceQuality Hybrid- *");
          } },
        { "bounce out of table", [&] { p.bounceModel = 9; },
          [&] (auto& r) { replace (r, "R bounceQuality Match Realtime *", "R bounceQuality Match Realtime"); } },
    };

    for (const auto& c : cases)
    {
        // The reset keeps one case from leaking into the next. The flags are set again afterwards,
        // so the Hybrid rows stay enabled whatever the reset did to them.
        resetState();
        for (auto& s : savedFlags)
            *s.flag = true;
        c.set();
        auto expected = defaultRows();
        c.expect (expected);
        e.buildOptionsPanel();
        EXPECT_EQ (rows(), expected) << c.name;
    }

    // A Bounce row of a network family is enabled while either of its two files loaded.
    struct Family
    {
        const char* label;
        bool* tube;
        bool* trans;
    };
    // These point straight at the processor's flags, so the loop below can switch each file of a
    // family on and off by itself.
    const Family families[] = { { "Hybrid-", &p.filmMinusTubeLoaded, &p.filmMinusTransLoaded },
                                { "Hybrid", &p.filmTubeLoaded, &p.filmTransLoaded },
                                { "Hybrid+", &p.filmPlusTubeLoaded, &p.filmPlusTransLoaded } };
    for (const auto& f : families)
        for (int bits = 0; bits < 4; ++bits)
        {
            *f.tube = (bits & 1) != 0;
            *f.trans = (bits & 2) != 0;
            // Bit 0 stands for the tube file and bit 1 for the trans file. With "Hybrid" and bits
            // 0, the Hybrid row must be off while Hybrid- and Hybrid+ stay on; with bits 1, 2 or 3
            // it is on again. Both flags return to true before the next round.
            e.buildOptionsPanel();
            for (const auto& row : e.settingsPanel.items)
                if (row.sectionKey == "bounceQuality" && row.kind == OptionsPanel::Item::Radio)
                    EXPECT_EQ (row.enabled, row.label != f.label || bits != 0) << row.label << " with " << f.label << " " << bits;
            *f.tube = *f.trans = true;
        }
}

TEST_F (EditorSettings, TogglesAndRadioRowsWriteTheProcessorWhileTheMenuStaysOpen)
{
    auto& e = openShown();
    auto& p = *processor;
    openMenu();

    const std::pair<const char*, std::atomic<bool>*> toggles[] = {
        { "Edit While Bypassed", &p.editWhileBypassed }, { "Value Edit", &p.showValues },
        { "Clipper Bias Mode", &p.clipBiasMode },        { "Auto 4x Oversampling", &p.bounceAutoOS },
        { "Secret Mode", &p.proPlusEnabled },
    };
    // The first click must switch the flag on and the second must switch it off, so each flag has
    // to start as false.
    for (const auto& [label, flag] : toggles)
    {
        clickRow (label);
        EXPECT_TRUE (flag->load()) << label;
        EXPECT_TRUE (e.settingsPanel.isVisible()) << label;
        clickRow (label);
        EXPECT_FALSE (flag->load()) << label;
    }

    // The stored number does not follow the row order: the second row stores 0 and the first,
    // default row stores 1.
    clickRow ("-20 dBFS = +4 dBu");
    EXPECT_EQ (p.refLevel.load(), 0);
    clickRow ("-18 dBFS = +4 dBu (Default)");
    EXPECT_EQ (p.refLevel.load(), 1);

    // The stored model numbers differ from the row order too: Hybrid- is the second choice in the
    // menu but stores 6. Match Realtime comes last so that its click has to change the value from
    // 5 back to 0.
    const std::pair<const char*, int> bounce[] = { { "Hybrid-", 6 }, { "Hybrid", 1 }, { "Hybrid+", 2 }, { "Professional", 3 },
                                                   { "Professional+", 4 }, { "Extreme", 5 }, { "Match Realtime", 0 } };
    for (const auto& [label, value] : bounce)
    {
        clickRow (label);
        EXPECT_EQ (p.bounceModel.load(), value) << label;
    }
    EXPECT_TRUE (e.settingsPanel.isVisible());

    // An action row closes the menu before it acts.
    clickRow ("Manual");
    EXPECT_FALSE (e.settingsPanel.isVisible());
    EXPECT_FALSE (e.settingsPanelOpen);
    EXPECT_EQ (launched.joinIntoString (";"), "xdg-open|https://" + host + "/products/Tarvo_Vantrel/manual.html");
}

TEST_F (EditorSettings, WindowSizeRowsResizeCloseTheMenuAndAreRemembered)
{
    struct Case
    {
        int percent;
        bool row2;
        int width, height;
    };
    // The full size is 1078 by 590, or 1078 by 850 with the second row. Exact halves go to the
    // even number: 75% of 1078 is 808.5 and gives 808, 125% is 1347.5 and gives 1348, and 75% of
    // 850 is 637.5 and gives 638.
    const Case cases[] = { { 75, false, 808, 442 },   { 75, true, 808, 638 },    { 125, false, 1348, 738 },
                           { 125, true, 1348, 1062 }, { 130, false, 1401, 767 }, { 150, true, 1617, 1275 },
                           { 100, false, 1078, 590 } };
    for (const auto& c : cases)
    {
        // Every case starts at 100%, so the last one clicks the size already in use. Even then the
        // menu must close and the session must be saved.
        open (100, c.row2, true);
        editor->timerCallback();
        openMenu();
        auto& session = brui::sessionUi();
        // Cleared just before the click, so finding it true afterwards shows that this click
        // caused the save.
        session.saved = false;

        clickRow (juce::String (c.percent) + (c.percent == 100 ? "% (Default)" : "%"));
        EXPECT_EQ (editor->getWidth(), c.width) << c.percent;
        EXPECT_EQ (editor->getHeight(), c.height) << c.percent << (c.row2 ? " row 2" : "");
        EXPECT_EQ (processor->editorScale.load(), c.percent);
        // The width must lead back to the chosen percentage despite the rounding: 808 is slightly
        // under 75% of 1078 and still has to give 75.
        EXPECT_EQ (editorgeom::percentForWidth (editor->getWidth()), c.percent);
        EXPECT_FALSE (editor->settingsPanel.isVisible());
        EXPECT_FALSE (editor->settingsPanelOpen);
        EXPECT_TRUE (session.saved.load());
        EXPECT_EQ (session.editorScale.load(), c.percent);
        EXPECT_EQ (session.row2Expanded.load(), c.row2);
        closeEditor (*processor, editor);
    }
}

TEST_F (EditorSettings, LeavingSecretModeLeavesItsModels)
{
    struct Case
    {
        bool before;
        int model;
        int modelAfter;
        int lastHybrid, lastPro; // -1: unchanged
    };
    // Switching the mode off moves models 3 and 4 to 2 and model 5 to 6, and the new model is also
    // stored as the last one of its group. Models 0, 1, 2 and 6 stay as they are, and so do the
    // remembered ones.
    const Case cases[] = {
        { true, 4, 2, -1, 2 }, { true, 3, 2, -1, 2 }, { true, 5, 6, 6, -1 }, { true, 6, 6, -1, -1 },
        { true, 0, 0, -1, -1 }, { true, 2, 2, -1, -1 }, { true, 1, 1, -1, -1 },
        { false, 4, 4, -1, -1 }, { false, 5, 5, -1, -1 }, // turning it on never changes the model
    };
    for (const auto& c : cases)
    {
        // The model and the mode are set before the editor opens, so it starts from this state and
        // the toggle is the one change under test.
        setPlain (*processor, "modelMode", (float) c.model);
        processor->proPlusEnabled = c.before;
        open (100, false, true);
        auto& e = *editor;
        // The starting values 1 and 3 differ from the 6 and 2 that the toggle may write, so an
        // unwanted write would be noticed.
        e.lastHybridModel = 1;
        e.lastProModel = 3;
        // Created after the editor has opened, so it counts what the toggle itself sends. Within
        // this loop the name hides the file's host string.
        GestureCounter host (param ("modelMode"));

        e.toggleSecretMode();
        EXPECT_EQ (processor->proPlusEnabled.load(), ! c.before);
        EXPECT_EQ ((int) plainValue (*processor, "modelMode"), c.modelAfter) << c.model;
        // The listener must hear one change when the model moves and none when it stays, so a
        // repeated write of the same value would fail here.
        EXPECT_EQ (host.changes, c.modelAfter != c.model ? 1 : 0) << c.model;
        EXPECT_EQ (host.begins, 0) << "a plain value change, no gesture";
        EXPECT_EQ (e.lastHybridModel, c.lastHybrid < 0 ? 1 : c.lastHybrid) << c.model;
        EXPECT_EQ (e.lastProModel, c.lastPro < 0 ? 3 : c.lastPro) << c.model;
        closeEditor (*processor, editor);
    }
}

TEST_F (EditorSettings, SettingsButtonOpensTheMenuBelowItselfAndClosesThePresetList)
{
    for (int percent : { 100, 75 })
    {
        open (percent, false, true);
        auto& e = *editor;
        // The preset list is opened first, so that the settings click has something to close.
        e.buildPresetPanel();
        ASSERT_TRUE (e.presetPanel.isVisible());

        e.settingsClicked();
        EXPECT_FALSE (e.presetPanel.isVisible());
        ASSERT_TRUE (e.settingsPanel.isVisible());
        EXPECT_TRUE (e.settingsPanelOpen);
        EXPECT_EQ (e.settingsPanel.getRight(), e.settingsButton.getRight());
        // The gap scales with the window: 4 pixels at 100%, and 4 times 0.75, which is 3, at 75%.
        EXPECT_EQ (e.settingsPanel.getY(), e.settingsButton.getBottom() + (percent == 100 ? 4 : 3));

        e.settingsClicked();
        EXPECT_FALSE (e.settingsPanel.isVisible());
        EXPECT_FALSE (e.settingsPanelOpen);

        // The click after a press that closed the menu is swallowed once.
        e.suppressNextSettingsClick = true;
        // The menu is closed at this point, so a click that was not swallowed would open it. The
        // flag must also clear itself, or the next click would be lost as well.
        e.settingsClicked();
        EXPECT_FALSE (e.settingsPanel.isVisible());
        EXPECT_FALSE (e.suppressNextSettingsClick);
        e.settingsClicked();
        EXPECT_TRUE (e.settingsPanel.isVisible());

        // Closing it any other way (Escape here) turns the button's state off as well.
        e.settingsPanel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (e.settingsPanelOpen);
        closeEditor (*processor, editor);
    }
}

TEST_F (EditorSettings, OnlyTheMakersHttpsPagesOpenAndTheUpdateRowIsBounded)
{
    auto& e = openShown();
    // An address that must pass unchanged although it holds a query, a fragment, a complete
    // percent escape and a range of punctuation.
    const juce::String good = "https://" + host + "/downloads/tarvo?v=1.8.0&os=linux#notes;x%20y+z,w~_.-";
    struct Case
    {
        juce::String url;
        juce::String opened;
    };
    // The first three addresses open as given: an upper-case host and an explicit port 443 are
    // accepted. The others differ in scheme, host, user part, characters, escape or length, and
    // each must open the catalogue page instead. "%2" fails because an escape needs two hex
    // digits.
    const Case cases[] = {
        { good, good },
        { "https://" + host.toUpperCase() + "/x", "https://" + host.toUpperCase() + "/x" },
        { "https://" + host + ":443/x", "https://" + host + ":443/x" },
        { "http://" + host + "/x", catalogue },
        { "https://evil.example/x", catalogue },
        { "https://" + host + ".evil.example/x", catalogue },
        { "https://user@" + host + "/x", catalogue },
        { "https://" + host + "/a\"b", catalogue },
        { "https://" + host + "/a'b", catalogue },
        { "https://" + host + "/$(touch /tmp/owned)", catalogue },
        { "https://" + host + "/`id`", catalogue },
        { "https://" + host + "/a b", catalogue },
        { "https://" + host + "/a\nb", catalogue },
        { "https://" + host + "/%2", catalogue },
        { "https://" + host + "/" + juce::String::repeatedString ("a", 3000), catalogue },
        { "file:///etc/passwd", catalogue },
        { "javascript:alert(1)", catalogue },
        { "", catalogue },
    };

    processor->updateAvailable = true;
    processor->latestVersion = "1.8.0";
    for (const auto& c : cases)
    {
        // Emptied for each case, so the joined text below holds just the launches of this click.
        launched.clear();
        processor->updateUrl = c.url;
        // Clicking the update row closes the menu, so it is opened again for each address, after
        // the address has been set.
        openMenu();
        EXPECT_EQ (e.settingsPanel.items[0].label, "Update Available: v1.8.0");
        clickRow ("Update Available: v1.8.0");
        EXPECT_FALSE (e.settingsPanel.isVisible());
        EXPECT_EQ (launched.joinIntoString (";"), "xdg-open|" + c.opened) << c.url;
    }

    struct Label
    {
        juce::String version, shown;
    };
    // The version text is cut to 32 characters, so 4005 nines show as 32. Line breaks and tabs are
    // dropped, while the angle brackets stay as ordinary text.
    const Label labels[] = {
        { "2.0", "Update Available: v2.0" },
        { juce::String::repeatedString ("9", 4005), "Update Available: v" + juce::String::repeatedString ("9", 32) },
        { "1.8\n<b>bold</b>\t", "Update Available: v1.8<b>bold</b>" },
    };
    for (const auto& l : labels)
    {
        processor->latestVersion = l.version;
        e.buildOptionsPanel();
        EXPECT_EQ (e.settingsPanel.items[0].label, l.shown);
    }

    // The home button opens the catalogue page.
    launched.clear();
    // triggerClick posts a message instead of calling the handler directly, so the queue has to
    // run before the launch can be seen.
    e.homeButton.triggerClick();
    widgettest::pumpMessages();
    EXPECT_EQ (launched.joinIntoString (";"), "xdg-open|" + catalogue);
}

TEST_F (EditorSettings, TheOpenerFirstOnThePathGetsTheLinkAsItsOnlyArgument)
{
    weblinks::setLauncherForTesting ({}); // the real launcher: a child process, no shell
    const tarvo::test::ScratchFolder folder ("tarvo-opener");
    const juce::File scratch (folder.path());
    const auto log = scratch.getChildFile ("args.log");
    const auto stub = scratch.getChildFile ("xdg-open");
    // The stub writes each argument in brackets on a line of its own, then the argument count, so
    // a split or altered link would show in the log. The "\n" line ending is passed explicitly
    // because a carriage return after "/bin/sh" would stop the script from starting.
    stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$TARVO_OPENER_LOG\"; done\n"
                          "printf 'argc=%s\\n' \"$#\" >> \"$TARVO_OPENER_LOG\"\n",
                          false, false, "\n");
    ASSERT_TRUE (stub.setExecutePermission (true));

    // Copied into a String before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    const juce::String oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    // The scratch folder goes in front, so the stub is found before an installed xdg-open. The
    // rest of the path stays for the tools the stub needs.
    setenv ("PATH", (scratch.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    // The child process inherits this variable, which is how the stub learns where to write.
    setenv ("TARVO_OPENER_LOG", log.getFullPathName().toRawUTF8(), 1);

    // Characters a shell would act on (&, ;, #) reach the opener untouched.
    const juce::String link = "https://" + host + "/products?a=1&b=2;c#top";
    EXPECT_TRUE (weblinks::open (link));
    // Here open itself returns false for a refused address. Falling back to the catalogue page is
    // seen on the update row, not in this call.
    EXPECT_FALSE (weblinks::open ("https://" + host + "/$(touch " + scratch.getFullPathName() + "/owned)"));
    EXPECT_FALSE (weblinks::open ("https://" + host + "/a'; touch owned; '"));
    // The opener runs as a separate process, so the log is complete only after this wait. The
    // environment also stays in place until then.
    EXPECT_EQ (weblinks::waitForOpenersForTesting (20000), 0);

    // Restored before the log is compared. The EXPECT checks above do not leave the test on
    // failure, so these lines are still reached.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    unsetenv ("TARVO_OPENER_LOG");

    // The log must hold one run with one argument. A launch for either refused address would add
    // further lines.
    EXPECT_EQ (log.loadFileAsString(), "[" + link + "]\nargc=1\n");
    EXPECT_FALSE (scratch.getChildFile ("owned").exists());
}

TEST_F (EditorSettings, AboutShowsTheVersionAndClosesOnce)
{
    struct Message
    {
        const char* version;
        const char* build;
        const char* firstLine;
    };
    // Build "0" leaves out the build part, so the first line is just "Version 1.7.0".
    for (const auto& m : { Message { "1.7.0", "438", "Version 1.7.0 (build 438)" }, Message { "1.7.0", "0", "Version 1.7.0" } })
        EXPECT_EQ (dialogstyle::aboutMessage (m.version, m.build),
                   juce::String (m.firstLine)
                       + "\n\nAnalog Line Amplifier Emulation Plugin\nPowered by original analog modeling technology");

    auto& e = openShown();
    openMenu();
    clickRow ("About");
    EXPECT_FALSE (e.settingsPanel.isVisible());

    // The click returns while the dialog is still open, so the dialog can be picked up as the
    // current modal component. A different type of window would give null here.
    auto* dialog = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->ownerEditor, &e);
    EXPECT_EQ (dialog->getName(), "Tarvo Vantrel");
    EXPECT_EQ (&dialog->getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (dialog->getNumButtons(), 1);
    EXPECT_EQ (dialog->findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xe00e0e16));
    // The button is found by walking the children. The count of one checked above ensures that
    // there is a button whose text and colours matter.
    for (auto* child : dialog->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
        {
            EXPECT_EQ (b->getButtonText(), "OK");
            EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2a2a4a));
            EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff4fc3f7));
        }
    // One pixel of difference is allowed, since centring an odd size over an even one cannot be
    // exact.
    EXPECT_LE (dialog->getBounds().getCentre().getDistanceFrom (e.getScreenBounds().getCentre()), 1);

    // Turns null when the dialog is deleted, so the check below can ask about it without touching
    // freed memory.
    juce::Component::SafePointer<FixedAlertWindow> safe (dialog);
    // Called through Component, where keyPressed is public. The call is virtual, so the dialog's
    // own handling still runs.
    static_cast<juce::Component&> (*dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Closing and deleting the dialog go through the message queue, and one step may post the
    // next, so the queue is run several times.
    for (int i = 0; i < 3; ++i)
        widgettest::pumpMessages();
    EXPECT_EQ (safe.getComponent(), nullptr);
    // No modal component may be left over, as it would block input to the other windows.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
} // namespace
