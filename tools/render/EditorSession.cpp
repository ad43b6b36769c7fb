/*
 * Replays a script of user actions against a plug-in editor shown in an X11 window. Trimmed lines
 * go one at a time to Session::run, which picks a branch by the first word and ends the script by
 * returning false with a reason. Input and window queries go out through xdotool child processes,
 * while pump keeps JUCE's message loop turning on the calling thread so that the effects of a step
 * are handled here. Session holds the editor and the set of windows visible once it had opened;
 * later steps tell a new window by its absence from that set. Steps that point at the editor need
 * an earlier open.
 */
#include "EditorSession.h"

#include "EditorWindow.h"

#include "X11Grab.h"

#include <iostream>
#include <memory>
#include <set>

namespace juce
{
// The message loop's single step (JUCE's own, not in its headers); this console program has
// no modal loops to run the loop for a while.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tarvo::render
{
namespace
{
constexpr float designWidth = 1078.0f;

/** Lets the message loop run for a while. */
void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    // Sleeps just when the queue was empty, so a burst of events is worked off without delay. The
    // time is checked between messages: a slow callback can overrun it, and 0 ms dispatches
    // nothing.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

/** Runs xdotool with the arguments; its output, or nothing when it failed. */
std::optional<juce::String> xdotool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    // The arguments are passed as separate items with no shell between, so a text with spaces or
    // quotes arrives as one argument.
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    // Keep the loop going while it works: a click's effects are events for this process.
    juce::String out;
    while (child.isRunning())
        pump (5);
    out = child.readAllProcessOutput();
    return out;
}

/** The ids of the visible windows whose name contains the text (all visible ones when empty). */
std::set<juce::String> visibleWindows (const juce::String& name)
{
    std::set<juce::String> ids;
    // xdotool treats the name as a regular expression; a single dot matches any window whose name
    // has at least one character.
    const auto pattern = name.isEmpty() ? juce::String (".") : name;
    if (auto out = xdotool ({ "search", "--onlyvisible", "--name", pattern }))
        for (auto& line : juce::StringArray::fromLines (*out))
            if (line.trim().isNotEmpty())
                ids.insert (line.trim());
    return ids;
}

/** The newest of the windows (X ids grow as windows are made). */
juce::String newest (const std::set<juce::String>& ids)
{
    juce::String best;
    // Ids are compared as numbers, since as text "9" would sort after "10". An empty set gives an
    // empty string, so callers check for that first.
    for (auto& id : ids)
        if (best.isEmpty() || id.getLargeIntValue() > best.getLargeIntValue())
            best = id;
    return best;
}

/** A window's position and size as xdotool reports them. */
juce::Rectangle<int> geometryOf (const juce::String& id)
{
    // The --shell form prints lines such as WIDTH=800. A key that is absent, or a query that gave
    // nothing, reads as 0.
    const auto geometry = xdotool ({ "getwindowgeometry", "--shell", id }).value_or (juce::String());
    const auto field = [&geometry] (const char* key) {
        return geometry.fromFirstOccurrenceOf (juce::String (key) + "=", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
    };
    return { field ("X"), field ("Y"), field ("WIDTH"), field ("HEIGHT") };
}

/** Lets a new window settle: the window manager places it after it maps, so until its
    geometry reads the same twice a click at a fraction of it can land beside it. */
juce::Rectangle<int> settledGeometry (const juce::String& id)
{
    auto last = geometryOf (id);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000;
    // Readings A, B, B, B take the count through 0, 1 and 2 and return B. When the deadline passes
    // first, the latest reading is returned without an error.
    for (int same = 0; same < 2 && juce::Time::getMillisecondCounterHiRes() < deadline;)
    {
        pump (150);
        const auto now = geometryOf (id);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

/** The visible windows' names, for a failure's message. */
juce::String describeWindows()
{
    juce::StringArray names;
    for (auto& id : visibleWindows ({}))
        names.add (id + " \"" + xdotool ({ "getwindowname", id }).value_or (juce::String()).trim() + "\"");
    return "visible windows: " + names.joinIntoString (", ");
}

bool isPainted (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    GrabbedPixels px;
    std::string grabError;
    if (! grabX11Window (reinterpret_cast<unsigned long> (peer->getNativeHandle()), px, grabError))
        return false;
    // A flat fill has few colours; 16 different ones count as painted, the same threshold the
    // snapshot uses. The scan stops as soon as that many are found.
    std::set<std::uint32_t> colours;
    for (auto p : px.argb)
        if (colours.insert (p).second && colours.size() >= 16)
            return true;
    return false;
}

// Owns the editor for the length of a script. The instance is held by reference and has to outlive
// the session; the destructor closes the editor, so a script that stops halfway leaves no window
// behind.
class Session
{
public:
    explicit Session (juce::AudioPluginInstance& i) : instance (i) {}
    ~Session() { close(); }

    bool run (const juce::String& step, juce::String& error)
    {
        // Indexing a StringArray past its end gives an empty string, so a missing numeric argument
        // reads as 0. The caller has already dropped blank lines, so there is a first word.
        auto words = juce::StringArray::fromTokens (step, " ", "");
        words.removeEmptyStrings();
        const auto verb = words[0];
        const auto rest = step.fromFirstOccurrenceOf (verb, false, false).trim();

        if (verb == "open")
            return open (error);
        if (verb == "close")
        {
            close();
            pump (300);
            return true;
        }
        if (verb == "wait-size")
        {
            // wait-size W H: the editor reaches this size within 30 s (a busy host is slow)
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000;
            // Without an editor the loop is skipped and the return below reports that no window is
            // open.
            while (editor != nullptr && (editor->getWidth() != words[1].getIntValue() || editor->getHeight() != words[2].getIntValue()))
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return fail (error, "the editor stayed " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));
                pump (100);
            }
            pump (500); // the host's window follows the editor
            return editor != nullptr || fail (error, "no window is open");
        }
        if (verb == "wait")
        {
            pump (rest.getIntValue());
            return true;
        }
        if (verb == "open-dialog" || verb == "open-dialog-in")
        {
            // open-dialog X Y NAME, open-dialog-in WINDOW FX FY NAME: clicks until a window named
            // NAME shows (a click that comes while the host is still busy with a new window can
            // be lost)
            const bool inWindow = verb == "open-dialog-in";
            // Each attempt is an ordinary step passed back into run, so it gets the same scaling
            // or settling and the same error texts as a scripted click: "open-dialog 100 40 Prefs"
            // issues "click 100 40".
            const auto click = inWindow ? "click-in " + words[1] + " " + words[2] + " " + words[3]
                                        : "click " + words[1] + " " + words[2];
            const auto name = step.fromFirstOccurrenceOf (words[inWindow ? 3 : 2], false, false).trim();
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                if (! run (click, error))
                    return false;
                // Every click gets 5 s to show its window before the next one, so three fruitless
                // attempts take at least 15 s.
                const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000;
                while (juce::Time::getMillisecondCounterHiRes() < deadline)
                {
                    pump (100);
                    for (auto& id : visibleWindows (name))
                        if (baseline.count (id) == 0)
                            return true;
                }
            }
            return fail (error, "no window named \"" + name + "\" showed; " + describeWindows());
        }
        if (verb == "expect-window" || verb == "expect-no-window")
        {
            const bool wanted = verb == "expect-window";
            // The deadline works in opposite ways: expect-window succeeds at the first sighting
            // and fails when time runs out, while expect-no-window fails at the first sighting and
            // succeeds when time runs out. The do loop ensures at least one look.
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + (wanted ? 30000 : 300);
            do
            {
                pump (100);
                bool found = false;
                for (auto& id : visibleWindows (rest))
                    found = found || baseline.count (id) == 0;
                if (found == wanted && wanted)
                    return true;
                if (found && ! wanted)
                    return fail (error, "a window named \"" + rest + "\" is showing");
            } while (juce::Time::getMillisecondCounterHiRes() < deadline);
            if (wanted)
                return fail (error, "no window named \"" + rest + "\" showed; " + describeWindows());
            return true;
        }
        if (verb == "key" || verb == "type")
        {
            // The text goes over as one argument, so inner spaces survive. No window is given, so
            // the keys reach whichever window has the focus.
            const bool done = verb == "key" ? xdotool ({ "key", "--delay", "30", rest }).has_value()
                                            : xdotool ({ "type", "--delay", "30", rest }).has_value();
            pump (100);
            return done || fail (error, "xdotool failed");
        }
        if (verb == "click" || verb == "double-click" || verb == "move")
        {
            if (editor == nullptr)
                return fail (error, "no window is open");
            // Both axes use the width's scale: with the editor 539 pixels wide the factor is 0.5,
            // and the design point (200, 80) becomes (100, 40).
            const float s = (float) editor->getWidth() / designWidth;
            // xdotool moves the pointer in screen coordinates, hence the conversion from the
            // editor's own.
            const auto at = editor->localPointToGlobal (juce::Point<int> (juce::roundToInt (words[1].getFloatValue() * s),
                                                                          juce::roundToInt (words[2].getFloatValue() * s)));
            // --sync waits for the pointer to arrive, so a click chained after it lands at the new
            // place.
            juce::StringArray args { "mousemove", "--sync", juce::String (at.x), juce::String (at.y) };
            // The final "1" is the left button. Two clicks 80 ms apart are close enough to be
            // taken as a double-click.
            if (verb != "move")
                args.addArray ({ "click", "--repeat", verb == "click" ? "1" : "2", "--delay", "80", "1" });
            const bool done = xdotool (args).has_value();
            pump (150);
            return done || fail (error, "xdotool failed");
        }
        if (verb == "click-in")
        {
            // click-in NAME FX FY: a click at a fraction of a named window's size
            const auto ids = visibleWindows (words[1]);
            if (ids.empty())
                return fail (error, "no window named \"" + words[1] + "\"; " + describeWindows());
            const auto g = settledGeometry (newest (ids));
            // For a window at (100, 50) of 400 x 300, the fractions 0.5 and 0.9 give the screen
            // point (300, 320).
            const int x = g.getX() + juce::roundToInt (words[2].getFloatValue() * (float) g.getWidth());
            const int y = g.getY() + juce::roundToInt (words[3].getFloatValue() * (float) g.getHeight());
            const bool done = xdotool ({ "mousemove", "--sync", juce::String (x), juce::String (y), "click", "1" }).has_value();
            pump (150);
            return done || fail (error, "xdotool failed");
        }
        if (verb == "shot")
        {
            // shot NAME FILE: what a named window shows, as a PNG
            const auto ids = visibleWindows (words[1]);
            GrabbedPixels px;
            std::string grabError;
            // The empty check has to come first, as newest has no id to give for an empty set.
            if (ids.empty() || ! grabX11Window ((unsigned long) newest (ids).getLargeIntValue(), px, grabError))
                return fail (error, "could not grab \"" + words[1] + "\"");
            juce::Image image (juce::Image::ARGB, px.width, px.height, true);
            for (int y = 0; y < px.height; ++y)
                for (int x = 0; x < px.width; ++x)
                    image.setPixelAt (x, y, juce::Colour (px.argb[(size_t) (y * px.width + x)]));
            // juce::File expects an absolute path. An old file is deleted because the stream would
            // append the new PNG to it.
            juce::File file (words[2]);
            file.deleteFile();
            juce::FileOutputStream out (file);
            return juce::PNGImageFormat().writeImageToStream (image, out) || fail (error, "could not write " + words[2]);
        }
        if (verb == "windows")
        {
            for (auto& id : visibleWindows ({}))
                if (auto name = xdotool ({ "getwindowname", id }))
                    std::cout << "window=" << id << ' ' << name->trim() << '\n';
            // The endl flushes the list, so a reader following the output sees it before the next
            // step.
            if (auto focus = xdotool ({ "getwindowfocus" }))
                std::cout << "focus=" << focus->trim() << std::endl;
            return true;
        }
        if (verb == "report")
        {
            if (editor == nullptr)
                return fail (error, "no window is open");
            X11WindowSizes sizes;
            // The X side is asked separately from JUCE, so the report can show where the editor,
            // its window and the embedded view disagree.
            if (auto* peer = editor->getPeer())
                sizes = queryX11WindowSizes (reinterpret_cast<unsigned long> (peer->getNativeHandle()));
            std::cout << rest << "_editor=" << editor->getWidth() << "x" << editor->getHeight() << '\n'
                      << rest << "_window=" << sizes.width << "x" << sizes.height << '\n'
                      << rest << "_view=" << sizes.childWidth << "x" << sizes.childHeight << '\n'
                      << rest << "_view_min=" << sizes.childMinWidth << "x" << sizes.childMinHeight << '\n'
                      << rest << "_view_max=" << sizes.childMaxWidth << "x" << sizes.childMaxHeight << std::endl;
            return true;
        }
        return fail (error, "unknown step \"" + step + "\"");
    }

private:
    // Returns false so that callers can write "done || fail (...)", which sets the error only when
    // the step did not succeed.
    static bool fail (juce::String& error, const juce::String& why)
    {
        error = why;
        return false;
    }

    bool open (juce::String& error)
    {
        if (editor != nullptr)
            return fail (error, "the window is open already");
        editor = openEditorWindow (instance, error);
        if (editor == nullptr)
            return false;

        // Success takes three painted looks in a row, 200 ms apart; one flat look starts the count
        // again. On a timeout the editor stays set, and the session's destructor closes it.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000;
        int painted = 0, looks = 0;
        while (painted < 3)
        {
            pump (200);
            painted = isPainted (*editor) ? painted + 1 : 0;
            // As the snapshot does: a view embedded before its frame was sized needs a nudge.
            if (painted == 0 && ++looks % 10 == 0)
            {
                const auto size = editor->getBounds();
                editor->setSize (size.getWidth(), size.getHeight() + 1);
                pump (300);
                editor->setSize (size.getWidth(), size.getHeight());
            }
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return fail (error, "the editor window never showed a painted editor");
        }
        // Taken once the editor has painted, so that its own windows are included. Closing leaves
        // the set as it is; the next successful open replaces it.
        baseline = visibleWindows ({});
        return true;
    }

    void close()
    {
        // Makes a second call harmless, as when the destructor follows a close step.
        if (editor == nullptr)
            return;
        // The window is hidden and taken off the desktop before the editor is deleted, and the
        // editor has to go while its plug-in instance still exists.
        editor->setVisible (false);
        editor->removeFromDesktop();
        editor.reset();
    }

    juce::AudioPluginInstance& instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::set<juce::String> baseline; // the windows showing once the editor's window showed
};
} // namespace

bool runEditorSession (juce::AudioPluginInstance& instance, const juce::StringArray& steps, juce::String& error)
{
    prepareXlibForHosting();
    if (! instance.hasEditor())
    {
        error = "the plug-in has no editor";
        return false;
    }

    // A local object, so both returns below close the editor.
    Session session (instance);
    int n = 0;
    for (auto& line : steps)
    {
        const auto step = line.trim();
        if (step.isEmpty() || step.startsWith ("#"))
            continue;
        // The number counts the steps run, not the script's lines: after a comment and a blank
        // line, the first command is step 1. It is flushed before the step starts, so if one
        // hangs, the last line printed names it.
        std::cout << "step=" << ++n << ' ' << step << std::endl;
        if (! session.run (step, error))
        {
            // Puts the step in front of the reason, as in "step 2 (click 10 20): no window is
            // open".
            error = "step " + juce::String (n) + " (" + step + "): " + error;
            return false;
        }
    }
    return true;
}
} // namespace tarvo::render
