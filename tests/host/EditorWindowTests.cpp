// The built bundles open their editor in a real window through JUCE's hosting: the renderer
// shows it on a virtual X display and reads back what the window shows.

#include "HostFixture.h"

#include <cstdlib>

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

INSTANTIATE_TEST_SUITE_P (Formats, EditorWindowTest, ::testing::Values (Format::vst3, Format::lv2), formatParamName);
} // namespace
