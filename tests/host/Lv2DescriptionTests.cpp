// The built LV2 bundle's description, as lilv's lv2info and any host reading dsp.ttl see it.

#include "HostFixture.h"
#include "render/PublishedParameters.h"

#include <cmath>
#include <sstream>

using namespace tarvo::hosttest;
using namespace tarvo::published;

namespace
{
// One port as lv2info prints it. The type strings stay whole URIs, and has() compares only their
// endings, so callers can ask for "#AudioPort" without spelling out the namespace.
struct PortInfo
{
    std::vector<std::string> types;
    std::string symbol;
    bool has (const std::string& suffix) const
    {
        // The size test must come first: the sizes are unsigned, so a type shorter than the suffix
        // would make the subtraction wrap to a huge offset and compare() would throw.
        for (const auto& t : types)
            if (t.size() >= suffix.size() && t.compare (t.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    }
};

/** lv2info prints "Port N:" blocks with "Type:" lines (continued on indented lines) and "Symbol:". */
std::vector<PortInfo> parseLv2InfoPorts (const std::string& text)
{
    std::vector<PortInfo> ports;
    std::istringstream lines (text);
    std::string line;
    bool inTypes = false;

    // A blank line comes back as an empty string. The carriage return is cut at the end only.
    auto trim = [] (std::string s) {
        const auto a = s.find_first_not_of (" \t");
        const auto b = s.find_last_not_of (" \t\r");
        return a == std::string::npos ? std::string() : s.substr (a, b - a + 1);
    };

    while (std::getline (lines, line))
    {
        const auto t = trim (line);
        // rfind with position 0 tests the start of the line alone. A match also proves that t is
        // not empty, which back() needs.
        if (t.rfind ("Port ", 0) == 0 && t.back() == ':')
        {
            ports.emplace_back();
            inTypes = false;
        }
        else if (! ports.empty() && t.rfind ("Type:", 0) == 0)
        {
            // The first type shares the line with its heading, after the five characters of
            // "Type:". Further ones follow on lines of their own, so inTypes stays set for them.
            ports.back().types.push_back (trim (t.substr (5)));
            inTypes = true;
        }
        else if (! ports.empty() && inTypes && t.rfind ("http", 0) == 0)
        {
            ports.back().types.push_back (t);
        }
        else
        {
            // Any other line closes the type list, so a URI printed later in the same block is not
            // taken for a type.
            inTypes = false;
            if (! ports.empty() && t.rfind ("Symbol:", 0) == 0)
                ports.back().symbol = trim (t.substr (7));
        }
    }
    return ports;
}

struct TtlParameter
{
    std::string label;
    // NAN marks a value the file never gave. It compares false with everything, so EXPECT_NEAR
    // fails on it instead of passing on a plausible zero.
    double minimum = NAN, maximum = NAN, defaultValue = NAN;
    std::vector<std::pair<std::string, double>> scalePoints; // label, value, in file order
};

/** Reads the "plug:<id> a lv2:Parameter" subjects of a JUCE-written dsp.ttl, noting the
    order in which they appear. */
std::map<std::string, TtlParameter> parseTtlParameters (const std::string& ttl, std::vector<std::string>& order)
{
    std::map<std::string, TtlParameter> params;
    std::istringstream lines (ttl);
    std::string line, current;
    std::string pendingLabel;

    // The key must be in the line, as the callers check first: find() would otherwise return npos
    // and the offset would be meaningless. strtod skips the blank before the number and stops at
    // what follows it, so "lv2:default 0.5 ;" gives 0.5.
    auto valueAfter = [] (const std::string& l, const std::string& key) {
        return std::strtod (l.c_str() + l.find (key) + key.size(), nullptr);
    };
    // Takes everything between the first and the last quote. A line with fewer than two quotes
    // gives an empty string.
    auto quotedAfter = [] (const std::string& l) {
        const auto a = l.find ('"');
        const auto b = l.rfind ('"');
        return a == std::string::npos || b <= a ? std::string() : l.substr (a + 1, b - a - 1);
    };

    while (std::getline (lines, line))
    {
        // Only a line that starts in the first column changes the subject: "plug:abc" makes "abc"
        // current, anything else there clears it. Indented and empty lines leave it as it is.
        if (! line.empty() && line[0] != '\t' && line[0] != ' ')
        {
            current.clear();
            if (line.rfind ("plug:", 0) == 0)
                current = line.substr (5);
            continue;
        }
        if (current.empty())
            continue;

        if (line.find ("a lv2:Parameter") != std::string::npos)
        {
            // The bare lookup creates the entry, which marks the subject as a parameter for the
            // lines after it. A subject declared twice would be listed twice in order.
            params[current];
            order.push_back (current);
        }
        else if (params.count (current) == 0)
            continue;

        // Reached only for known parameters. The count() above keeps this lookup from adding
        // entries for other plug: subjects.
        auto& p = params[current];
        // Two tabs mark the label of a scale point. This test has to precede the general one, or
        // each scale point would overwrite the parameter's own name. The label waits here until
        // its rdf:value line completes the pair.
        if (line.find ("\t\trdfs:label") == 0)
            pendingLabel = quotedAfter (line);
        else if (line.find ("rdfs:label") != std::string::npos)
            p.label = quotedAfter (line);
        else if (line.find ("rdf:value") != std::string::npos)
            p.scalePoints.emplace_back (pendingLabel, valueAfter (line, "rdf:value"));
        else if (line.find ("lv2:minimum") != std::string::npos)
            p.minimum = valueAfter (line, "lv2:minimum");
        else if (line.find ("lv2:maximum") != std::string::npos)
            p.maximum = valueAfter (line, "lv2:maximum");
        else if (line.find ("lv2:default") != std::string::npos)
            p.defaultValue = valueAfter (line, "lv2:default");
    }
    return params;
}

std::vector<std::string> split (const std::string& s, char sep)
{
    // Empty parts in the middle are kept, but one after a trailing separator is not: "a||b" gives
    // three parts, "a|" gives one.
    std::vector<std::string> out;
    std::istringstream in (s);
    std::string part;
    while (std::getline (in, part, sep))
        out.push_back (part);
    return out;
}
} // namespace

TEST (Lv2Description, Lv2InfoShowsOneStereoInputAndOneStereoOutput)
{
    if (findExecutable ("lv2info").empty())
        GTEST_SKIP() << "lv2info (Debian package lilv-utils) is not installed";

    ScratchHome scratch;
    auto env = scratch.environment();
    // Points lilv at the folder of the built bundle, in place of its default search path.
    env["LV2_PATH"] = lv2Folder();
    const auto r = runProcess ({ "lv2info", TARVO_LV2_URI }, env, std::chrono::seconds (60));
    ASSERT_TRUE (r.ok()) << r.describe();
    // Checked apart from the exit status, since a complaint on stderr need not make the tool fail.
    EXPECT_EQ (r.err.find ("error"), std::string::npos) << "lilv reported a problem reading the bundle:\n" << r.err;
    EXPECT_NE (r.out.find ("Name:              Tarvo Vantrel"), std::string::npos) << r.out;

    std::vector<std::string> audioIn, audioOut;
    int controlInputs = 0;
    for (const auto& port : parseLv2InfoPorts (r.out))
    {
        // An audio port that is not an input counts as an output. Symbols are gathered in port
        // order, so the comparisons below check names, number and order together.
        if (port.has ("#AudioPort"))
            (port.has ("#InputPort") ? audioIn : audioOut).push_back (port.symbol);
        if (port.has ("#ControlPort") && port.has ("#InputPort"))
            ++controlInputs;
    }
    EXPECT_EQ (audioIn, (std::vector<std::string> { "audio_in_1", "audio_in_2" }));
    EXPECT_EQ (audioOut, (std::vector<std::string> { "audio_out_1", "audio_out_2" }));
    // Parameters travel as atom messages; the only control inputs are the wrapper's
    // free-wheeling and enabled ports.
    EXPECT_EQ (controlInputs, 2);
}

TEST (Lv2Description, DspTtlListsEveryParameterWithNameRangeDefaultAndPlainScalePoints)
{
    const auto ttl = readTextFile (lv2Bundle() + "/dsp.ttl");
    ASSERT_FALSE (ttl.empty());
    std::vector<std::string> order;
    const auto params = parseTtlParameters (ttl, order);

    // Hosts that keep the description's order show the parameters as the plug-in lists them.
    std::vector<std::string> expectedOrder;
    for (const auto& p : publishedParameters)
        expectedOrder.push_back (p.id);
    // Comparing whole lists also catches a missing, extra or repeated parameter, which the loop
    // below, going by the published ones, would not all notice.
    EXPECT_EQ (order, expectedOrder);

    std::map<std::string, std::string> labels;
    for (const auto& c : choiceLabels)
        labels[c.id] = c.labels;

    for (const auto& expected : publishedParameters)
    {
        SCOPED_TRACE (expected.id);
        const auto it = params.find (expected.id);
        // Must be an ASSERT, because the iterator is dereferenced next. The first missing
        // parameter therefore ends the test.
        ASSERT_NE (it, params.end());
        const auto& p = it->second;

        EXPECT_EQ (p.label, expected.name);
        EXPECT_NEAR (p.minimum, expected.minimum, 1.0e-6);
        EXPECT_NEAR (p.maximum, expected.maximum, 1.0e-6);
        EXPECT_NEAR (p.defaultValue, expected.defaultValue, 1.0e-6);

        if (expected.choices == 0)
        {
            EXPECT_TRUE (p.scalePoints.empty());
            continue;
        }

        // A host that offers the labels sends the scale point's value, which must be the
        // plain choice index the range speaks of: 0, 1, 2 ...
        ASSERT_EQ (p.scalePoints.size(), (size_t) expected.choices);
        // A parameter without an entry in choiceLabels is taken as a switch. Otherwise the labels
        // are cut at the bars: "A|B|C" expects "C" at value 2.
        const auto names = labels.count (expected.id) ? split (labels[expected.id], '|')
                                                       : std::vector<std::string> { "Off", "On" };
        for (size_t k = 0; k < p.scalePoints.size(); ++k)
        {
            // Exact comparison is fine here, as small whole numbers have an exact double form.
            EXPECT_EQ (p.scalePoints[k].second, (double) k);
            EXPECT_EQ (p.scalePoints[k].first, names[k]);
        }
    }
}
