#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The web pages the window opens in the user's browser, and the one way they are opened:
    the system's opener ("xdg-open") started directly with the address as its own argument,
    never through a shell, and only for an https address on the maker's host. */
namespace weblinks
{
/** https://<maker host>/products */
juce::String cataloguePage();
/** https://<maker host>/products/Tarvo_Vantrel/manual.html */
juce::String manualPage();

/** Longest address handed to the opener. */
inline constexpr int maxLinkLength = 2048;

/** True for an https address on the maker's host (any letter case, no user part, an optional
    port), at most maxLinkLength long, made only of letters, digits and -._~:/?#=&%+,; with
    every "%" starting a two-digit hexadecimal escape. Quotes, blanks, "$", parentheses,
    backticks, backslashes and the like never reach the opener, even though it gets no shell. */
bool isOpenableLink (const juce::String& link);

/** What the update row opens: the answer's link when isOpenableLink allows it, otherwise
    (also when the answer had no link) the catalogue page, where the new version is listed. */
juce::String updateLinkOrCatalogue (const juce::String& answerLink);

/** Longest version text the update row shows. */
inline constexpr int maxVersionLength = 32;

/** The update row's label: "Update Available: v" and the version, cut to maxVersionLength
    characters, with anything that is not a printable character left out. */
juce::String updateRowLabel (const juce::String& latestVersion);

/** The argument list that starts the opener for an address: { "xdg-open", link }. */
juce::StringArray openerCommand (const juce::String& link);

/** Opens the address when isOpenableLink allows it; returns whether the opener was started.
    The result of the browser itself is not known and not waited for. Message thread. */
bool open (const juce::String& link);

/** Starts a program from an argument list; true when it started. */
using Launcher = std::function<bool (const juce::StringArray& command)>;

/** Test seam: replaces the program launcher (an empty function restores the real one). */
void setLauncherForTesting (Launcher launcher);

/** Test seam: waits for every opener started by the real launcher to end (at most the given
    time) and returns how many are still running. */
int waitForOpenersForTesting (int timeoutMs);
} // namespace weblinks
