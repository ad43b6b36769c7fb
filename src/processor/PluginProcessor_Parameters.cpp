#include "processor/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;
using ValueToText = std::function<juce::String (float, int)>;
using TextToValue = std::function<float (const juce::String&)>;

juce::String fixed1 (float value) { return juce::String (value, 1); }

juce::String percentToText (float value, int) { return fixed1 (value) + " %"; }
juce::String decimalToText (float value, int) { return fixed1 (value); }
juce::String decibelToText (float value, int) { return fixed1 (value) + " dB"; }

juce::String ceilingToText (float value, int)
{
    // The knob runs 0..100 over -24..0 dBFS; anything within 0.05 dB of the top reads
    // as 0.0 so the display never shows a negative zero.
    const float d = std::fma (value, 0.24f, -24.0f);
    if (d > -0.05f)
        return "0.0 dBFS";
    return fixed1 (d) + " dBFS";
}

/** The framework's reader takes "nan" and "inf" (in any case, also in front of other text)
    for numbers. Neither is a value a knob can hold: a NaN would poison every stage it
    reaches and stay in their state. Text that gives no finite number reads as 0. */
double leadingNumber (const juce::String& text)
{
    const double v = text.getDoubleValue();
    return std::isfinite (v) ? v : 0.0;
}

float numberFromText (const juce::String& text)
{
    // A number beyond float's range stays a (huge) number, which the range then clamps.
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float> (juce::jlimit (-largest, largest, leadingNumber (text)));
}

float ceilingFromText (const juce::String& text)
{
    auto d = static_cast<float> (leadingNumber (text.trim()));
    d = juce::jlimit (-24.0f, 0.0f, d);
    return std::fma (d, 4.166667f, 100.0f);
}

float characterFromText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.equalsIgnoreCase ("Cold"))
        return 0.0f;
    if (t.equalsIgnoreCase ("Hot"))
        return 10.0f;
    return numberFromText (t);
}

juce::NormalisableRange<float> linearRange (float start, float end)
{
    return { start, end, 0.1f, 1.0f, false };
}

struct LayoutBuilder
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    void addFloat (const char* id, const char* name, float start, float end, float def,
                   const char* label = "", ValueToText toText = {}, TextToValue fromText = {})
    {
        auto attributes = Attributes().withLabel (label);
        if (toText)
            attributes = attributes.withStringFromValueFunction (std::move (toText));
        // Floats without a reader of their own still read through ours: the framework's
        // default would take "nan" for a number.
        attributes = attributes.withValueFromStringFunction (fromText ? std::move (fromText) : TextToValue (numberFromText));
        params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                       linearRange (start, end), def, attributes));
    }

    void addBool (const juce::String& id, const juce::String& name, bool def, bool meta = false)
    {
        params.push_back (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { id, 1 }, name, def, juce::AudioParameterBoolAttributes().withMeta (meta)));
    }

    void addChoice (const char* id, const char* name, const juce::StringArray& choices, int def, int versionHint = 1)
    {
        params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint },
                                                                        name, choices, def));
    }

    // Bypass and link of a section whose bypass defaults to off; the link is a meta
    // parameter because it changes other parameters rather than the sound.
    void addBypassLinkPair (const juce::String& stem, const juce::String& name)
    {
        addBool (stem + "Bypass", name + " Bypass", false);
        addBool (stem + "Link", name + " Link", false, true);
    }
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VantrelProcessor::createParameterLayout()
{
    LayoutBuilder b;

    b.addFloat ("inputTrim", "Input Trim", -24.0f, 24.0f, 0.0f, "dB");
    b.addBool ("invertPolarity", "Polarity Invert", false);
    b.addFloat ("tubeDrive", "Tube Drive", 0.0f, 100.0f, 50.0f, "", percentToText, numberFromText);
    b.addFloat ("transTolerance", "Transformer Tolerance", 0.0f, 100.0f, 50.0f, "", percentToText, numberFromText);
    b.addFloat ("analogExpansion", "Analog Expansion", 0.0f, 100.0f, 50.0f, "", percentToText, numberFromText);
    b.addBool ("analogExpansionMS", "Expansion M/S", true);
    b.addFloat ("hysteresis", "Hysteresis", 0.0f, 10.0f, 2.5f, "", decimalToText, numberFromText);
    b.addFloat ("lpfResonance", "LPF Resonance", 0.0f, 100.0f, 50.0f, "%");
    b.addFloat ("hpfResonance", "HPF Resonance", 0.0f, 100.0f, 50.0f, "%");
    b.addFloat ("dryWet", "Dry/Wet", 0.0f, 100.0f, 100.0f, "", percentToText, numberFromText);
    b.addFloat ("hysteresisBloom", "Hysteresis Bloom", 0.0f, 10.0f, 0.0f, "", decimalToText, numberFromText);
    b.addChoice ("hystSubLPF", "Hyst Sub LPF", { "Off", "2P", "4P" }, 2, 2);
    b.addBool ("deltaMonitor", "Delta Monitor", false);
    b.addFloat ("outputTrim", "Output Trim", -24.0f, 24.0f, 0.0f, "dB");
    b.addBool ("unityMode", "Unity Gain", false);
    b.addBool ("lpfBypass", "LPF Bypass", false);
    b.addBool ("hpfBypass", "HPF Bypass", false);
    b.addBool ("hpfTight", "HPF Tight", false);
    b.addBool ("clipperPos", "Clipper Position", false);
    b.addBool ("transPattern", "Trans Pattern", false);
    b.addBool ("loudnessMatch", "Loudness Match", false);
    b.addBool ("compensateGain", "Compensate Gain", false);
    b.addFloat ("analogClipCeil", "Analog Clip Ceiling", 0.0f, 100.0f, 100.0f, "", ceilingToText, ceilingFromText);
    // Tube, low-shelf and high-shelf sections start bypassed, so their pairs are spelled out.
    b.addBool ("tubeBypass", "Tube Bypass", true);
    b.addBool ("tubeLink", "Tube Link", false, true);
    b.addBypassLinkPair ("trans", "Transformer");
    b.addBypassLinkPair ("expansion", "Expansion");
    b.addBypassLinkPair ("clip", "Clipper");
    b.addBypassLinkPair ("hysteresis", "Hysteresis");
    b.addBool ("lowShelfBypass", "Low Shelf Bypass", true);
    b.addBool ("lowShelfLink", "Low Shelf Link", false, true);
    b.addBool ("highShelfBypass", "High Shelf Bypass", true);
    b.addBool ("highShelfLink", "High Shelf Link", false, true);
    b.addBool ("filterLink", "HPF Link", false, true);
    b.addBool ("lpfLink", "LPF Link", false, true);
    b.addBool ("bypass", "Main Bypass", false);
    b.addBool ("bypassLinked", "Bypass Linked", false, true);
    b.addFloat ("analogClipChar", "Analog Clip Character", 0.0f, 10.0f, 5.0f, "", decimalToText, characterFromText);
    b.addChoice ("oversample", "Oversampling", { "1x", "2x", "4x" }, 1);
    b.addFloat ("analogClipTone", "Clip Drive", 0.0f, 24.0f, 0.0f, "", decibelToText, numberFromText);
    b.addFloat ("clipSymmetry", "Clip Symmetry", 0.0f, 100.0f, 50.0f, "", percentToText, numberFromText);
    b.addBool ("clipPostOutput", "Clip Post Output", false);
    b.addChoice ("lpfScale", "LPF Scale", { "18.97kHz", "37.95kHz", "75.90kHz" }, 0);
    b.addFloat ("amplitudeLfo", "Amplitude LFO", 0.0f, 10.0f, 1.0f, "", decimalToText, numberFromText);
    b.addFloat ("lowShelfGain", "Low Shelf", -6.0f, 6.0f, 0.0f, "dB");
    b.addFloat ("highShelfGain", "High Shelf", -6.0f, 6.0f, 0.0f, "dB");
    b.addBool ("lowShelfPreTrans", "Low Shelf Pre Trans", false);
    b.addBool ("highShelfPreTrans", "High Shelf Pre Trans", false);
    b.addBool ("gpuProcessing", "GPU", false);
    b.addChoice ("modelMode", "Model Mode",
                 { "Standard", "Hybrid", "Professional", "Professional+", "Extreme", "Hybrid+", "Hybrid-" }, 6);

    return { std::make_move_iterator (b.params.begin()), std::make_move_iterator (b.params.end()) };
}
