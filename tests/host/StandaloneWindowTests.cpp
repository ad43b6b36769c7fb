// The built Standalone program as a user meets it: started on a virtual X display without a
// sound card, driven by real X input events (xdotool), watched through screenshots of its
// window, and quit. The test runs itself again under xvfb-run so that it has its own display.

#include "HostFixture.h"

#include "../../tools/render/X11Grab.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tarvo::hosttest;

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int designWidth = 1078, compactHeight = 590, expandedHeight = 850;

/** Design rectangles of the window at 100 % (x, y, width, height). */
struct Rect
{
    int x, y, w, h;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};
constexpr Rect settingsButton { 1042, 6, 26, 28 };
constexpr Rect expandButton { 519, 521, 40, 22 };
constexpr Rect tubeBypassButton { 18, 458, 131, 26 };
constexpr Rect settingsMenu { 878, 40, 190, 300 }; // below the button, right-aligned with it
constexpr Rect secondRow { 16, 540, 1050, 260 };    // knobs and the two overlays

struct Shot
{
    tarvo::render::GrabbedPixels pixels;
    int editorX = 0, editorY = 0; // where the editor sits in the window

    std::uint32_t at (int x, int y) const
    {
        x += editorX;
        y += editorY;
        if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height)
            return 0;
        return pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x];
    }
};

int channelDistance (std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift : { 0, 8, 16 })
        d = std::max (d, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));
    return d;
}

/** Share of the area's pixels that differ between two pictures by more than a little. */
double changedShare (const Shot& a, const Shot& b, Rect r)
{
    int changed = 0, total = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x, ++total)
            if (channelDistance (a.at (x, y), b.at (x, y)) > 24)
                ++changed;
    return total > 0 ? (double) changed / total : 0.0;
}

int distinctColours (const Shot& s, Rect r)
{
    std::vector<std::uint32_t> seen;
    for (int y = r.y; y < r.y + r.h; y += 2)
        for (int x = r.x; x < r.x + r.w; x += 2)
            seen.push_back (s.at (x, y) & 0xf0f0f0);
    std::sort (seen.begin(), seen.end());
    return (int) (std::unique (seen.begin(), seen.end()) - seen.begin());
}

/** The switched-on fill of a section Bypass button is a clearly red tint. */
bool isRedDominant (std::uint32_t c)
{
    const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    return r > g + 15 && r > b; // on: 0x3c1f33 here; off: 0x2a2a4a
}

/** With TARVO_STANDALONE_SHOTS set to a folder, screenshots are kept there as PPM files
    (to look at a failure). */
void keep (const Shot& s, const std::string& name)
{
    const char* dir = std::getenv ("TARVO_STANDALONE_SHOTS");
    if (dir == nullptr)
        return;
    std::ofstream out (std::string (dir) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << s.pixels.width << " " << s.pixels.height << "\n255\n";
    for (auto p : s.pixels.argb)
    {
        const char rgb[3] = { (char) ((p >> 16) & 0xff), (char) ((p >> 8) & 0xff), (char) (p & 0xff) };
        out.write (rgb, 3);
    }
}

class StandaloneDriver
{
public:
    explicit StandaloneDriver (const std::string& home) : env { { "HOME", home } } {}

    std::string xdotool (const std::vector<std::string>& args)
    {
        std::vector<std::string> argv { "xdotool" };
        argv.insert (argv.end(), args.begin(), args.end());
        const auto r = runProcess (argv, env, 20s);
        return r.ok() ? r.out : std::string();
    }

    /** The program's visible top-level window, waiting for it. */
    std::string waitForWindow (std::chrono::seconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline)
        {
            std::istringstream ids (xdotool ({ "search", "--onlyvisible", "--name", "^Tarvo Vantrel$" }));
            std::string id;
            if (ids >> id)
                return id;
            std::this_thread::sleep_for (250ms);
        }
        return {};
    }

    bool geometry (const std::string& window, int& w, int& h)
    {
        const auto out = xdotool ({ "getwindowgeometry", "--shell", window });
        const auto value = [&out] (const std::string& key) {
            const auto at = out.find (key + "=");
            return at == std::string::npos ? -1 : std::atoi (out.c_str() + at + key.size() + 1);
        };
        w = value ("WIDTH");
        h = value ("HEIGHT");
        return w > 0 && h > 0;
    }

    /** A screenshot, with the editor's place: it fills the window's width less an equal
        border on both sides and sits on the bottom border. */
    bool shoot (const std::string& window, int editorHeight, Shot& shot, std::string& error)
    {
        if (! tarvo::render::grabX11Window (std::stoul (window), shot.pixels, error))
            return false;
        const int border = (shot.pixels.width - designWidth) / 2;
        shot.editorX = border;
        shot.editorY = shot.pixels.height - border - editorHeight;
        return border >= 0 && border <= 16 && shot.editorY >= 0;
    }

    /** A real click (X test events) at a point of the editor. */
    void click (const std::string& window, const Shot& where, int x, int y)
    {
        xdotool ({ "mousemove", "--sync", "--window", window, std::to_string (where.editorX + x),
                   std::to_string (where.editorY + y) });
        xdotool ({ "click", "1" });
    }

    /** Takes screenshots until the condition holds (or the time is up); returns the last. */
    template <typename Condition>
    bool shootUntil (const std::string& window, int editorHeight, Shot& shot, Condition condition,
                     std::chrono::seconds timeout = 30s)
    {
        const auto deadline = Clock::now() + timeout;
        std::string error;
        while (Clock::now() < deadline)
        {
            if (shoot (window, editorHeight, shot, error) && condition (shot))
                return true;
            std::this_thread::sleep_for (100ms);
        }
        return false;
    }

    Environment env;
};

/** The part that runs on the virtual display. */
void driveTheStandalone()
{
    ASSERT_FALSE (findExecutable ("xdotool").empty()) << "xdotool is missing (scripts/setup.sh installs it)";
    tarvo::render::prepareXlibForHosting(); // a window that goes away must not end this process
    ScratchHome scratch;
    StandaloneDriver driver (scratch.home());

    BackgroundProcess app ({ TARVO_STANDALONE_EXE }, driver.env, scratch.file ("standalone.log"));
    ASSERT_TRUE (app.started());

    // It starts without a sound card and shows its window.
    const auto window = driver.waitForWindow (240s);
    ASSERT_FALSE (window.empty()) << "no window appeared\n" << app.log();
    ASSERT_TRUE (app.running());

    int width = 0, height = 0;
    ASSERT_TRUE (driver.geometry (window, width, height));
    const int compactWindowHeight = height;

    // Wait for the first paints, then for two screenshots in a row alike.
    Shot before, shot;
    ASSERT_TRUE (driver.shootUntil (window, compactHeight, before, [] (const Shot& s) {
        return distinctColours (s, { 0, 0, designWidth, compactHeight }) > 16;
    }, 120s)) << "the window shows nothing\n" << app.log();
    ASSERT_TRUE (driver.shootUntil (window, compactHeight, shot, [&] (const Shot& s) {
        const bool same = changedShare (s, before, { 0, 0, designWidth, compactHeight }) < 0.001;
        before = s;
        return same;
    })) << "the window keeps changing";

    keep (before, "1-opened");

    // A window manager gives the window the keyboard focus when the user clicks into it; the
    // bare X server does not, so the test does (a menu closes when its window loses focus).
    driver.xdotool ({ "windowfocus", "--sync", window });

    // The expand button opens the second row: the window grows by its height. The animation
    // takes a dozen timer ticks, and on an overloaded machine (a sanitized build on busy
    // cores) a tick with its repaint has taken seconds.
    driver.click (window, before, expandButton.cx(), expandButton.cy());
    const auto deadline = Clock::now() + 120s;
    while (Clock::now() < deadline && driver.geometry (window, width, height)
           && height != compactWindowHeight + (expandedHeight - compactHeight))
        std::this_thread::sleep_for (100ms);
    if (height != compactWindowHeight + (expandedHeight - compactHeight))
    {
        Shot failed;
        std::string ignored;
        if (driver.shoot (window, compactHeight, failed, ignored))
            keep (failed, "2-not-expanded");
    }
    ASSERT_EQ (height, compactWindowHeight + (expandedHeight - compactHeight)) << "the second row did not open";
    Shot expanded;
    ASSERT_TRUE (driver.shootUntil (window, expandedHeight, expanded, [] (const Shot& s) {
        return distinctColours (s, secondRow) > 12;
    })) << "the second row shows nothing";

    // The settings menu opens below its button and closes again on a second click.
    const Shot closedMenu = expanded;
    driver.click (window, closedMenu, settingsButton.cx(), settingsButton.cy());
    Shot menu;
    EXPECT_TRUE (driver.shootUntil (window, expandedHeight, menu, [&] (const Shot& s) {
        return changedShare (s, closedMenu, settingsMenu) > 0.08; // its rows and outline
    })) << "the settings menu did not open " << changedShare (menu, closedMenu, settingsMenu);
    keep (expanded, "2-expanded");
    keep (menu, "3-menu");

    driver.click (window, closedMenu, settingsButton.cx(), settingsButton.cy());
    Shot closedAgain;
    EXPECT_TRUE (driver.shootUntil (window, expandedHeight, closedAgain, [&] (const Shot& s) {
        return changedShare (s, closedMenu, settingsMenu) < 0.02;
    })) << "the settings menu did not close";

    // The tube section's Bypass button: on (red) at the defaults, off after a click.
    // (Its fill is probed beside the caption.)
    const int fillX = tubeBypassButton.x + 8, fillY = tubeBypassButton.cy();
    keep (closedAgain, "4-closed");
    ASSERT_TRUE (isRedDominant (closedAgain.at (fillX, fillY))) << std::hex << closedAgain.at (fillX, fillY);
    driver.click (window, closedAgain, tubeBypassButton.cx(), tubeBypassButton.cy());
    Shot switched;
    EXPECT_TRUE (driver.shootUntil (window, expandedHeight, switched, [&] (const Shot& s) {
        return ! isRedDominant (s.at (fillX, fillY));
    })) << "the bypass button did not switch off";
    keep (switched, "5-switched");
    EXPECT_LT (changedShare (switched, closedAgain, { 0, 0, designWidth, 280 }), 0.05)
        << "nothing but the section changed in the header and meters";

    // Quitting (an interrupt, as from a terminal) ends the program cleanly.
    ASSERT_TRUE (app.sendSignal (SIGINT));
    ASSERT_TRUE (app.waitForExit (120s)) << "it did not quit\n" << app.log();
    EXPECT_EQ (app.exitCode(), 0) << app.log();
}

TEST (StandaloneWindow, OpensExpandsOpensTheMenuSwitchesABypassAndQuits)
{
    if (std::getenv ("TARVO_STANDALONE_ON_DISPLAY") != nullptr)
    {
        driveTheStandalone();
        return;
    }

    // Run this test again on a display of its own.
    ScratchHome scratch;
    char self[4096] = {};
    const auto n = readlink ("/proc/self/exe", self, sizeof (self) - 1);
    ASSERT_GT (n, 0);
    const std::vector<std::string> argv { "xvfb-run", "-a", "-s", "-screen 0 1920x1200x24 -nolisten tcp",
                                          std::string (self, (size_t) n), "--gtest_filter=StandaloneWindow.*" };
    const auto r = runProcess (argv, { { "TARVO_STANDALONE_ON_DISPLAY", "1" }, { "HOME", scratch.home() } }, 600s);
    EXPECT_TRUE (r.ok()) << r.describe();
    EXPECT_NE (r.out.find ("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}
} // namespace
