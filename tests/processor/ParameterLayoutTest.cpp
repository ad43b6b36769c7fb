/*
 * Pins the parameters a processor publishes and how their values turn into text and back. The
 * layout table is the reference for order, ranges, defaults and flags, and the first test walks it
 * in step with the processor's own list. The text tests go through normalised values from 0 to 1,
 * as a host does, and convert to plain units only to compare. The last tests follow typed text
 * that is no finite number into the audio output, and check that the cached value pointers match
 * the parameter tree.
 */
#include "processor/PluginProcessor.h"
#include "support/FiniteOutput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Selects which JUCE parameter class a row must have: float, bool or choice.
enum class Kind { f, b, c };

// Range and default are in plain units, not normalised: inputTrim runs from -24 to 24 with a
// default of 0, which the host sees as 0.5. Bool rows use 0 to 1.
struct ParamRow
{
    const char* id;
    Kind kind;
    const char* name;
    float start, end; // for choices: 0 .. number of choices - 1
    float def;
    const char* label;
    bool meta;
    // JUCE passes this hint on to Audio Unit hosts, which use it to order parameters added in
    // later versions. Changing it for an existing row can therefore move parameters there.
    int versionHint;
};

// The published layout, in order. Hosts save automation and sessions by these IDs and
// positions, so any change here breaks existing projects.
const ParamRow layout[] = {
    { "inputTrim", Kind::f, "Input Trim", -24, 24, 0, "dB", false, 1 },
    { "invertPolarity", Kind::b, "Polarity Invert", 0, 1, 0, "", false, 1 },
    { "tubeDrive", Kind::f, "Tube Drive", 0, 100, 50, "", false, 1 },
    { "transTolerance", Kind::f, "Transformer Tolerance", 0, 100, 50, "", false, 1 },
    { "analogExpansion", Kind::f, "Analog Expansion", 0, 100, 50, "", false, 1 },
    { "analogExpansionMS", Kind::b, "Expansion M/S", 0, 1, 1, "", false, 1 },
    { "hysteresis", Kind::f, "Hysteresis", 0, 10, 2.5f, "", false, 1 },
    { "lpfResonance", Kind::f, "LPF Resonance", 0, 100, 50, "%", false, 1 },
    { "hpfResonance", Kind::f, "HPF Resonance", 0, 100, 50, "%", false, 1 },
    { "dryWet", Kind::f, "Dry/Wet", 0, 100, 100, "", false, 1 },
    { "hysteresisBloom", Kind::f, "Hysteresis Bloom", 0, 10, 0, "", false, 1 },
    { "hystSubLPF", Kind::c, "Hyst Sub LPF", 0, 2, 2, "", false, 2 },
    { "deltaMonitor", Kind::b, "Delta Monitor", 0, 1, 0, "", false, 1 },
    { "outputTrim", Kind::f, "Output Trim", -24, 24, 0, "dB", false, 1 },
    { "unityMode", Kind::b, "Unity Gain", 0, 1, 0, "", false, 1 },
    { "lpfBypass", Kind::b, "LPF Bypass", 0, 1, 0, "", false, 1 },
    { "hpfBypass", Kind::b, "HPF Bypass", 0, 1, 0, "", false, 1 },
    { "hpfTight", Kind::b, "HPF Tight", 0, 1, 0, "", false, 1 },
    { "clipperPos", Kind::b, "Clipper Position", 0, 1, 0, "", false, 1 },
    { "transPattern", Kind::b, "Trans Pattern", 0, 1, 0, "", false, 1 },
    { "loudnessMatch", Kind::b, "Loudness Match", 0, 1, 0, "", false, 1 },
    { "compensateGain", Kind::b, "Compensate Gain", 0, 1, 0, "", false, 1 },
    { "analogClipCeil", Kind::f, "Analog Clip Ceiling", 0, 100, 100, "", false, 1 },
    { "tubeBypass", Kind::b, "Tube Bypass", 0, 1, 1, "", false, 1 },
    { "tubeLink", Kind::b, "Tube Link", 0, 1, 0, "", true, 1 },
    { "transBypass", Kind::b, "Transformer Bypass", 0, 1, 0, "", false, 1 },
    { "transLink", Kind::b, "Transformer Link", 0, 1, 0, "", true, 1 },
    { "expansionBypass", Kind::b, "Expansion Bypass", 0, 1, 0, "", false, 1 },
    { "expansionLink", Kind::b, "Expansion Link", 0, 1, 0, "", true, 1 },
    { "clipBypass", Kind::b, "Clipper Bypass", 0, 1, 0, "", false, 1 },
    { "clipLink", Kind::b, "Clipper Link", 0, 1, 0, "", true, 1 },
    { "hysteresisBypass", Kind::b, "Hysteresis Bypass", 0, 1, 0, "", false, 1 },
    { "hysteresisLink", Kind::b, "Hysteresis Link", 0, 1, 0, "", true, 1 },
    { "lowShelfBypass", Kind::b, "Low Shelf Bypass", 0, 1, 1, "", false, 1 },
    { "lowShelfLink", Kind::b, "Low Shelf Link", 0, 1, 0, "", true, 1 },
    { "highShelfBypass", Kind::b, "High Shelf Bypass", 0, 1, 1, "", false, 1 },
    { "highShelfLink", Kind::b, "High Shelf Link", 0, 1, 0, "", true, 1 },
    { "filterLink", Kind::b, "HPF Link", 0, 1, 0, "", true, 1 },
    { "lpfLink", Kind::b, "LPF Link", 0, 1, 0, "", true, 1 },
    { "bypass", Kind::b, "Main Bypass", 0, 1, 0, "", false, 1 },
    { "bypassLinked", Kind::b, "Bypass Linked", 0, 1, 0, "", true, 1 },
    { "analogClipChar", Kind::f, "Analog Clip Character", 0, 10, 5, "", false, 1 },
    { "oversample", Kind::c, "Oversampling", 0, 2, 1, "", false, 1 },
    { "analogClipTone", Kind::f, "Clip Drive", 0, 24, 0, "", false, 1 },
    { "clipSymmetry", Kind::f, "Clip Symmetry", 0, 100, 50, "", false, 1 },
    { "clipPostOutput", Kind::b, "Clip Post Output", 0, 1, 0, "", false, 1 },
    { "lpfScale", Kind::c, "LPF Scale", 0, 2, 0, "", false, 1 },
    { "amplitudeLfo", Kind::f, "Amplitude LFO", 0, 10, 1, "", false, 1 },
    { "lowShelfGain", Kind::f, "Low Shelf", -6, 6, 0, "dB", false, 1 },
    { "highShelfGain", Kind::f, "High Shelf", -6, 6, 0, "dB", false, 1 },
    { "lowShelfPreTrans", Kind::b, "Low Shelf Pre Trans", 0, 1, 0, "", false, 1 },
    { "highShelfPreTrans", Kind::b, "High Shelf Pre Trans", 0, 1, 0, "", false, 1 },
    { "gpuProcessing", Kind::b, "GPU", 0, 1, 0, "", false, 1 },
    { "modelMode", Kind::c, "Model Mode", 0, 6, 6, "", false, 1 },
};

// GoogleTest builds a new fixture for each test, so every test starts from a processor at its
// defaults and no typed value carries over.
struct ProcessorFixture : ::testing::Test
{
    VantrelProcessor proc;

    // Throws instead of returning null, so a mistyped or removed ID fails the test with its name
    // rather than crashing at the first use.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = proc.apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("missing parameter ") + id);
        return *p;
    }
};
} // namespace

TEST_F (ProcessorFixture, PublishesTheLayoutInOrderWithKindsRangesDefaultsLabelsAndFlags)
{
    const auto& params = proc.getParameters();
    // The loop indexes both lists by the same position, so a differing length has to stop the test
    // before it starts.
    ASSERT_EQ (params.size(), (int) std::size (layout));

    for (size_t i = 0; i < std::size (layout); ++i)
    {
        const auto& row = layout[i];
        SCOPED_TRACE (row.id);
        // The plain AudioProcessorParameter has no ID or range. The cast reaches them, and the
        // ASSERT after it protects the calls below.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // The 100 is a length limit, well above the longest name in the table, so nothing is cut
        // off.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_EQ (ranged->isMetaParameter(), row.meta);
        EXPECT_EQ (ranged->getVersionHint(), row.versionHint);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // The default is stored normalised and is converted back before comparing: hysteresis
        // holds 0.25, which is 2.5 on its range of 0 to 10.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.def);
        // The raw value is in plain units and is what the processing code reads. On a new instance
        // it must already equal the default, without any change having been sent.
        EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue (row.id)->load(), row.def);

        switch (row.kind)
        {
            // Only floats have their step and skew checked: steps of 0.1 on a linear scale. For
            // choices, the end value compared above already fixes the number of entries.
            case Kind::f:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.1f);
                EXPECT_FLOAT_EQ (range.skew, 1.0f);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            case Kind::b: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case Kind::c: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr); break;
        }
    }
}

TEST_F (ProcessorFixture, ChoiceListsAreTheDisplayedTexts)
{
    // The cast to a reference throws if the parameter is not a choice. The order of the texts
    // matters as much as their wording, because the index is the value: the default 6 of modelMode
    // means "Hybrid-", and the default 1 of oversample means "2x".
    auto choices = [this] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (param (id)).choices; };
    EXPECT_EQ (choices ("hystSubLPF"), juce::StringArray ({ "Off", "2P", "4P" }));
    EXPECT_EQ (choices ("oversample"), juce::StringArray ({ "1x", "2x", "4x" }));
    EXPECT_EQ (choices ("lpfScale"), juce::StringArray ({ "18.97kHz", "37.95kHz", "75.90kHz" }));
    EXPECT_EQ (choices ("modelMode"),
               juce::StringArray ({ "Standard", "Hybrid", "Professional", "Professional+", "Extreme", "Hybrid+", "Hybrid-" }));
}

TEST_F (ProcessorFixture, ValueToTextConversions)
{
    struct Case { const char* id; float value; const char* text; };
    // The ceiling shows value * 0.24 - 24 in dB, so 50 gives -12.0. Near the top the rounding
    // counts: 99.8 is -0.048 dB and must read "0.0" without a minus sign, while 99.7 is -0.072 dB
    // and reads "-0.1".
    const Case cases[] = {
        { "tubeDrive", 50.0f, "50.0 %" },      { "dryWet", 0.0f, "0.0 %" },
        { "clipSymmetry", 33.3f, "33.3 %" },   { "hysteresis", 2.5f, "2.5" },
        { "amplitudeLfo", 10.0f, "10.0" },     { "analogClipChar", 7.5f, "7.5" },
        { "analogClipTone", 12.0f, "12.0 dB" },
        { "analogClipCeil", 100.0f, "0.0 dBFS" }, { "analogClipCeil", 99.8f, "0.0 dBFS" },
        { "analogClipCeil", 99.7f, "-0.1 dBFS" }, { "analogClipCeil", 50.0f, "-12.0 dBFS" },
        { "analogClipCeil", 0.0f, "-24.0 dBFS" },
        // Framework defaults: one decimal, the unit reported separately as the label.
        { "inputTrim", -3.0f, "-3.0" },         { "lowShelfGain", 1.5f, "1.5" },
        { "lpfResonance", 50.0f, "50.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto& p = param (c.id);
        // getText takes a normalised value, so the plain one is converted first: -3 dB on
        // inputTrim goes in as 21 / 48 = 0.4375. The 1024 is only a length limit.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 1024), c.text);
    }
}

TEST_F (ProcessorFixture, TextToValueConversionsClampAndSnap)
{
    struct Case { const char* id; const char* text; float value; };
    // The ceiling reads dB: "-6" becomes (24 - 6) / 24 * 100 = 75, values outside -24 to 0 are
    // clamped, and "loud" counts as 0 dB, hence 100. For analogClipChar, "hot" matches in any case
    // and with spaces around it, but only as the whole word, so "Hotter" falls back to 0. "1.23"
    // lands on the 0.1 grid as 1.2.
    const Case cases[] = {
        { "analogClipCeil", "-6", 75.0f },   { "analogClipCeil", "-30 dBFS", 0.0f },
        { "analogClipCeil", "+3", 100.0f },  { "analogClipCeil", "0", 100.0f },
        { "analogClipCeil", "loud", 100.0f },
        { "analogClipChar", "  hot ", 10.0f }, { "analogClipChar", "HOT", 10.0f },
        { "analogClipChar", "cold", 0.0f },  { "analogClipChar", "7.5", 7.5f },
        { "analogClipChar", "Hotter", 0.0f },
        { "tubeDrive", "75 %", 75.0f },      { "hysteresis", "abc", 0.0f },
        { "dryWet", "150", 100.0f },         { "analogClipTone", "12 dB", 12.0f },
        { "inputTrim", "-30", -24.0f },      { "inputTrim", "1.23", 1.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " '" + c.text + "'");
        auto& p = param (c.id);
        const float normalised = p.getValueForText (c.text);
        // The value has been through a normalised float and back, so an exact comparison could
        // fail on rounding alone.
        EXPECT_NEAR (p.convertFrom0to1 (normalised), c.value, 1e-4f);
    }
}

TEST_F (ProcessorFixture, TextWithoutAFiniteNumberReadsAsTextWithoutANumber)
{
    // The framework's number reader takes these for NaN or infinity; a knob must never
    // hold either, whichever reader the parameter has.
    const char* const texts[] = { "nan", "NaN", "NAN", "-nan", "  nan", "nan %", "nanometre",
                                   "inf", "-inf", "Infinity", "1e999" };
    // Counts the parameters really tested, so that a cast that stops matching cannot let the loop
    // pass without checking anything.
    int floats = 0;
    for (auto* p : proc.getParameters())
    {
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
        if (f == nullptr)
            continue;
        ++floats;
        // AudioParameterFloat keeps its getValueForText override private. The call through the
        // base class is allowed and still reaches the parameter's own reader.
        const juce::AudioProcessorParameter& reader = *f;
        // The baseline is taken per parameter because the fallback differs: text without a number
        // gives the ceiling its top value, 100, but gives hysteresis 0.
        const float noNumber = reader.getValueForText ("");
        for (const auto* text : texts)
        {
            SCOPED_TRACE (f->paramID + " '" + text + "'");
            const float normalised = reader.getValueForText (text);
            // Needed besides the comparison below: if the baseline itself were infinite, an equal
            // infinity would pass there.
            ASSERT_TRUE (std::isfinite (normalised));
            EXPECT_EQ (normalised, noNumber);
        }
    }
    // Matches the number of Kind::f rows in the layout table, so adding or removing a float
    // parameter means changing both.
    EXPECT_EQ (floats, 17);

    // A number beyond float's range is still a number: the range clamps it.
    EXPECT_EQ (param ("dryWet").getValueForText ("1e300"), 1.0f);
    // These results are normalised: 0 stands for -24 dB here, and the 1 above for 100 on dryWet.
    EXPECT_EQ (param ("inputTrim").getValueForText ("-1e300"), 0.0f);
}

TEST_F (ProcessorFixture, TypedNanLeavesTheOutputFinite)
{
    // Takes the path of a typed entry: the parameter's own reader turns the text into a normalised
    // value, which is then set with the host notified.
    auto type = [this] (const char* id, const char* text)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.getValueForText (text));
    };
    // The tube stage is bypassed by default, so without this its drive would never reach the
    // audio. The transformer stage is in by default and needs no such step.
    type ("tubeBypass", "0");
    type ("tubeDrive", "nan");
    type ("transTolerance", "NaN %");
    // A host wrapper stores rate and block size in the base class before it prepares.
    // prepareToPlay does not do that by itself, so the test does both. The typed values are
    // already in place by then, so the prepare sees them too.
    proc.setRateAndBufferSizeDetails (48000.0, 128);
    proc.prepareToPlay (48000.0, 128);
    tarvo::test::playSineExpectingFiniteOutput (proc, 3, 128);
    // The knobs set back, as a user would: the stages must not have kept a NaN.
    type ("tubeDrive", "40");
    type ("transTolerance", "40");
    // There is no new prepare between the two runs, so whatever the stages stored during the first
    // one is still in effect here.
    tarvo::test::playSineExpectingFiniteOutput (proc, 3, 128, 3);
}

TEST_F (ProcessorFixture, PointerCacheCoversEveryReadParameter)
{
    for (size_t i = 0; i < tarvo::cachedParamIds.size(); ++i)
    {
        SCOPED_TRACE (tarvo::cachedParamIds[i]);
        EXPECT_EQ (proc.paramPointerCache[i], proc.apvts.getRawParameterValue (tarvo::cachedParamIds[i]));
        // An ID unknown to the tree gives null on both sides of the comparison above, which would
        // then pass. This check catches a misspelled or removed ID.
        EXPECT_NE (proc.paramPointerCache[i], nullptr);
    }
}
