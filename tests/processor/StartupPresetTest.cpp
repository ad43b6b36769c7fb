/*
 * Starts VantrelProcessor instances on a prepared preset folder and checks which files they write,
 * load or leave alone. The work under test happens in the constructor, so a test puts its files in
 * place first and then creates the processor. A missing default preset is written with the
 * parameters' defaults; an existing one is loaded but keeps its text, even when it can't be used.
 * The example preset is written when absent, independently of what the default preset holds. Later
 * instances in a test see the files left by earlier ones.
 */
#include "StateTestSupport.h"

#include "editor/SessionUi.h"

using namespace statetest;

namespace
{
struct StartupFixture : ::testing::Test
{
    // Declared before the two paths so that it is constructed before presetFolder() is first
    // called and destroyed after them.
    CleanPresetFolder clean;
    juce::File defaultFile = presetFolder().getChildFile ("User Default.zvpd");
    juce::File exampleFile = presetFolder().getChildFile ("Vocal").getChildFile ("Vocal Chain.zvpd");

    void writeDefault (const juce::String& text)
    {
        // The folder may not exist yet, as no processor has run at this point. A failed assertion
        // in this helper marks the test as failed but leaves only the helper, not the calling
        // test.
        presetFolder().createDirectory();
        ASSERT_TRUE (defaultFile.replaceWithText (text));
    }
};

// Settings stored as attributes of the root element beside the parameters. A newly written default
// preset has them all; the example preset has none, as it describes a sound and not an editor
// setup.
const char* const editorKeys[] = { "row2Expanded", "editorScale", "helpMode", "refLevel", "proPlusEnabled",
                                   "editWhileBypassed", "showValues", "bounceAutoOS", "bounceModel",
                                   "clipBiasMode", "proWarningShown" };
const char* const muteKeys[] = { "muteExpansion", "muteLfo", "muteHyst", "muteBloom",
                                 "muteClipCh", "muteClipSym", "muteDryWet" };
} // namespace

TEST_F (StartupFixture, CleanAccountGetsBothFiles)
{
    VantrelProcessor proc;
    ASSERT_TRUE (defaultFile.existsAsFile());
    ASSERT_TRUE (exampleFile.existsAsFile());

    const auto text = defaultFile.loadFileAsString();
    // The text is compared before parsing because the parsed tree would no longer show the
    // declaration or its "\r\n" ending.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    for (auto* key : editorKeys)
        EXPECT_TRUE (xml->hasAttribute (key)) << key;
    // A missing attribute reads as an empty string, so comparing with "0" also proves that the key
    // was written.
    for (auto* key : muteKeys)
        EXPECT_EQ (xml->getStringAttribute (key), "0") << key;

    // The default preset holds the defaults.
    VantrelProcessor probe;
    const auto defaults = defaultValues (probe);
    EXPECT_EQ (xml->getNumChildElements(), 54);
    // An id unknown to the processor makes at() throw, which fails the test instead of skipping
    // that entry.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_NEAR ((float) child->getDoubleAttribute ("value"),
                     defaults.at (child->getStringAttribute ("id").toStdString()), 1.0e-5f);
}

TEST_F (StartupFixture, VocalChainIsTheDefaultsPlusItsTwelveValues)
{
    // Whatever the default preset holds, the example starts from the parameters' defaults.
    writeDefault ("<Parameters muteHyst=\"1\"><PARAM id=\"modelMode\" value=\"0\"/><PARAM id=\"oversample\" value=\"2\"/>"
                  "<PARAM id=\"tubeDrive\" value=\"90\"/></Parameters>");
    VantrelProcessor proc;
    ASSERT_TRUE (exampleFile.existsAsFile());

    auto expected = defaultValues (proc);
    const std::pair<const char*, float> listed[] = {
        { "tubeBypass", 0 }, { "tubeDrive", 12 }, { "transTolerance", 20 }, { "hysteresis", 1.5f },
        { "analogClipTone", 2 }, { "analogClipCeil", 92 }, { "analogClipChar", 1 }, { "lowShelfGain", 1 },
        { "lowShelfBypass", 0 }, { "highShelfGain", 2 }, { "highShelfBypass", 0 }, { "dryWet", 100 } };
    // A mistyped id would be added to the map as a new entry and then fail the comparison with the
    // file below.
    for (const auto& [id, v] : listed)
        expected[id] = v;

    const auto xml = juce::parseXML (exampleFile);
    ASSERT_NE (xml, nullptr);
    std::map<std::string, float> inFile;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        inFile[child->getStringAttribute ("id").toStdString()] = (float) child->getDoubleAttribute ("value");
    // Equal sizes, together with finding each expected id in the file, mean that both hold exactly
    // the same parameters.
    ASSERT_EQ (inFile.size(), expected.size());
    for (const auto& [id, v] : expected)
    {
        ASSERT_EQ (inFile.count (id), 1u) << id;
        EXPECT_NEAR (inFile.at (id), v, 1.0e-5f) << id;
    }
    for (auto* key : editorKeys)
        EXPECT_FALSE (xml->hasAttribute (key)) << key;

    // Loading it switches model and oversampling back to their defaults.
    EXPECT_NEAR (plain (proc, "modelMode"), 0.0f, 1.0e-4f);
    // Before this call the model is 0, as the custom default preset set it. The example stores the
    // full set of parameters, so the model goes to 6 and oversampling from 2 to 1 instead of
    // keeping what was loaded earlier.
    proc.loadPresetFromPath (exampleFile);
    EXPECT_NEAR (plain (proc, "modelMode"), 6.0f, 1.0e-4f);
    EXPECT_NEAR (plain (proc, "oversample"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (plain (proc, "analogClipCeil"), 92.0f, 1.0e-4f);
}

TEST_F (StartupFixture, DefaultPresetIsLoadedByEveryInstanceAndNeverRewritten)
{
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                              "<Parameters helpMode=\"1\" refLevel=\"0\" muteHyst=\"1\">\r\n"
                              "  <PARAM id=\"tubeDrive\" value=\"77\"/>\r\n"
                              "  <PARAM id=\"bypassLinked\" value=\"1\"/>\r\n"
                              "  <PARAM id=\"clipLink\" value=\"1\"/>\r\n"
                              "</Parameters>\r\n";
    writeDefault (text);

    // The second round starts from whatever the first instance left on disk, including anything
    // written while it was destroyed.
    for (int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE (instance);
        VantrelProcessor proc;
        EXPECT_NEAR (plain (proc, "tubeDrive"), 77.0f, 1.0e-4f);
        EXPECT_NEAR (plain (proc, "clipBypass"), 1.0f, 1.0e-4f); // linking applied after the load
        EXPECT_NEAR (plain (proc, "hysteresis"), 2.5f, 1.0e-4f); // not in the file: default
        EXPECT_TRUE (proc.helpMode);
        EXPECT_EQ (proc.refLevel, 0);
        EXPECT_TRUE (proc.muteHyst);
        EXPECT_FALSE (proc.abSlotA.isValid());
        EXPECT_FALSE (proc.presetListChanged);
        // The scale is checked only while sessionUi() holds no saved settings, since that state
        // lives outside the preset folder this test controls.
        if (! brui::sessionUi().saved.load())
            EXPECT_EQ (proc.editorScale, 100);
    }
    EXPECT_EQ (defaultFile.loadFileAsString(), text);
}

TEST_F (StartupFixture, UnusableDefaultPresetIsNeitherLoadedNorReplaced)
{
    // One text is cut off, one has a foreign root element and one declares an entity. Each names
    // 77 for Tube Drive, so a value of 50 below shows that nothing of it was applied.
    const juce::String texts[] = {
        "<Parameters><PARAM id=\"tubeDrive\" value=\"77\"",
        "<Preset><PARAM id=\"tubeDrive\" value=\"77\"/></Preset>",
        "<!DOCTYPE Parameters [<!ENTITY x \"77\">]><Parameters><PARAM id=\"tubeDrive\" value=\"&x;\"/></Parameters>",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        writeDefault (text);
        VantrelProcessor proc;
        EXPECT_NEAR (plain (proc, "tubeDrive"), 50.0f, 1.0e-4f);
        EXPECT_EQ (defaultFile.loadFileAsString(), text);
    }

    // A folder in the file's place: the instance starts with its defaults.
    defaultFile.deleteFile();
    defaultFile.createDirectory();
    VantrelProcessor proc;
    expectValuesNear (allValues (proc), defaultValues (proc));
    EXPECT_TRUE (exampleFile.existsAsFile());
}

TEST_F (StartupFixture, ExampleIsRewrittenWhenDeletedAndKeptWhenEdited)
{
    { VantrelProcessor first; }
    // The new content isn't even XML, so its survival shows that the example is kept because the
    // file exists, whatever it holds.
    ASSERT_TRUE (exampleFile.replaceWithText ("edited by the user"));
    { VantrelProcessor second; }
    EXPECT_EQ (exampleFile.loadFileAsString(), "edited by the user");

    exampleFile.deleteFile();
    { VantrelProcessor third; }
    EXPECT_TRUE (exampleFile.loadFileAsString().contains ("analogClipCeil"));
}
