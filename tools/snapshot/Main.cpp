// tarvo_snapshot: renders the plug-in's widgets and window into PNG files without a window.
//
//   tarvo_snapshot --list
//   tarvo_snapshot [--out DIR] [--scales 0.75,1,1.5] [--row2] [--silent] [--set id=value]...
//                  [--gain G] [--ticks N] [--state key=value]... [--hover knobParameterId] SCENE...
//
// Each scene writes DIR/SCENE.png (DIR defaults to the current folder).

#include "Scenes.h"

#include <iostream>

namespace
{
// Returns 2, so a caller can tell a wrong command line from a scene that failed, which ends with
// 1.
int usage()
{
    std::cerr << "usage: tarvo_snapshot --list\n"
                 "       tarvo_snapshot [--out DIR] [--scales 0.75,1,1.5] [--row2] [--silent] [--set id=value]...\n"
                 "                      [--gain G] [--ticks N] [--state key=value]... [--hover knobParameterId] SCENE...\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: the components, fonts and images used below
    // need JUCE running.
    juce::ScopedJuceInitialiser_GUI juceInit;

    snapshot::SceneOptions options;
    juce::File outDir = juce::File::getCurrentWorkingDirectory();
    juce::StringArray wanted;
    bool list = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Consumes the following argument by moving i on. A missing one becomes an empty string,
        // which --scales, --set and --state answer with the usage text.
        auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--list")
            list = true;
        else if (arg == "--out")
            outDir = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--scales")
        {
            // The list replaces the default scales. Tokens that do not read as a number above 0
            // are dropped, so "0.75,x,1" leaves 0.75 and 1.
            options.scales.clear();
            for (const auto& s : juce::StringArray::fromTokens (next(), ",", ""))
                if (s.getFloatValue() > 0.0f)
                    options.scales.push_back (s.getFloatValue());
            if (options.scales.empty())
                return usage();
        }
        else if (arg == "--row2")
            options.row2 = true;
        else if (arg == "--silent")
            options.signal = false;
        else if (arg == "--set")
        {
            const auto kv = next();
            if (! kv.containsChar ('='))
                return usage();
            // Split at the first '=', so the value may contain more of them; a repeated ID keeps
            // its last value.
            options.parameters[kv.upToFirstOccurrenceOf ("=", false, false)] = kv.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (arg == "--gain")
            options.signalGain = next().getFloatValue();
        else if (arg == "--ticks")
            options.ticks = juce::jmax (1, next().getIntValue());
        else if (arg == "--hover")
            options.hover = next();
        else if (arg == "--state")
        {
            const auto kv = next();
            if (! kv.containsChar ('='))
                return usage();
            options.state[kv.upToFirstOccurrenceOf ("=", false, false)] = kv.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (arg.startsWith ("-"))
            return usage();
        else
            wanted.add (arg);
    }

    auto& scenes = snapshot::allScenes();
    // Without a scene the list is printed as well, but the usage text and exit code 2 follow it.
    if (list || wanted.isEmpty())
    {
        for (const auto& s : scenes)
            std::cout << s.name << "\t" << s.description << "\n";
        return list ? 0 : usage();
    }

    outDir.createDirectory();
    // A failed scene is counted and the others still run.
    int failures = 0;
    for (const auto& name : wanted)
    {
        auto it = std::find_if (scenes.begin(), scenes.end(), [&] (const auto& s) { return s.name == name; });
        if (it == scenes.end())
        {
            std::cerr << "unknown scene: " << name << "\n";
            ++failures;
            continue;
        }

        const auto image = it->render (options);
        const auto file = outDir.getChildFile (name + ".png");
        // FileOutputStream appends to an existing file, so the old picture goes first; otherwise
        // the new PNG would follow the old bytes.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // The order matters: nothing is encoded for an invalid image or for a stream that did not
        // open.
        if (! image.isValid() || ! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ++failures;
            continue;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return failures == 0 ? 0 : 1;
}
