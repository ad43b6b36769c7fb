#include "processor/UpdateCheck.h"
#include "UpdateTestServer.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

// The test program never lets an update check leave the machine: before any test runs,
// every check goes to a closed loopback port (see updatetest::kClosedAddress). Tests that
// want an answer point it at their own server for their duration. NO_PROXY keeps curl
// from handing loopback requests to a proxy configured in the environment.
namespace
{
const bool addressPinned = []
{
    setenv ("TARVO_UPDATE_URL", updatetest::kClosedAddress, 1);
    for (const char* name : { "NO_PROXY", "no_proxy" })
    {
        std::string value = "127.0.0.1,localhost";
        if (const char* old = std::getenv (name); old != nullptr && *old != '\0')
            value += std::string (",") + old;
        setenv (name, value.c_str(), 1);
    }
    return true;
}();
} // namespace

using namespace tarvo::update;

TEST (UpdateCheck, TestProgramPinsTheAddressToLoopback)
{
    ASSERT_TRUE (addressPinned);
    EXPECT_EQ (requestAddress(), juce::String (updatetest::kClosedAddress));
}

TEST (UpdateCheck, VersionsAgainstOurOwn)
{
    struct Case
    {
        const char* latest;
        bool newer;
    };

    const Case cases[] = {
        { "1.7.1", true },      { "1.8", true },       { "2.0", true },
        { "1.10.0", true },     { "1.7.0.1", true },   { "1.7.0-beta", true },
        { "1.7.0b", true },     { "V1.0", true },      { "v1.0", true },
        { "1.7.0", false },     { "1.7", false },      { "1.6.9", false },
        { "0.9", false },       { "1.07.0", false },   { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.latest), c.newer) << "latest=\"" << c.latest << "\"";
}

TEST (UpdateCheck, AddressesAndLinksThatMayBeUsed)
{
    struct Case
    {
        const char* text;
        bool asUpdateAddress;
        bool asLink;
    };

    const juce::String host (TARVO_MAKER_HOST);
    const auto maker = "https://" + host + "/api/vantrel/version.json";
    const auto makerHttp = "http://" + host + "/download";
    const auto makerWithUser = "https://" + host + "@elsewhere.test/x";
    const auto makerSuffix = "https://" + host + ".elsewhere.test/x";

    const Case cases[] = {
        { maker.toRawUTF8(), true, true },
        { makerHttp.toRawUTF8(), false, false },
        { makerWithUser.toRawUTF8(), false, false },
        { makerSuffix.toRawUTF8(), false, false },
        { "http://127.0.0.1:8080/api/vantrel/version.json", true, false },
        { "http://localhost:80/x", true, false },
        { "http://127.0.0.1:80@elsewhere.test/x", false, false },
        { "http://10.0.0.1/x", false, false },
        { "http://128.0.0.1/x", false, false },
        { "https://elsewhere.test/x", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
        { "https://127.0.0.1 /x", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isAllowedUpdateAddress (c.text), c.asUpdateAddress) << c.text;
        EXPECT_EQ (isMakerLink (c.text), c.asLink) << c.text;
    }
}

TEST (UpdateCheck, AnOverrideNamingAnotherPlaceTurnsTheCheckOff)
{
    setenv ("TARVO_UPDATE_URL", "https://elsewhere.test/api/vantrel/version.json", 1);
    EXPECT_TRUE (requestAddress().isEmpty());
    setenv ("TARVO_UPDATE_URL", updatetest::kClosedAddress, 1);
}

TEST (UpdateCheck, ThrottleReadsTheStateFile)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvo-update", "");
    const auto state = root.getChildFile ("update_check.json");
    const juce::int64 now = nowMs();

    auto stamp = [now] (juce::int64 ago) { return juce::Time (now - ago).toISO8601 (true); };
    auto withLastCheck = [] (const juce::String& text) { return "{\r\n  \"lastCheck\": \"" + text + "\"\r\n}"; };

    struct Case
    {
        const char* what;
        juce::String content;   // empty: no file
        bool due;
    };

    const Case cases[] = {
        { "no file", {}, true },
        { "not JSON", "lastCheck", true },
        { "an array", "[1, 2]", true },
        { "no lastCheck", "{ \"other\": 1 }", true },
        { "empty lastCheck", withLastCheck (""), true },
        { "not a time", withLastCheck ("yesterday"), true },
        { "a day less 1 ms ago", withLastCheck (stamp (86399999)), false },
        { "exactly a day ago", withLastCheck (stamp (86400000)), true },
        { "three days ago", withLastCheck (stamp (3 * 86400000LL)), true },
        { "just now", withLastCheck (stamp (0)), false },
        { "in the future", withLastCheck (stamp (-3600000)), false },
    };

    for (const auto& c : cases)
    {
        state.deleteFile();
        if (c.content.isNotEmpty())
        {
            ASSERT_TRUE (state.getParentDirectory().createDirectory() && state.replaceWithText (c.content));
        }
        EXPECT_EQ (isCheckDue (state, now), c.due) << c.what;
    }

    state.deleteFile();
    ASSERT_TRUE (state.createDirectory());
    EXPECT_TRUE (isCheckDue (state, now)) << "a folder in the file's place";
    root.deleteRecursively();
}

TEST (UpdateCheck, LastCheckIsWrittenWithItsFoldersAsThreeCrlfLines)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvo-update", "");
    const auto state = root.getChildFile ("Brenmoor").getChildFile ("Tarvo").getChildFile ("update_check.json");

    const auto before = nowMs();
    writeLastCheck (state);
    ASSERT_TRUE (state.existsAsFile());

    juce::MemoryBlock bytes;
    state.loadFileAsData (bytes);
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    ASSERT_GE (text.size(), 3u);
    EXPECT_NE (static_cast<unsigned char> (text[0]), 0xEF) << "no byte-order mark";
    EXPECT_EQ (text.substr (0, 3), "{\r\n");
    EXPECT_EQ (text.back(), '}');
    EXPECT_EQ (text.find ("\n", 3), text.find ("\r\n", 3) + 1);
    EXPECT_EQ (text.substr (3, 16), "  \"lastCheck\": \"");

    const auto lastCheck = juce::JSON::parse (state.loadFileAsString()).getProperty ("lastCheck", {}).toString();
    const auto written = juce::Time::fromISO8601 (lastCheck).toMilliseconds();
    EXPECT_GE (written, before - 1);
    EXPECT_FALSE (isCheckDue (state, nowMs()));
    root.deleteRecursively();
}

TEST (UpdateCheck, AnswersAreReadStrictly)
{
    struct Case
    {
        const char* body;
        bool throws;
        const char* latest;
        const char* url;
    };

    const Case cases[] = {
        { R"({"latest":"1.8.0","url":"https://x/y"})", false, "1.8.0", "https://x/y" },
        { R"({"latest":"1.10.0"})", false, "1.10.0", "" },
        { R"({"url":"https://x/y","other":[1,2]})", false, "", "https://x/y" },
        { "not json", true, "", "" },
        { R"(["1.8.0"])", true, "", "" },
        { R"({"latest":1.8})", true, "", "" },
        { R"({"latest":"1.8.0","url":null})", true, "", "" },
        { "{\"latest\":\"1.8.0\" /* note */}", true, "", "" },
        { "", true, "", "" },
    };

    for (const auto& c : cases)
    {
        if (c.throws)
        {
            EXPECT_ANY_THROW (parseAnswer (c.body)) << c.body;
            continue;
        }

        const auto answer = parseAnswer (c.body);
        EXPECT_EQ (answer.latest, juce::String (c.latest)) << c.body;
        EXPECT_EQ (answer.url, juce::String (c.url)) << c.body;
    }
}
