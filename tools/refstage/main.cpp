// tarvo_refstage: renders a signal through the reference model of one stage.
//
//   tarvo_refstage --stage tube|transformerA|transformerB (--knob K | --knob-file k.f32)
//                  [--rate R] --in in.wav|in.f32 --out out.wav|out.f32
//
// The input is in the stage domain (full scale 1); no reference-level scaling is applied.
// Every channel of a WAV file runs through its own instance of the model. See README.md.

#include "SignalFiles.h"
#include "tools/resgen/ReferenceStage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace
{
using tarvo::reference::ReferenceStage;
using tarvo::reference::Stage;
using namespace tarvo::refstage;

const char* const usage =
    "usage: tarvo_refstage --stage tube|transformerA|transformerB (--knob K | --knob-file k.f32)\n"
    "                      [--rate R] --in in.wav|in.f32 --out out.wav|out.f32\n"
    "  --knob K        knob 0..1 for the whole signal\n"
    "  --knob-file F   raw float32 file with one knob value per sample frame\n"
    "  --rate R        sample rate in Hz; required for .f32 input, must match a WAV input's rate\n";

// The whole text has to be consumed, so "0.5x" is refused, as are an empty text, "inf" and "nan".
double parseNumber (const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || ! std::isfinite (v))
        throw std::runtime_error (option + ": not a number: " + text);
    return v;
}

Stage parseStage (const std::string& name)
{
    if (name == "tube")
        return Stage::tube;
    if (name == "transformerA")
        return Stage::transformerA;
    if (name == "transformerB")
        return Stage::transformerB;
    throw std::runtime_error ("--stage: expected tube, transformerA or transformerB, got " + name);
}

// Checks the options, then the rate and knobs, before any sample is rendered, and writes the
// output last. Problems are thrown for main to report; a return of 0 means either a finished
// render or a request for help.
int run (int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string key = argv[i];
        if (key == "--help" || key == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        if (key.rfind ("--", 0) != 0 || i + 1 >= argc)
            throw std::runtime_error ("unexpected argument " + key);
        // Takes the next argument as the value whatever it looks like, so a negative number gets
        // through to the later range checks. A repeated option keeps its last value.
        options[key] = argv[++i];
    }
    for (const char* required : { "--stage", "--in", "--out" })
        if (options.count (required) == 0)
            throw std::runtime_error (std::string ("missing ") + required);
    // A map holds a key at most once, so equal counts mean both or neither were given.
    if (options.count ("--knob") == options.count ("--knob-file"))
        throw std::runtime_error ("give exactly one of --knob and --knob-file");
    for (const auto& [key, value] : options)
        if (key != "--stage" && key != "--in" && key != "--out" && key != "--knob" && key != "--knob-file" && key != "--rate")
            throw std::runtime_error ("unknown option " + key);

    const Stage stage = parseStage (options["--stage"]);
    Signal in = readSignal (options["--in"]);
    double rate = in.sampleRate;
    if (options.count ("--rate"))
    {
        const double given = parseNumber ("--rate", options["--rate"]);
        // A raw file reports 0, so there is nothing to compare and the given rate is taken as it
        // is.
        if (rate > 0.0 && given != rate)
            throw std::runtime_error ("--rate " + options["--rate"] + " differs from the input file's rate");
        rate = given;
    }
    // Also catches raw input without --rate, where rate is still 0.
    if (! (rate >= 8000.0 && rate <= 768000.0))
        throw std::runtime_error ("a sample rate between 8 kHz and 768 kHz is needed (--rate)");

    std::vector<double> knobs;
    if (options.count ("--knob-file"))
    {
        const Signal k = readSignal (options["--knob-file"]);
        if (k.channels != 1 || k.frames() != in.frames())
            throw std::runtime_error ("--knob-file must be mono with one value per input frame");
        knobs = k.data[0];
    }
    else
    {
        // Repeating the constant for each frame lets the render loop index knobs the same way in
        // both cases.
        knobs.assign (in.frames(), parseNumber ("--knob", options["--knob"]));
    }
    for (double k : knobs)
        if (! (k >= 0.0 && k <= 1.0))
            throw std::runtime_error ("knob values must lie in 0..1");

    // The copy brings the channel count and length along; samples are then replaced in place, each
    // read before it is overwritten.
    Signal out = in;
    out.sampleRate = rate;
    for (auto& channel : out.data)
    {
        // Built inside the loop so that no state left by one channel colours the next; all
        // channels share the same knob values.
        ReferenceStage model (stage, rate);
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = model.process (channel[i], knobs[i]);
    }
    // A multichannel result with an .f32 output name is refused here, after rendering.
    writeSignal (options["--out"], out);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const std::exception& e)
    {
        // The usage text follows each error, and the exit code 2 tells failure from the 0 of a
        // normal run.
        std::fprintf (stderr, "tarvo_refstage: %s\n%s", e.what(), usage);
        return 2;
    }
}
