#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarvo::render
{
/** One step applied to the plug-in before rendering, in command-line order, so that
    "--set a=1 --save-state F --set a=2 --load-state F" is a round trip in one run. */
struct StateAction
{
    enum class Kind { setPlain, setNormalised, loadState, saveState };

    Kind kind;
    juce::String parameterId; // setPlain / setNormalised; empty: the host's bypass parameter
    double value = 0.0;       // setPlain / setNormalised
    juce::String label;       // setPlain: a switch's or choice's label instead of a number
    juce::File file;          // loadState / saveState
};

/** A parameter change during the render: applied before the first block that starts at or
    after `sample` (counted in input samples), as a host applies automation at block starts.
    An empty parameterId means the host's bypass parameter, which takes a normalised value. */
struct TimedChange
{
    juce::int64 sample = 0;
    juce::String parameterId;
    double value = 0.0;
};

struct Options
{
    juce::String plugin;      // bundle path (.vst3 / .lv2) or LV2 URI
    juce::File lv2Folder;     // folder holding the .lv2 bundle when plugin is a URI

    bool info = false;
    std::vector<StateAction> actions;
    std::vector<TimedChange> changes; // --at, in the order given

    juce::File input, output;
    bool doublePrecision = false;
    int blockSize = 512;
    int outputBits = 32;
    bool realtime = false;
    bool compensateLatency = true;

    int stateCycles = 0;      // --state-cycles: restores while processing (0: none)
    bool editorOpen = false;  // --editor-open: the editor's window stays open over the cycles
    juce::File editorSnapshot; // --editor-snapshot: open the editor in a window, write a PNG
    juce::File editorSession;  // --editor-session: steps to run with the editor in a window

    juce::File testSignal;    // --generate-test-signal
    double sampleRate = 0.0;  // --rate: for the test signal, or for --info without input

    bool wantsPlugin() const { return plugin.isNotEmpty(); }
};

/** Parses the command line (arguments without the program name). On failure returns
    nothing and puts a one-line reason into error. */
std::optional<Options> parseOptions (const juce::StringArray& args, juce::String& error);

juce::String usageText();
} // namespace tarvo::render
