/*
 * Checks two text passes over LV2 Turtle data, both of which take a string and return the
 * rewritten string: one turns the values of choice scale points into whole indices, the other adds
 * a ui:noUserResize feature line below the UI subject. The input is held in string constants, so
 * no plug-in build or file access takes part. Expected text is mostly built by editing a copy of
 * the input at known spots and comparing the whole result, which also catches stray changes
 * elsewhere. Both passes must also leave their own output unchanged when run again.
 */
#include "tools/lv2fix/NoUserResizeFix.h"
#include "tools/lv2fix/ScalePointFix.h"

#include <gtest/gtest.h>

using tarvo::lv2fix::fixChoiceScalePoints;

namespace
{
// Shaped like JUCE 7.0.5's dsp.ttl: a choice with normalised scale points, a toggle, a plain
// float, then the plug-in subject whose ports carry lv2:maximum and rdf:value-free blocks.
const char* const generated =
    "plug:hystSubLPF\n"
    "\ta lv2:Parameter ;\n"
    "\trdfs:label \"Hyst Sub LPF\" ;\n"
    "\tlv2:default 2 ;\n"
    "\tlv2:minimum 0 ;\n"
    "\tlv2:maximum 2\t ;\n"
    "\tlv2:portProperty lv2:enumeration ;\n"
    "\tlv2:scalePoint [\n"
    "\t\trdfs:label \"Off\" ;\n"
    "\t\trdf:value 0 ;\n"
    "\t], [\n"
    "\t\trdfs:label \"2P\" ;\n"
    "\t\trdf:value 0.5 ;\n"
    "\t], [\n"
    "\t\trdfs:label \"4P\" ;\n"
    "\t\trdf:value 1 ;\n"
    "\t] .\n"
    "\n"
    "plug:deltaMonitor\n"
    "\ta lv2:Parameter ;\n"
    "\tlv2:minimum 0 ;\n"
    "\tlv2:maximum 1\t ;\n"
    "\tlv2:scalePoint [\n"
    "\t\trdfs:label \"Off\" ;\n"
    "\t\trdf:value 0 ;\n"
    "\t], [\n"
    "\t\trdfs:label \"On\" ;\n"
    "\t\trdf:value 1 ;\n"
    "\t] .\n"
    "\n"
    "plug:oversample\n"
    "\ta lv2:Parameter ;\n"
    "\tlv2:minimum 0 ;\n"
    "\tlv2:maximum 2\t ;\n"
    "\tlv2:scalePoint [\n"
    "\t\trdfs:label \"1x\" ;\n"
    "\t\trdf:value 0 ;\n"
    "\t], [\n"
    "\t\trdfs:label \"2x\" ;\n"
    "\t\trdf:value 0.5 ;\n"
    "\t], [\n"
    "\t\trdfs:label \"4x\" ;\n"
    "\t\trdf:value 1 ;\n"
    "\t] .\n"
    "\n"
    "plug:tubeDrive\n"
    "\ta lv2:Parameter ;\n"
    "\tlv2:minimum 0 ;\n"
    "\tlv2:maximum 100 .\n"
    "\n"
    "<https://brenmoor.example/plugins/tarvo-vantrel>\n"
    "\ta lv2:Plugin ;\n"
    "\tlv2:port [\n"
    "\t\tlv2:maximum 1.0 ;\n"
    "\t] .\n";

// Collects the scale point values in text order, as raw strings: "0.5" and "1" are compared by
// spelling, so "1.0" would not pass for "1".
std::vector<std::string> valuesOf (const std::string& ttl)
{
    std::vector<std::string> values;
    // The 10 is the length of "rdf:value " with its trailing space. For "rdf:value 0.5 ;" the " ;"
    // sits at pos + 13, which leaves a length of 3 and yields "0.5". Searching again from pos + 1
    // steps past the current match, so the loop ends.
    for (size_t pos = ttl.find ("rdf:value "); pos != std::string::npos; pos = ttl.find ("rdf:value ", pos + 1))
        values.push_back (ttl.substr (pos + 10, ttl.find (" ;", pos) - pos - 10));
    return values;
}
} // namespace

TEST (Lv2ScalePointFix, RenumbersChoicesToPlainIndicesAndLeavesTogglesAlone)
{
    const auto fixed = fixChoiceScalePoints (generated);

    // hystSubLPF 0 1 2, deltaMonitor untouched 0 1, oversample counted afresh 0 1 2.
    EXPECT_EQ (valuesOf (fixed), (std::vector<std::string> { "0", "1", "2", "0", "1", "0", "1", "2" }));

    // Only the value lines change: labels, indentation and everything else stay byte for byte.
    std::string expected = generated;
    // The label is part of each search text because the value alone is ambiguous: "rdf:value 1"
    // stands under "4P", "On" and "4x", and find returns the first hit. With the label included,
    // the toggle's "On" entry is never touched.
    for (const auto& [from, to] : { std::pair { "\"2P\" ;\n\t\trdf:value 0.5", "\"2P\" ;\n\t\trdf:value 1" },
                                    std::pair { "\"4P\" ;\n\t\trdf:value 1", "\"4P\" ;\n\t\trdf:value 2" },
                                    std::pair { "\"2x\" ;\n\t\trdf:value 0.5", "\"2x\" ;\n\t\trdf:value 1" },
                                    std::pair { "\"4x\" ;\n\t\trdf:value 1", "\"4x\" ;\n\t\trdf:value 2" } })
    {
        // ASSERT rather than EXPECT: it leaves the test if the fixture no longer contains the
        // text, since replace at npos would throw. The length comes from a std::string because
        // from is a plain char pointer.
        const auto at = expected.find (from);
        ASSERT_NE (at, std::string::npos) << from;
        expected.replace (at, std::string (from).size(), to);
    }
    EXPECT_EQ (fixed, expected);
}

TEST (Lv2ScalePointFix, IsAFixedPointAndKeepsTheFinalNewlineAsFound)
{
    // The second run sees 0, 1, 2 under a maximum of 2. Scaling by that maximum again would give
    // 0, 2, 4, so this pins down that already whole indices stay put.
    const auto once = fixChoiceScalePoints (generated);
    EXPECT_EQ (fixChoiceScalePoints (once), once);

    // The fixture ends in a newline, so pop_back removes exactly that character and leaves the
    // closing " ." as the last text.
    std::string withoutNewline = generated;
    withoutNewline.pop_back();
    const auto fixedWithout = fixChoiceScalePoints (withoutNewline);
    EXPECT_NE (fixedWithout.back(), '\n');
    EXPECT_EQ (fixedWithout + "\n", once);

    EXPECT_EQ (fixChoiceScalePoints (""), "");
}

// plug:b states no maximum of its own, so the 100 of plug:a is the only range in the text. Input
// and expected output are the same string.
TEST (Lv2ScalePointFix, AParameterWithoutScalePointsDoesNotLeakItsRangeIntoTheNext)
{
    // A float with maximum 100 followed by a toggle: the toggle's values must stay 0 and 1.
    const std::string ttl = "plug:a\n\tlv2:maximum 100 ;\n\tlv2:default 1 .\n"
                            "plug:b\n\tlv2:scalePoint [\n\t\trdf:value 0 ;\n\t], [\n\t\trdf:value 1 ;\n\t] .\n";
    EXPECT_EQ (fixChoiceScalePoints (ttl), ttl);
}

namespace
{
using tarvo::lv2fix::declareNoUserResize;

// The UI subject as JUCE 7.0.5 writes it into manifest.ttl and ui.ttl (abridged).
const char* const manifestTtl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                "\n"
                                "<https://brenmoor.example/plugins/tarvo-vantrel>\n"
                                "\ta lv2:Plugin ;\n"
                                "\trdfs:seeAlso <dsp.ttl> .\n"
                                "\n"
                                "<https://brenmoor.example/plugins/tarvo-vantrel:UI>\n"
                                "\ta ui:X11UI ;\n"
                                "\trdfs:seeAlso <ui.ttl> .\n"
                                "\n"
                                "<https://brenmoor.example/plugins/tarvo-vantrel:preset1>\n"
                                "\ta pset:Preset .\n";

// Here ui:noUserResize already occurs under lv2:extensionData, and an lv2:optionalFeature list
// exists without it. The new line is expected in addition to that list, as Turtle lets a subject
// repeat a predicate.
const char* const uiTtl = "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
                          "\n"
                          "<https://brenmoor.example/plugins/tarvo-vantrel:UI>\n"
                          "\tlv2:extensionData\n"
                          "\t\tui:noUserResize ,\n"
                          "\t\tui:resize ;\n"
                          "\n"
                          "\tlv2:optionalFeature\n"
                          "\t\tui:resize ,\n"
                          "\t\topts:options .\n";
} // namespace

// Table test: each row gives an input and the full expected text, and unchanged rows repeat the
// input. The added line ends in " ;" because it goes in front of the subject's existing
// statements.
TEST (Lv2NoUserResizeFix, DeclaresTheFeatureOnceOnTheUiSubjectOnly)
{
    const std::string statement = "\tlv2:optionalFeature ui:noUserResize ;\n";
    // The lambdas run at once while the table is built. Their search text includes ">\n", so it
    // finds the UI name only at a line end, and the insertion point is the start of the next line.
    // insert returns a reference to the local t, but the deduced return type is std::string, so
    // the row gets its own copy.
    const struct
    {
        const char* name;
        std::string in;
        std::string expected;
    } cases[] = {
        { "manifest: right below the UI subject, nowhere else",
          manifestTtl,
          [] {
              std::string t = manifestTtl;
              const std::string subject = "tarvo-vantrel:UI>\n";
              return t.insert (t.find (subject) + subject.size(), "\tlv2:optionalFeature ui:noUserResize ;\n");
          }() },
        { "ui.ttl: the extension data's mention does not count as the declaration",
          uiTtl,
          [] {
              std::string t = uiTtl;
              const std::string subject = "tarvo-vantrel:UI>\n";
              return t.insert (t.find (subject) + subject.size(), "\tlv2:optionalFeature ui:noUserResize ;\n");
          }() },
        { "dsp.ttl names the UI only as an object: unchanged",
          "<https://brenmoor.example/plugins/tarvo-vantrel>\n\tui:ui <https://brenmoor.example/plugins/tarvo-vantrel:UI> ;\n\ta lv2:Plugin .\n",
          "<https://brenmoor.example/plugins/tarvo-vantrel>\n\tui:ui <https://brenmoor.example/plugins/tarvo-vantrel:UI> ;\n\ta lv2:Plugin .\n" },
        { "a UI subject on the last line without its statements: unchanged", "<x:UI>", "<x:UI>" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        // Adds the row's name to failure messages, since all rows share the same two checks.
        SCOPED_TRACE (c.name);
        const auto once = declareNoUserResize (c.in);
        EXPECT_EQ (once, c.expected);
        EXPECT_EQ (declareNoUserResize (once), once); // a fixed point: rebuilds add nothing
    }
    // First and last position agree only if the statement does not occur twice; that it occurs at
    // all is covered by the manifest row.
    EXPECT_EQ (declareNoUserResize (manifestTtl).find (statement), declareNoUserResize (manifestTtl).rfind (statement));
}
