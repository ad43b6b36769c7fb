#pragma once

#include <array>

// No JUCE here: the host-level tests, which link nothing of JUCE, read the same table.
namespace tarvo::published
{
/** Tarvo Vantrel's parameters as a host must see them, in publishing order. Sessions and
    automation lanes in hosts refer to these IDs and positions; a change here breaks saved
    projects. The renderer uses the table to name parameters by the IDs the plug-in gives
    them (a VST3 host only sees a hash of each) and to read plain values in their ranges. */
struct PublishedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum; // plain range; for switches and choices 0 .. count - 1
    float defaultValue;     // plain
    int choices;            // 0 for continuous parameters, 2 for switches, else the choice count
    const char* defaultText; // as the plug-in shows the default (VST3 shows the plug-in's own text)
};

inline constexpr std::array<PublishedParameter, 54> publishedParameters { {
    { "inputTrim", "Input Trim", -24, 24, 0, 0, "0.0" },
    { "invertPolarity", "Polarity Invert", 0, 1, 0, 2, "Off" },
    { "tubeDrive", "Tube Drive", 0, 100, 50, 0, "50.0 %" },
    { "transTolerance", "Transformer Tolerance", 0, 100, 50, 0, "50.0 %" },
    { "analogExpansion", "Analog Expansion", 0, 100, 50, 0, "50.0 %" },
    { "analogExpansionMS", "Expansion M/S", 0, 1, 1, 2, "On" },
    { "hysteresis", "Hysteresis", 0, 10, 2.5f, 0, "2.5" },
    { "lpfResonance", "LPF Resonance", 0, 100, 50, 0, "50.0" },
    { "hpfResonance", "HPF Resonance", 0, 100, 50, 0, "50.0" },
    { "dryWet", "Dry/Wet", 0, 100, 100, 0, "100.0 %" },
    { "hysteresisBloom", "Hysteresis Bloom", 0, 10, 0, 0, "0.0" },
    { "hystSubLPF", "Hyst Sub LPF", 0, 2, 2, 3, "4P" },
    { "deltaMonitor", "Delta Monitor", 0, 1, 0, 2, "Off" },
    { "outputTrim", "Output Trim", -24, 24, 0, 0, "0.0" },
    { "unityMode", "Unity Gain", 0, 1, 0, 2, "Off" },
    { "lpfBypass", "LPF Bypass", 0, 1, 0, 2, "Off" },
    { "hpfBypass", "HPF Bypass", 0, 1, 0, 2, "Off" },
    { "hpfTight", "HPF Tight", 0, 1, 0, 2, "Off" },
    { "clipperPos", "Clipper Position", 0, 1, 0, 2, "Off" },
    { "transPattern", "Trans Pattern", 0, 1, 0, 2, "Off" },
    { "loudnessMatch", "Loudness Match", 0, 1, 0, 2, "Off" },
    { "compensateGain", "Compensate Gain", 0, 1, 0, 2, "Off" },
    { "analogClipCeil", "Analog Clip Ceiling", 0, 100, 100, 0, "0.0 dBFS" },
    { "tubeBypass", "Tube Bypass", 0, 1, 1, 2, "On" },
    { "tubeLink", "Tube Link", 0, 1, 0, 2, "Off" },
    { "transBypass", "Transformer Bypass", 0, 1, 0, 2, "Off" },
    { "transLink", "Transformer Link", 0, 1, 0, 2, "Off" },
    { "expansionBypass", "Expansion Bypass", 0, 1, 0, 2, "Off" },
    { "expansionLink", "Expansion Link", 0, 1, 0, 2, "Off" },
    { "clipBypass", "Clipper Bypass", 0, 1, 0, 2, "Off" },
    { "clipLink", "Clipper Link", 0, 1, 0, 2, "Off" },
    { "hysteresisBypass", "Hysteresis Bypass", 0, 1, 0, 2, "Off" },
    { "hysteresisLink", "Hysteresis Link", 0, 1, 0, 2, "Off" },
    { "lowShelfBypass", "Low Shelf Bypass", 0, 1, 1, 2, "On" },
    { "lowShelfLink", "Low Shelf Link", 0, 1, 0, 2, "Off" },
    { "highShelfBypass", "High Shelf Bypass", 0, 1, 1, 2, "On" },
    { "highShelfLink", "High Shelf Link", 0, 1, 0, 2, "Off" },
    { "filterLink", "HPF Link", 0, 1, 0, 2, "Off" },
    { "lpfLink", "LPF Link", 0, 1, 0, 2, "Off" },
    { "bypass", "Main Bypass", 0, 1, 0, 2, "Off" },
    { "bypassLinked", "Bypass Linked", 0, 1, 0, 2, "Off" },
    { "analogClipChar", "Analog Clip Character", 0, 10, 5, 0, "5.0" },
    { "oversample", "Oversampling", 0, 2, 1, 3, "2x" },
    { "analogClipTone", "Clip Drive", 0, 24, 0, 0, "0.0 dB" },
    { "clipSymmetry", "Clip Symmetry", 0, 100, 50, 0, "50.0 %" },
    { "clipPostOutput", "Clip Post Output", 0, 1, 0, 2, "Off" },
    { "lpfScale", "LPF Scale", 0, 2, 0, 3, "18.97kHz" },
    { "amplitudeLfo", "Amplitude LFO", 0, 10, 1, 0, "1.0" },
    { "lowShelfGain", "Low Shelf", -6, 6, 0, 0, "0.0" },
    { "highShelfGain", "High Shelf", -6, 6, 0, 0, "0.0" },
    { "lowShelfPreTrans", "Low Shelf Pre Trans", 0, 1, 0, 2, "Off" },
    { "highShelfPreTrans", "High Shelf Pre Trans", 0, 1, 0, 2, "Off" },
    { "gpuProcessing", "GPU", 0, 1, 0, 2, "Off" },
    { "modelMode", "Model Mode", 0, 6, 6, 7, "Hybrid-" },
} };

/** The choice labels, for the parameters that have them. */
struct ChoiceLabels
{
    const char* id;
    const char* labels; // separated by '|'
};

inline constexpr std::array<ChoiceLabels, 4> choiceLabels { {
    { "hystSubLPF", "Off|2P|4P" },
    { "oversample", "1x|2x|4x" },
    { "lpfScale", "18.97kHz|37.95kHz|75.90kHz" },
    { "modelMode", "Standard|Hybrid|Professional|Professional+|Extreme|Hybrid+|Hybrid-" },
} };
} // namespace tarvo::published
