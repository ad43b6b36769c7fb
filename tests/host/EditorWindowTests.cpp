// The built bundles open their editor in a real window through JUCE's hosting: the renderer
// shows it on a virtual X display and reads back what the window shows.

#include "HostFixture.h"

#include <cstdlib>
#include <fstream>

using namespace tarvo::hosttest;

namespace
{
class EditorWindowTest : public ::testing::TestWithParam<Format>
{
protected:
    ScratchHome scratch;
};

TEST_P (EditorWindowTest, OpensAtTheDesignSizeAndShowsAPaintedWindow)
{
    const auto png = scratch.file ("editor.png");
    const std::vector<std::string> args { TARVO_DISPLAY_WRAPPER, TARVO_RENDER_EXE, "--plugin",
                                          pluginArgument (GetParam()), "--editor-snapshot", png };
    const auto r = runProcess (args, scratch.environment(), std::chrono::seconds (300));
    ASSERT_TRUE (r.ok()) << r.describe();

    // 100 % with the second row hidden: the design size.
    EXPECT_EQ (findValue (r.out, "editor_width"), "1078") << r.out;
    EXPECT_EQ (findValue (r.out, "editor_height"), "590") << r.out;

    // Not blank: a flat fill has one colour; the window has panels, noise, knobs and text.
    const auto distinct = std::atoi (findValue (r.out, "editor_distinct_colours").value_or ("0").c_str());
    const auto bright = std::strtod (findValue (r.out, "editor_bright_fraction").value_or ("0").c_str(), nullptr);
    EXPECT_GE (distinct, 64) << r.out;
    EXPECT_GT (bright, 0.001) << r.out;
    EXPECT_TRUE (fileExists (png));
}

// Each of the window's dialogs open (the Save and Load file dialogs, the replace question, the
// Professional Mode warning, About, a value field), then the window closes under it and opens
// again; real clicks and keys through xdotool. Closing over the Save dialog once took the host
// down (the dialog outlived the plug-in's framework); the replace question is answered as
// Cancel, so the existing file keeps its content.
TEST_P (EditorWindowTest, ClosingOverEachDialogEndsItCleanlyAndTheWindowOpensAgain)
{
    for (const auto* tool : { "xdotool", "openbox", "xprop" })
        if (findExecutable (tool).empty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";

    const auto presets = scratch.home() + "/.config/Brenmoor/Tarvo/Presets";
    ASSERT_EQ (std::system (("mkdir -p '" + presets + "'").c_str()), 0);
    const auto existing = presets + "/Existing.zvpd";
    std::ofstream (existing) << "keep";

    // Design units of the window at 100 %: Save (394, 20), Load (430, 20), the settings button
    // (1055, 20), its "About" row (968, 55) and its "Value Edit" row (968, 215); the model
    // switch's third position (822, 20); the footer's ceiling read-out (640, 570). The file
    // dialog's name field and its Save button as fractions of the dialog.
    const auto steps = scratch.file ("dialogs.txt");
    std::ofstream (steps) << "open\n"
                             "open-dialog 394 20 Save Preset\n"
                             "click-in Save 0.5 0.872\n"
                             "wait 500\n"
                             "type Existing\n"
                             "wait 500\n"
                             "open-dialog-in Save 0.905 0.952 Tarvo Vantrel\n"
                             "close\n"
                             "expect-no-window Tarvo Vantrel\n"
                             "expect-no-window Save Preset\n"
                             "open\n"
                             "open-dialog 430 20 Load Preset\n"
                             "close\n"
                             "expect-no-window Load Preset\n"

                             "open\n"
                             "open-dialog 822 20 Professional Mode\n"
                             "close\n"
                             "expect-no-window Professional Mode\n"
                             "open\n"
                             "click 470 570\n"
                             "wait 1000\n"
                             "click 1055 20\n"
                             "open-dialog 968 55 Tarvo Vantrel\n"
                             "close\n"
                             "expect-no-window Tarvo Vantrel\n"
                             "open\n"
                             "click 470 570\n"
                             "wait 1000\n"
                             "click 1055 20\n"
                             "click 968 215\n"
                             "key Escape\n"
                             "double-click 640 570\n"
                             "wait 300\n"
                             "close\n"
                             "open\n"
                             "report end\n"
                             "close\n";

    // With a window manager, as on a desktop: without one the settings menu of a view that
    // JUCE's LV2 host embeds loses the keyboard focus as it opens, and closes again. For the
    // same reason the menu is opened only after a click on the footer's empty middle (470,
    // 570) has let the window manager give the new window the focus.
    const std::vector<std::string> args { TARVO_DISPLAY_WRAPPER, TARVO_WINDOW_MANAGER_WRAPPER, TARVO_RENDER_EXE,
                                          "--plugin", pluginArgument (GetParam()), "--editor-session", steps };
    const auto r = runProcess (args, scratch.environment(), std::chrono::seconds (600));
    ASSERT_TRUE (r.ok()) << r.describe();
    EXPECT_NE (r.out.find ("editor_session=done"), std::string::npos) << r.out;
    EXPECT_EQ (findValue (r.out, "end_editor"), "1078x590") << r.out;
    EXPECT_EQ (r.err.find ("AddressSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ (r.err.find ("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ (readTextFile (existing), "keep");
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorWindowTest, ::testing::Values (Format::vst3, Format::lv2), formatParamName);
} // namespace

