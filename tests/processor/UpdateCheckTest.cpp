/*
 * Checks the steps of an update check one by one, without creating a processor. An address is
 * chosen from the environment, the state file decides whether a check is due, the answer's body is
 * parsed, and the parsed version and link are filtered before anything is published. The address
 * tests share the process environment, so a test that changes the variable has to put the closed
 * address back. The state file tests work in scratch folders of their own.
 */
#include "processor/UpdateCheck.h"
#include "UpdateTestServer.h"
#include "support/ScratchFolder.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

// The test program never lets an update check leave the machine: before any test runs,
// every check goes to a closed loopback port (see updatetest::kClosedAddress). Tests that
// want an answer point it at their own server for their duration. NO_PROXY keeps curl
// from handing loopback requests to a proxy configured in the environment.
namespace
{
// The lambda runs during static initialisation, before main starts the tests, so no fixture has to
// set the variables. The constant gives it a place to run, and the first test reads it.
const bool addressPinned = []
{
    setenv ("TARVO_UPDATE_URL", updatetest::kClosedAddress, 1);
    // Both spellings are set because curl reads either one.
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

// The rows are relative to a program version of 1.7.0 and need revising when that version moves
// on. "1.10.0" counts as newer because parts compare as numbers, where a text comparison would put
// it before "1.7.0". Missing parts count as zero, so "1.7" equals "1.7.0", and "1.07.0" equals it
// too.
TEST (UpdateCheck, VersionsAgainstOurOwn)
{
    struct Case
    {
        const char* latest;
        bool newer;
    };

    // Suffixes and a leading letter count as newer here, even in "v1.0". Keeping such texts from
    // the user is the job of publishableAnswer, tested below.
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

// The two halves of an answer fail differently: an unacceptable version yields no result at all,
// while an unacceptable link only empties the URL and the version is still published.
TEST (UpdateCheck, OnlyAPlainVersionAndALinkToTheMakerArePublished)
{
    const juce::String host (TARVO_MAKER_HOST);
    const auto link = "https://" + host + "/products/Tarvo_Vantrel/download?v=1.10.0&os=linux#top";
    // Two characters plus 4003 nines make the 4005 of the table row. Each part is a valid number
    // in form, so the length is what has to stop it.
    const juce::String longVersion = "1." + juce::String::repeatedString ("9", 4003);

    struct Case
    {
        const char* what;
        juce::String latest, url;
        bool published;
        juce::String publishedUrl;
    };
    // The length limit is pinned from both sides: "2." plus 30 zeros is 32 characters and passes,
    // one more zero fails. The link rows keep version 1.10.0, so the link alone decides their
    // outcome.
    const Case cases[] = {
        { "plain answer", "1.10.0", link, true, link },
        { "no link", "1.10.0", "", true, "" },
        { "a file link", "1.10.0", "file:///etc/passwd", true, "" },
        { "another host", "1.10.0", "https://elsewhere.test/download", true, "" },
        { "plain http", "1.10.0", "http://" + host + "/download", true, "" },
        { "a quote in the link", "1.10.0", "https://" + host + "/a\"onclick", true, "" },
        { "an angle bracket", "1.10.0", "https://" + host + "/<script>", true, "" },
        { "a non-ASCII letter", "1.10.0", "https://" + host + juce::String (juce::CharPointer_UTF8 ("/d\xc3\xa9")), true, "" },
        { "a control character", "1.10.0", "https://" + host + "/a\x01", true, "" },
        { "an overlong link", "1.10.0", "https://" + host + "/" + juce::String::repeatedString ("a", 2100), true, "" },
        { "4005 characters", longVersion, link, false, "" },
        { "32 characters", "2." + juce::String::repeatedString ("0", 30), link, true, link },
        { "33 characters", "2." + juce::String::repeatedString ("0", 31), link, false, "" },
        { "letters", "v2.0", link, false, "" },
        { "a suffix", "1.8.0-beta", link, false, "" },
        { "a doubled dot", "1..8", link, false, "" },
        { "a trailing dot", "1.8.", link, false, "" },
        { "markup", "<b>2</b>", link, false, "" },
        { "not newer", "1.7.0", link, false, "" },
        { "empty", "", link, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = publishableAnswer ({ c.latest, c.url });
        // A mismatch ends the whole test here, so the rows after it do not run. The trace above
        // names the row that failed.
        ASSERT_EQ (result.has_value(), c.published);
        if (result.has_value())
        {
            EXPECT_EQ (result->latest, c.latest);
            EXPECT_EQ (result->url, c.publishedUrl);
        }
    }
}

// The two rules differ on loopback: plain http to this machine may serve as the update address,
// but is never accepted as a link to show. The maker's host over https passes both.
TEST (UpdateCheck, AddressesAndLinksThatMayBeUsed)
{
    struct Case
    {
        const char* text;
        bool asUpdateAddress;
        bool asLink;
    };

    const juce::String host (TARVO_MAKER_HOST);
    // The table keeps raw pointers into these strings, so they must be named locals that outlive
    // it. Building them inside the rows would leave the pointers dangling.
    const auto maker = "https://" + host + "/api/vantrel/version.json";
    const auto makerHttp = "http://" + host + "/download";
    // Here the maker's name is only the user part before the "@", and the real host is
    // elsewhere.test. The next string puts the name at the front of a longer host. A check that
    // merely compares the start of the text would accept both.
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
    // An expectation rather than an assertion, so a failure still reaches the line below that
    // restores the closed address for later tests.
    EXPECT_TRUE (requestAddress().isEmpty());
    setenv ("TARVO_UPDATE_URL", updatetest::kClosedAddress, 1);
}

TEST (UpdateCheck, ThrottleReadsTheStateFile)
{
    const tarvo::test::ScratchFolder scratch ("tarvo-update");
    const auto state = juce::File (scratch.path()).getChildFile ("update_check.json");
    // One fixed time is used for both the stamps and the checks, which makes the boundary rows
    // exact to the millisecond however long the loop takes.
    const juce::int64 now = nowMs();

    // Positive values lie in the past and negative ones in the future, so stamp (-3600000) is an
    // hour ahead.
    auto stamp = [now] (juce::int64 ago) { return juce::Time (now - ago).toISO8601 (true); };
    auto withLastCheck = [] (const juce::String& text) { return "{\r\n  \"lastCheck\": \"" + text + "\"\r\n}"; };

    struct Case
    {
        const char* what;
        juce::String content;   // empty: no file
        bool due;
    };

    // A day is 24 * 3600 * 1000 = 86400000 ms, and the check falls due at exactly that age. A
    // stamp in the future is due as well, so a clock that once ran ahead cannot silence the check
    // for years. Whatever cannot be read as a time also counts as due.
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
        { "an hour ahead", withLastCheck (stamp (-3600000)), true },
        { "three years ahead", withLastCheck (stamp (-3 * 365 * 86400000LL)), true },
    };

    for (const auto& c : cases)
    {
        // Each row starts without a file, so the "no file" row and the rows after it never see
        // earlier content.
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
}

// Neither of the two parent folders exists beforehand, so the write has to create them.
TEST (UpdateCheck, LastCheckIsWrittenWithItsFoldersAsThreeCrlfLines)
{
    const tarvo::test::ScratchFolder scratch ("tarvo-update");
    const auto state = juce::File (scratch.path()).getChildFile ("Brenmoor").getChildFile ("Tarvo").getChildFile ("update_check.json");

    const auto before = nowMs();
    writeLastCheck (state);
    ASSERT_TRUE (state.existsAsFile());

    juce::MemoryBlock bytes;
    state.loadFileAsData (bytes);
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    // Guards the indexing and substr calls below, which need at least three characters.
    ASSERT_GE (text.size(), 3u);
    EXPECT_NE (static_cast<unsigned char> (text[0]), 0xEF) << "no byte-order mark";
    EXPECT_EQ (text.substr (0, 3), "{\r\n");
    EXPECT_EQ (text.back(), '}');
    // The search starts after the first line break. The next "\n" must sit right after a "\r", and
    // if there is no further break at all the two sides differ as well, because npos + 1 wraps to
    // 0.
    EXPECT_EQ (text.find ("\n", 3), text.find ("\r\n", 3) + 1);
    EXPECT_EQ (text.substr (3, 16), "  \"lastCheck\": \"");

    const auto lastCheck = juce::JSON::parse (state.loadFileAsString()).getProperty ("lastCheck", {}).toString();
    const auto written = juce::Time::fromISO8601 (lastCheck).toMilliseconds();
    // Leaves one millisecond of slack for the trip through text.
    EXPECT_GE (written, before - 1);
    // Ties writer and reader together: a stamp just written must hold off the next check.
    EXPECT_FALSE (isCheckDue (state, nowMs()));
}

// A missing key gives an empty string, but a key that is present with another type throws, so a
// null url is refused where an absent one is accepted. Comments and a top-level array are refused
// too.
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
