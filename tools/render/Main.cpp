// tarvo_render: loads the plug-in as a VST3 or LV2 bundle through JUCE's hosting, lists what
// a host sees of it, and renders WAV files through it offline. Results are printed as
// key=value lines; any failure ends with one "error: ..." line and a non-zero exit code.
#include "AudioFiles.h"
#include "EditorSession.h"
#include "EditorWindow.h"
#include "X11Grab.h"
#include "Options.h"
#include "PluginHost.h"
#include "PluginInfo.h"
#include "Renderer.h"
#include "StateCycles.h"

#include <algorithm>
#include <atomic>
#include <iostream>

using namespace tarvo::render;

namespace
{
/** Counts the values the plug-in itself sends to the host while it renders (an LV2 plug-in's
    patch:Set messages, a VST3 plug-in's output parameter changes). A plug-in that echoes a value
    every block floods a host's UI channel. Host-side changes (--at) count as well. */
struct ParameterEchoCounter final : juce::AudioProcessorParameter::Listener
{
    // Sizes the per-parameter counters once, before registering as a listener, because a callback
    // may come in as soon as it is added. The vector can't be resized afterwards, since atomics
    // can be neither copied nor moved.
    explicit ParameterEchoCounter (juce::AudioProcessor& p)
        : processor (p), perParameter ((size_t) p.getParameters().size())
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    // Unregisters from every parameter, so the processor must still be alive here. runPlugin
    // declares its counter after the plug-in, which makes the counter go first.
    ~ParameterEchoCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    // JUCE may call this from whichever thread changed the value, the audio thread included, so it
    // only bumps atomics and neither locks nor allocates.
    void parameterValueChanged (int index, float) override
    {
        ++count;
        // An index outside the range seen at construction still counts in the total but has no
        // slot of its own, so the slots can add up to less than count.
        if (index >= 0 && index < (int) perParameter.size())
            ++perParameter[(size_t) index];
    }
    void parameterGestureChanged (int, bool) override {}

    /** "name:count" of every parameter that changed, for the log. */
    std::string describe() const
    {
        std::string text;
        const auto& params = processor.getParameters();
        // Bounded by both sizes, in case the parameter list is no longer as long as it was at
        // construction. Two parameters that moved 3 times and once read "Gain:3,Mix:1".
        for (size_t i = 0; i < perParameter.size() && i < (size_t) params.size(); ++i)
            if (const auto n = perParameter[i].load(); n > 0)
                text += (text.empty() ? "" : ",") + params[(int) i]->getName (64).toStdString() + ":" + std::to_string (n);
        return text;
    }

    juce::AudioProcessor& processor;
    std::atomic<int> count { 0 };
    std::vector<std::atomic<int>> perParameter;
};

// Flushes stdout first so that results already printed come before the error line when both
// streams go to one terminal or log. Callers return its value as the exit code.
int fail (const juce::String& message)
{
    std::cout.flush();
    std::cerr << "error: " << message << std::endl;
    return 1;
}

void printLevels (const char* prefix, const juce::AudioBuffer<float>& samples)
{
    const auto levels = measureLevels (samples);
    std::cout << prefix << "_peak_dbfs=" << formatDb (levels.peakDb) << '\n'
              << prefix << "_rms_dbfs=" << formatDb (levels.rmsDb) << '\n';
    // The line appears only when there is something to report, so a script must read a missing key
    // as zero.
    if (levels.nonFinite > 0)
        std::cout << prefix << "_nonfinite_samples=" << levels.nonFinite << '\n';
}

int generateTestSignal (const Options& options)
{
    juce::String error;
    const auto signal = makeTestSignal (options.sampleRate);
    if (! writeWav (options.testSignal, signal, options.sampleRate, 32, error))
        return fail (error);

    std::cout << "sample_rate=" << options.sampleRate << '\n';
    printLevels ("output", signal);
    std::cout << "output_path=" << options.testSignal.getFullPathName() << std::endl;
    return 0;
}

int runPlugin (const Options& options)
{
    juce::String error;

    AudioFile input;
    // Testing the input alone is enough, since parseOptions refuses --in without --out.
    const bool render = options.input != juce::File();
    juce::StringArray warnings;
    if (render && ! readWav (options.input, input, error, warnings))
        return fail (error);
    // Warnings go to stderr so that stdout holds nothing but key=value lines.
    for (const auto& w : warnings)
        std::cerr << "warning: " << w << std::endl;

    // The file's rate wins when rendering: a 44100 Hz input loads the plug-in at 44100 even though
    // options.sampleRate then holds the 48000 default.
    const double rate = render ? input.sampleRate : options.sampleRate;
    auto plugin = loadPlugin (options.plugin, options.lv2Folder, rate, options.blockSize, error);
    if (! plugin.isLoaded())
        return fail (error);

    SavedState before;
    // Has to be taken before the state actions run, as it is the first of the two states that the
    // cycles alternate between.
    if (options.stateCycles > 0)
        before = captureState (plugin.get(), rate, options.blockSize);

    if (! applyStateActions (plugin.get(), options.actions, rate, options.blockSize, error))
        return fail (error);

    if (options.stateCycles > 0)
    {
        const auto after = captureState (plugin.get(), rate, options.blockSize);
        // The parameters the actions set are the ones automated between the restores.
        std::vector<juce::AudioProcessorParameter*> automated;
        // Load and save actions name no parameter and are passed over. An empty id stands for the
        // host's bypass, and a parameter that can't be found is left out. One that was set twice
        // is listed twice.
        for (const auto& action : options.actions)
            if (action.kind == StateAction::Kind::setPlain || action.kind == StateAction::Kind::setNormalised)
                if (auto* p = action.parameterId.isEmpty() ? plugin->getBypassParameter() : findParameter (plugin.get(), action.parameterId))
                    automated.push_back (p);
        if (! runStateCycles (plugin.get(), before, after, automated, rate, options.blockSize, options.stateCycles,
                             options.editorOpen, error))
            return fail (error);
        std::cout << "state_cycles=" << options.stateCycles << '\n';
    }

    if (options.info)
        printInfo (plugin.get(), plugin.formatName);

    if (options.editorSnapshot != juce::File())
    {
        EditorShot shot;
        // Waits up to 120000 ms, two minutes. The result is held back in shown so that the
        // measurements and the image are still put out when the editor failed to show.
        const bool shown = snapshotEditor (plugin.get(), 120000, shot, error);
        std::cout << "editor_width=" << shot.width << '\n'
                  << "editor_height=" << shot.height << '\n'
                  << "editor_distinct_colours=" << shot.distinctColours << '\n'
                  << "editor_bright_fraction=" << juce::String (shot.brightFraction, 4) << '\n'
                  << "editor_nudges=" << shot.nudges << '\n'
                  << "editor_seconds_to_show=" << juce::String (shot.secondsToShow, 1) << '\n';
        if (shot.image.isValid())
        {
            // juce::FileOutputStream appends to an existing file, so an old snapshot has to be
            // deleted or the new PNG would land behind its data.
            options.editorSnapshot.deleteFile();
            juce::FileOutputStream out (options.editorSnapshot);
            juce::PNGImageFormat png;
            if (! out.openedOk() || ! png.writeImageToStream (shot.image, out))
                return fail ("could not write " + options.editorSnapshot.getFullPathName());
            std::cout << "editor_snapshot=" << options.editorSnapshot.getFullPathName() << '\n';
        }
        // Reported only now, after the figures that help to explain the failure.
        if (! shown)
            return fail (error);
    }

    if (options.editorSession != juce::File())
    {
        if (! options.editorSession.existsAsFile())
            return fail ("no such file: " + options.editorSession.getFullPathName());
        juce::StringArray steps;
        options.editorSession.readLines (steps);
        if (! runEditorSession (plugin.get(), steps, error))
            return fail (error);
        std::cout << "editor_session=done" << std::endl;
    }

    // Without an input the work is done once the state actions, info and editor jobs have run.
    if (! render)
    {
        std::cout.flush();
        return 0;
    }

    RenderSettings settings;
    settings.doublePrecision = options.doublePrecision;
    settings.blockSize = options.blockSize;
    settings.realtime = options.realtime;
    settings.compensateLatency = options.compensateLatency;
    settings.changes = options.changes;
    // A stable sort keeps command-line order among changes at the same sample. "--at 1000 a=1 --at
    // 0 b=2 --at 1000 a=3" becomes b=2, a=1, a=3, so a ends at 3.
    std::stable_sort (settings.changes.begin(), settings.changes.end(),
                      [] (const TimedChange& a, const TimedChange& b) { return a.sample < b.sample; });

    RenderResult result;
    // Created after the state actions and editor jobs, so that their parameter changes stay out of
    // the count.
    ParameterEchoCounter echoes (plugin.get());
    if (! renderThrough (plugin.get(), input, settings, result, error))
        return fail (error);

    // Written at the input's rate, since the plug-in was loaded at that rate too. The results
    // below are printed only once the file is on disk.
    if (! writeWav (options.output, result.output, input.sampleRate, options.outputBits, error))
        return fail (error);

    std::cout << "format=" << plugin.formatName << '\n'
              << "sample_rate=" << input.sampleRate << '\n'
              << "block_size=" << settings.blockSize << '\n'
              << "precision=" << (settings.doublePrecision ? "double" : "float") << '\n'
              << "latency_samples=" << result.latencySamples << '\n'
              << "latency_compensated=" << (settings.compensateLatency ? 1 : 0) << '\n'
              << "parameter_changes_during_render=" << echoes.count.load() << '\n';
    if (echoes.count.load() > 0)
        std::cout << "parameters_changed_during_render=" << echoes.describe() << '\n';
    // Printed only when the plug-in's latency differed between the two readings, so the key's
    // presence is itself the signal.
    if (result.latencyAfterSamples != result.latencySamples)
        std::cout << "latency_samples_at_end=" << result.latencyAfterSamples << '\n';
    printLevels ("input", input.samples);
    printLevels ("output", result.output);
    std::cout << "output_path=" << options.output.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = parseOptions (args, error);
    if (! options)
    {
        // parseOptions returns nothing for --help as well and marks it with the error text "help".
        // That case is a success: usage on stdout and exit code 0.
        if (error == "help")
        {
            std::cout << usageText();
            return 0;
        }
        return fail (error + " (see --help)");
    }

    // Handled before any Xlib or JUCE GUI set-up, so generating the signal needs no display.
    if (options->testSignal != juce::File())
        return generateTestSignal (*options);

    // Xlib is set up for the editor before JUCE or a plug-in opens the display.
    if (options->editorSnapshot != juce::File() || options->editorSession != juce::File())
        prepareXlibForHosting();

    // Hosting needs a message manager on this thread (VST3 state calls assert it).
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // The plug-in lives inside this call, so it is destroyed before juceInitialiser shuts the
    // message manager down.
    return runPlugin (*options);
}
