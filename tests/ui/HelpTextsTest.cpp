/*
 * Checks the table of bilingual help texts: its exact key set, the shape of each text, some fixed
 * wordings, and that one shared table serves concurrent callers. A text is an English paragraph, a
 * blank line and a Japanese paragraph, and the small helpers split it there. The keys fall into
 * two groups, parameter IDs and roles of other controls. LayoutHolder builds the plug-in's real
 * parameter layout so that this split is tested against the layout itself.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/HelpTexts.h"

#include <set>
#include <thread>

namespace
{
// Holds 52 distinct keys. A key added to or removed from the table needs the same change here, in
// the expected size and, for a control that is no parameter, in roleKeys.
const char* const allKeys[] = {
    "inputTrim",      "outputTrim",      "rmsMeter",      "peakMeter",         "tubeDrive",       "transTolerance",
    "lowShelfGain",   "highShelfGain",   "analogClipTone", "hpfResonance",     "lpfResonance",    "lowShelfPreTrans",
    "highShelfPreTrans", "hpfTight",     "transPattern",  "clipperPos",        "analogExpansionMS", "lpfScale",
    "analogExpansion", "amplitudeLfo",   "hysteresis",    "hysteresisBloom",   "analogClipChar",  "clipSymmetry",
    "clipCharOverlay", "eqResponse",     "masterBypass",  "bypassLinked",      "invertPolarity",  "undo",
    "redo",           "factoryPreset",   "presetAB",      "presetCopy",        "presetSave",      "presetLoad",
    "gpuProcessing",  "modelMode",       "oversample",    "hystSubLPF",        "settings",        "helpToggle",
    "home",           "compensateGain",  "loudnessMatch", "unityMode",         "clipPostOutput",  "deltaMonitor",
    "cpu",            "footerCeiling",   "footerGR",      "footerDryWet",
};

// The 19 keys that must not be parameter IDs; the other 52 - 19 = 33 must be.
const char* const roleKeys[] = { "rmsMeter",      "peakMeter",     "clipCharOverlay", "eqResponse", "masterBypass",
                                 "undo",          "redo",          "factoryPreset",   "presetAB",   "presetCopy",
                                 "presetSave",    "presetLoad",    "settings",        "helpToggle", "home",
                                 "cpu",           "footerCeiling", "footerGR",        "footerDryWet" };

// The look-and-feel's test decides which typeface a text is drawn in.
bool containsJapanese (const juce::String& s) { return CustomLookAndFeel::containsJapanese (s); }

// Without a blank line this returns the whole text and japanese() returns an empty string, so a
// text lacking its second paragraph fails the emptiness check.
juce::String english (const juce::String& text) { return text.upToFirstOccurrenceOf ("\n\n", false, false); }
juce::String japanese (const juce::String& text) { return text.fromFirstOccurrenceOf ("\n\n", false, false); }
// The explicit UTF-8 pointer is needed because juce::String treats a plain char pointer as ASCII.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Just enough of a processor to hold the plug-in's parameter layout.
struct LayoutHolder : juce::AudioProcessor
{
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // The value tree registers the layout's parameters with the processor it is given, which is
    // why a processor object is needed at all. No undo manager is passed.
    juce::AudioProcessorValueTreeState tree { *this, nullptr, "Parameters", VantrelProcessor::createParameterLayout() };
};
} // namespace

TEST (HelpTexts, ExactlyTheFiftyTwoKeys)
{
    const auto& table = HelpTexts::get();
    // The size and the per-key counts work together: 52 entries that include these 52 distinct
    // keys leave no room for an extra one.
    EXPECT_EQ (table.size(), 52u);
    for (const char* key : allKeys)
        EXPECT_EQ (table.count (key), 1u) << key;
    EXPECT_EQ (table.count ("noSuchControl"), 0u);
    EXPECT_EQ (table.count ("bypass"), 0u); // the main bypass is documented by its role
}

TEST (HelpTexts, EveryTextIsAnEnglishAndAJapaneseParagraph)
{
    for (const auto& [key, text] : HelpTexts::get())
    {
        SCOPED_TRACE (key);
        // One blank line between the two paragraphs and no other line break.
        EXPECT_EQ (text.indexOf ("\n\n"), text.lastIndexOf ("\n\n"));
        // Counts newlines by the length lost when they are removed. The index comparison above
        // would also hold for a text without a break, since both searches then give -1, so the
        // exact count of two is needed as well.
        EXPECT_EQ (text.length() - text.removeCharacters ("\n").length(), 2);
        const auto en = english (text), jp = japanese (text);
        EXPECT_TRUE (en.trim().isNotEmpty());
        EXPECT_TRUE (jp.trim().isNotEmpty());
        EXPECT_EQ (en, en.trim());
        EXPECT_EQ (jp, jp.trim());
        EXPECT_FALSE (containsJapanese (en));
        EXPECT_TRUE (containsJapanese (jp));

        // One to five sentences each.
        const int jpSentences = jp.length() - jp.removeCharacters (utf8 ("。")).length();
        EXPECT_GE (jpSentences, 1);
        EXPECT_LE (jpSentences, 5);
        EXPECT_TRUE (en.endsWithChar ('.'));
        // Each ". " shrinks by one character, so the difference is the number of inner sentence
        // ends and the last sentence adds one. "A. B. C." goes from 8 to 6 characters: 2 + 1 = 3.
        // An abbreviation followed by a space counts as a sentence end too.
        EXPECT_LE (en.length() - en.replace (". ", ".").length() + 1, 5);
    }
}

TEST (HelpTexts, GivenParagraphsStandAsGiven)
{
    // The literal is split after \xc2\xb1 because a hex escape takes in the hex digits that follow
    // it, here the 2 and 4 of "24".
    const std::pair<const char*, const char*> given[] = {
        { "inputTrim", "Adjusts the input level within \xc2\xb1" "24 dB. Nominal input: +4 dBu = -18 dBFS. Knob color changes with "
                       "signal level. The reference level can be configured in the settings menu." },
        { "analogClipChar", "Morphs the clipper character from soft saturation to hard clipping." },
        { "clipSymmetry", "Adjusts the positive/negative asymmetry of the clipper. Increasing this enhances even-order harmonics (H2, H4)." },
        { "hystSubLPF", "Applies a low-pass filter to the hysteresis processed signal. Off: no filtering. 2-Pole (blue): gentle "
                        "roll-off. 4-Pole (red): steep roll-off." },
        { "modelMode", "Switches the processing model. Standard: lowest CPU (waveshaper). Hybrid: medium CPU (neural network block "
                       "processing). Professional: high CPU (real-time inference)." },
        { "footerCeiling", "Shows the clipper ceiling level (-24 to 0 dB). Click and drag to adjust." },
        { "presetLoad", "Loads settings from a preset file (.zvpd)." },
        { "home", "Opens the Brenmoor product page in your default web browser." },
    };
    const auto& table = HelpTexts::get();
    for (const auto& [key, paragraph] : given)
    {
        SCOPED_TRACE (key);
        const auto text = table.at (key);
        // Compared byte for byte in UTF-8, so a change of punctuation or spacing in these
        // paragraphs fails the test.
        EXPECT_EQ (english (text).toStdString(), std::string (paragraph));
    }
    EXPECT_EQ (table.at ("peakMeter").toStdString(),
               std::string ("Sample-accurate peak meter.\n\n\xe3\x82\xb5\xe3\x83\xb3\xe3\x83\x97\xe3\x83\xab\xe7\xb2\xbe\xe5\xba\xa6"
                            "\xe3\x81\xae\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xaf\xe3\x83\xa1\xe3\x83\xbc\xe3\x82\xbf\xe3\x83\xbc"
                            "\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"));
}

TEST (HelpTexts, ParameterKeysAreParametersOfTheLayout)
{
    LayoutHolder holder;
    const std::set<std::string> roles (std::begin (roleKeys), std::end (roleKeys));
    int parameterKeys = 0;
    for (const char* key : allKeys)
    {
        const bool isParameter = holder.tree.getParameter (key) != nullptr;
        // Checks both directions: a key outside roleKeys must exist in the layout, and a key in
        // roleKeys must not. A parameter that is renamed without its help key therefore shows up
        // here.
        EXPECT_EQ (isParameter, roles.count (key) == 0) << key;
        parameterKeys += isParameter ? 1 : 0;
    }
    EXPECT_EQ (parameterKeys, 33);
}

TEST (HelpTexts, SettingsTextNamesTheNineMenuItemsInOrder)
{
    const char* const items[] = { "About", "Window Size", "Reference Level", "Secret Mode", "Edit While Bypassed",
                                  "Value Edit", "Clipper Bias Mode", "Bounce Quality", "Manual" };
    const auto text = HelpTexts::get().at ("settings");
    // The menu item names must appear in their English form in the Japanese paragraph too.
    for (const auto& paragraph : { english (text), japanese (text) })
    {
        int from = 0;
        for (const char* item : items)
        {
            const int at = paragraph.indexOf (from, item);
            EXPECT_GE (at, from) << item << " in " << paragraph;
            // The next search starts where this item was found, which enforces the order. A
            // missing item gives -1, and jmax then keeps the old start, so the later items are
            // still searched from a valid index.
            from = juce::jmax (from, at);
        }
    }
}

TEST (HelpTexts, TableIsBuiltOnceAndSharedByEveryCaller)
{
    const HelpTexts::Table* seen[4] {};
    {
        // Each thread writes its own slot, so the array needs no lock, and the joins finish before
        // the slots are read. The index is captured by value because the loop goes on changing it
        // while the threads run.
        std::thread threads[4];
        for (int i = 0; i < 4; ++i)
            threads[i] = std::thread ([&seen, i] { seen[i] = &HelpTexts::get(); });
        for (auto& t : threads)
            t.join();
    }
    for (const auto* p : seen)
        EXPECT_EQ (p, &HelpTexts::get());

    // A fresh table holds the same texts.
    const auto fresh = HelpTexts::create();
    // Compares contents, whereas the pointer checks above compare identity: create() builds a
    // separate table that must hold equal texts.
    EXPECT_EQ (fresh, HelpTexts::get());
    EXPECT_EQ (HelpTexts::get().find ("unknownKey"), HelpTexts::get().end());
}
