/*
 * Turns the command line into an Options value in two stages. A single loop over the arguments
 * checks each value by itself and stores it, with small lambdas that take the next argument and
 * share the index and the error text. After the loop, the combinations are checked, since options
 * may come in any order and only the full set shows which jobs were asked for. The first problem
 * found ends parsing with a one-line reason. Whatever depends on the plug-in, such as parameter
 * ids, labels and plain ranges, is passed on unchecked.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvo::render
{
namespace
{
/** The whole text must be a finite number; "12abc" or "" are refused rather than read as 12 or 0. */
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // Kept in a named variable because end points into its buffer and is compared with it below.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would make a good number look bad.
    errno = 0;
    const double v = std::strtod (utf8.c_str(), &end);
    // Three separate refusals: errno catches "1e999", the end pointer catches trailing text as in
    // "12abc", and isfinite catches "nan" and "inf", which strtod accepts as complete numbers.
    if (errno != 0 || end != utf8.c_str() + utf8.size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// Goes through parseNumber, so "512.0" and "1e3" count as whole numbers while "1.5" is refused.
// The limit of 1.0e9 keeps the cast inside a 32-bit int; it also caps --at positions, at 48000 Hz
// to a little under 5.8 hours.
std::optional<int> parseInt (const juce::String& text)
{
    const auto v = parseNumber (text);
    if (! v || *v != std::floor (*v) || std::abs (*v) > 1.0e9)
        return std::nullopt;
    return (int) *v;
}
} // namespace

// This text is kept by hand apart from the parser, so a new option or a changed limit in
// parseOptions has to be entered here too.
juce::String usageText()
{
    return "usage:\n"
           "  tarvo_render --plugin <bundle.vst3 | bundle.lv2 | LV2-URI> [--lv2-path <folder>]\n"
           "               [--info] [--set id=plain|label]... [--set-norm id=0..1]... [--bypass]\n"
           "               [--load-state <file>] [--save-state <file>]\n"
           "               [--in <in.wav> --out <out.wav>] [--double] [--block N] [--bits 16|24|32]\n"
           "               [--rate R] [--realtime] [--no-latency-compensation] [--state-cycles N [--editor-open]]\n"
           "               [--at <sample> id=plain | bypass=0|1]... [--editor-snapshot <out.png>]\n"
           "               [--editor-session <steps.txt>]\n"
           "  tarvo_render --generate-test-signal <out.wav> [--rate R]\n"
           "State actions (--set, --set-norm, --bypass, --load-state, --save-state) run in the order given.\n"
           "IDs are those the plug-in declares, as --info lists them. --set takes a plain value in the\n"
           "range --info lists (plain_min .. plain_max: Tarvo Vantrel's own units, so analogClipCeil=50\n"
           "is -12.0 dBFS; for other plug-ins the number the parameter shows), a switch's or choice's\n"
           "step index, or its label (--set modelMode=Extreme, --set bypass=On). --set-norm takes the\n"
           "host's normalised value from 0 to 1.\n"
           "--bypass switches the host's bypass on (for LV2 the lv2:enabled port; JUCE's LV2 wrapper\n"
           "copies it into the plug-in's host bypass parameter every block when the plug-in names one).\n"
           "A mono input file is processed as both channels: it feeds every input of the plug-in, and the\n"
           "output has the plug-in's channels. A file shorter than its header says, or holding NaN or\n"
           "infinite samples, is rendered with a warning.\n"
           "--state-cycles N saves the state before and after the state actions and restores the two\n"
           "in turn N times while an audio thread processes and the parameters the actions set move,\n"
           "preparing again every eighth restore; it fails unless the second state is in force at the end.\n"
           "--editor-open keeps the plug-in's editor open in a window (X11) during the state cycles.\n"
           "--at changes a parameter while rendering, before the first block that starts at or after\n"
           "the given input sample; \"bypass\" there is the host's bypass, as for --bypass.\n"
           "--editor-snapshot opens the plug-in's editor in a window on the display (X11), waits until\n"
           "it has painted, and writes what the window shows as a PNG.\n"
           "--editor-session runs the steps of a file with the editor in a window (open, close, click X Y,\n"
           "double-click X Y, move X Y, key K, type T, wait MS, open-dialog X Y NAME, click-in WINDOW FX FY,\n"
           "open-dialog-in WINDOW FX FY NAME, expect-window NAME, expect-no-window NAME, report LABEL;\n"
           "X and Y in the editor's design units), giving input through xdotool.\n";
}

std::optional<Options> parseOptions (const juce::StringArray& args, juce::String& error)
{
    Options o;
    // Records that --rate was given, which sampleRate alone can't tell. It decides both the clash
    // with --in and whether the 48000 default applies.
    bool haveRate = false;

    for (int i = 0; i < args.size(); ++i)
    {
        // Refers to the option's own element, so messages still name the option after value() has
        // moved i on.
        const auto& arg = args[i];

        // Takes the next argument and moves the loop index past it. The argument is taken whatever
        // it looks like, so a negative number such as "--rate -5" reaches the range check instead
        // of being read as an option. On failure the error is already set, and callers only have
        // to stop.
        auto value = [&] () -> std::optional<juce::String> {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

        // Parses id=value for --set and --set-norm and appends one action. Appending at once keeps
        // the actions in command-line order, on which save and load round trips depend.
        auto assignment = [&] (StateAction::Kind kind) -> bool {
            const auto v = value();
            if (! v)
                return false;
            // Splits at the first '=', so a label may hold further ones: "mode=a=b" gives id
            // "mode" and text "a=b".
            const auto id = v->upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = v->fromFirstOccurrenceOf ("=", false, false).trim();
            const auto num = parseNumber (text);
            // --set also takes a switch's or choice's label ("modelMode=Extreme").
            const bool label = kind == StateAction::Kind::setPlain && ! num && text.isNotEmpty();
            // "gain=" fails here because empty text is neither a number nor a label, and "=3"
            // fails for want of an id. With --set-norm a word fails too, as label is true for
            // --set alone.
            if (! v->containsChar ('=') || id.isEmpty() || ! (num || label))
            {
                error = arg + (kind == StateAction::Kind::setPlain ? " expects id=number or id=label, got '"
                                                                    : " expects id=number, got '")
                        + *v + "'";
                return false;
            }
            if (label)
            {
                // The label travels as text, because matching it to a step takes the loaded
                // plug-in. The 0.0 only fills the value field.
                o.actions.push_back ({ kind, id, 0.0, text, {} });
                return true;
            }
            // Only normalised values have a range known in advance; the limits of a plain value
            // belong to the plug-in.
            if (kind == StateAction::Kind::setNormalised && (*num < 0.0 || *num > 1.0))
            {
                error = arg + " expects a normalised value between 0 and 1, got '" + *v + "'";
                return false;
            }
            o.actions.push_back ({ kind, id, *num, {}, {} });
            return true;
        };

        auto fileAction = [&] (StateAction::Kind kind) -> bool {
            const auto v = value();
            if (! v)
                return false;
            // A relative path is resolved against the working directory, while getChildFile
            // returns an absolute path unchanged. The file isn't looked for here, since a
            // --save-state earlier on the same line may be what creates it.
            o.actions.push_back ({ kind, {}, 0.0, {}, juce::File::getCurrentWorkingDirectory().getChildFile (*v) });
            return true;
        };

        auto fileValue = [&] (juce::File& target) -> bool {
            const auto v = value();
            if (! v)
                return false;
            target = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
            return true;
        };

        bool ok = true;
        if (arg == "--plugin")
        {
            // Stays a string because it may be an LV2 URI; loadPlugin tells paths and URIs apart.
            const auto v = value();
            ok = v.has_value();
            if (ok)
                o.plugin = *v;
        }
        else if (arg == "--lv2-path")        ok = fileValue (o.lv2Folder);
        else if (arg == "--info")            o.info = true;
        else if (arg == "--bypass")          o.actions.push_back ({ StateAction::Kind::setNormalised, {}, 1.0, {}, {} });
        else if (arg == "--set")             ok = assignment (StateAction::Kind::setPlain);
        else if (arg == "--set-norm")        ok = assignment (StateAction::Kind::setNormalised);
        else if (arg == "--load-state")      ok = fileAction (StateAction::Kind::loadState);
        else if (arg == "--save-state")      ok = fileAction (StateAction::Kind::saveState);
        else if (arg == "--at")
        {
            // --at takes two arguments. Each step below runs only if the one before had a value,
            // so the "needs a value" message from value() isn't overwritten by a later one.
            const auto at = value();
            const auto sample = at ? parseInt (*at) : std::nullopt;
            if (at && (! sample || *sample < 0))
            {
                error = "--at expects a sample position of 0 or more, got '" + *at + "'";
                return std::nullopt;
            }
            const auto v = at ? value() : std::nullopt;
            const auto id = v ? v->upToFirstOccurrenceOf ("=", false, false).trim() : juce::String();
            const auto num = v ? parseNumber (v->fromFirstOccurrenceOf ("=", false, false)) : std::nullopt;
            if (v && (! v->containsChar ('=') || id.isEmpty() || ! num))
            {
                error = "--at expects <sample> id=number, got '" + *v + "'";
                return std::nullopt;
            }
            ok = v.has_value();
            // The word "bypass" becomes the empty id that stands for the host's bypass: "--at
            // 48000 bypass=1" is stored as sample 48000, empty id, value 1. Sorting by sample is
            // left to runPlugin.
            if (ok)
                o.changes.push_back ({ *sample, id == "bypass" ? juce::String() : id, *num });
        }
        else if (arg == "--in")              ok = fileValue (o.input);
        else if (arg == "--out")             ok = fileValue (o.output);
        else if (arg == "--double")          o.doublePrecision = true;
        else if (arg == "--realtime")        o.realtime = true;
        else if (arg == "--no-latency-compensation") o.compensateLatency = false;
        else if (arg == "--generate-test-signal")    ok = fileValue (o.testSignal);
        else if (arg == "--editor-snapshot")         ok = fileValue (o.editorSnapshot);
        else if (arg == "--editor-open")             o.editorOpen = true;
        else if (arg == "--editor-session")          ok = fileValue (o.editorSession);
        else if (arg == "--state-cycles")
        {
            const auto v = value();
            ok = v.has_value();
            const auto n = ok ? parseInt (*v) : std::nullopt;
            // A count of 0 is refused because stateCycles == 0 means that the option wasn't given.
            if (ok && (! n || *n < 1 || *n > 100000))
            {
                error = "--state-cycles expects a count between 1 and 100000, got '" + *v + "'";
                return std::nullopt;
            }
            if (ok)
                o.stateCycles = *n;
        }
        else if (arg == "--block" || arg == "--bits" || arg == "--rate")
        {
            const auto v = value();
            ok = v.has_value();
            if (ok && arg == "--rate")
            {
                const auto r = parseNumber (*v);
                // Written as a refusal of what lies outside, so both limits themselves are
                // accepted. Unlike the block size, a rate may have a fraction.
                if (! r || *r < 8000.0 || *r > 768000.0)
                {
                    error = "--rate expects a sample rate between 8000 and 768000, got '" + *v + "'";
                    return std::nullopt;
                }
                o.sampleRate = *r;
                haveRate = true;
            }
            else if (ok)
            {
                // One parse serves both --block and --bits; the two checks below apply each
                // option's own limits before the shared assignment.
                const auto n = parseInt (*v);
                if (arg == "--block" && (! n || *n < 1 || *n > 65536))
                {
                    error = "--block expects a block size between 1 and 65536, got '" + *v + "'";
                    return std::nullopt;
                }
                if (arg == "--bits" && (! n || (*n != 16 && *n != 24 && *n != 32)))
                {
                    error = "--bits expects 16, 24 or 32, got '" + *v + "'";
                    return std::nullopt;
                }
                (arg == "--block" ? o.blockSize : o.outputBits) = *n;
            }
        }
        else if (arg == "--help" || arg == "-h")
        {
            // Ends parsing at once, so arguments after --help are never looked at, while a mistake
            // before it is reported instead of the help.
            error = "help";
            return std::nullopt;
        }
        else
        {
            error = "unknown argument '" + arg + "'";
            return std::nullopt;
        }

        // Reached with ok false only when value() found no argument, and that has already filled
        // in the error.
        if (! ok)
            return std::nullopt;
    }

    // Work out which jobs were asked for and refuse combinations that cannot be meant.
    const bool render = o.input != juce::File() || o.output != juce::File();
    // The test signal is a job without a plug-in, so it is settled before the check that demands
    // one.
    if (o.testSignal != juce::File())
    {
        if (o.wantsPlugin() || render || o.info || ! o.actions.empty() || o.editorSnapshot != juce::File()
            || o.editorSession != juce::File())
        {
            error = "--generate-test-signal takes only --rate";
            return std::nullopt;
        }
        if (! haveRate)
            o.sampleRate = 48000.0;
        return o;
    }

    // An empty command line gets its own message pointing to the help, as no particular option is
    // at fault.
    if (! o.wantsPlugin())
    {
        error = args.isEmpty() ? juce::String ("nothing to do (see --help)") : juce::String ("--plugin is required");
        return std::nullopt;
    }
    // render is true when either file was given, so this catches exactly one of the two.
    if (render && (o.input == juce::File() || o.output == juce::File()))
    {
        error = "--in and --out must be given together";
        return std::nullopt;
    }
    // Timed changes are applied only while rendering and would otherwise be dropped without a
    // word.
    if (! render && ! o.changes.empty())
    {
        error = "--at needs --in and --out";
        return std::nullopt;
    }
    // Refused rather than ignored, so that nobody takes --rate for a resampling option.
    if (render && haveRate)
    {
        error = "--rate cannot be combined with --in: the file's own rate is used";
        return std::nullopt;
    }
    if (o.editorOpen && o.stateCycles == 0)
    {
        error = "--editor-open needs --state-cycles";
        return std::nullopt;
    }
    if (render && o.stateCycles > 0)
    {
        error = "--state-cycles cannot be combined with --in/--out";
        return std::nullopt;
    }
    // Catches a line such as "--plugin X.vst3" alone, which would load the plug-in and do nothing
    // with it. A new kind of job must be added to this condition, or it will be refused when given
    // by itself.
    if (! render && ! o.info && o.actions.empty() && o.stateCycles == 0 && o.editorSnapshot == juce::File()
        && o.editorSession == juce::File())
    {
        error = "nothing to do: give --info, --in/--out, --editor-snapshot, --editor-session or a state action";
        return std::nullopt;
    }
    // Also set when rendering, where runPlugin takes the file's rate instead.
    if (! haveRate)
        o.sampleRate = 48000.0;
    return o;
}
} // namespace tarvo::render
