/*
 * Builds the maker's page addresses, cleans the version text for the update row, and checks an
 * address before the system opener gets it. A link passes through isOpenableLink in open, is
 * turned into an argument list, and goes to the test launcher if one is set, otherwise to
 * OpenerList. That list owns the child processes and drops ended ones on the next start or wait.
 */
#include "editor/WebLinks.h"

#include "processor/UpdateCheck.h"

#include <juce_events/juce_events.h>

#ifndef TARVO_MAKER_HOST
 #define TARVO_MAKER_HOST "brenmoor.example"
#endif

namespace weblinks
{
namespace
{
const char* const linkCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#=&%+,;";

bool percentEscapesWellFormed (const juce::String& link)
{
    // "%41" passes, while "a%2" fails at i = 1 because 1 + 2 reaches the length 3.
    for (int i = 0; i < link.length(); ++i)
    {
        if (link[i] != '%')
            continue;
        if (i + 2 >= link.length())
            return false;
        if (juce::CharacterFunctions::getHexDigitValue (link[i + 1]) < 0
            || juce::CharacterFunctions::getHexDigitValue (link[i + 2]) < 0)
            return false;
        // Steps over both digits, so the loop's own increment lands just after the escape.
        i += 2;
    }
    return true;
}

/** Openers started by the real launcher. Each is kept until it has ended, so that its exit
    is collected (no zombie processes); the list goes with the framework at shutdown. */
class OpenerList : public juce::DeletedAtShutdown
{
public:
    // Clears the singleton pointer, so nothing reaches the deleted list through it.
    ~OpenerList() override { clearSingletonInstance(); }

    bool start (const juce::StringArray& command)
    {
        // No timer collects ended openers, so each start does it first and the list does not grow
        // with finished ones.
        collectEnded();
        auto child = std::make_unique<juce::ChildProcess>();
        // Flags of 0 ask for no output pipes, which nothing here would read. On failure the
        // unique_ptr deletes the child.
        if (! child->start (command, 0))
            return false;
        running.add (child.release());
        return true;
    }

    int waitForAll (int timeoutMs)
    {
        // One deadline is shared by the whole list: with 1000 ms and a first child that takes 300,
        // the second gets at most 700. A negative timeout counts as 0.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
        for (auto* child : running)
            child->waitForProcessToFinish ((int) juce::jmax ((juce::int64) 0, (juce::int64) deadline
                                                                                  - (juce::int64) juce::Time::getMillisecondCounter()));
        collectEnded();
        return running.size();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OpenerList)

private:
    void collectEnded()
    {
        // Runs backwards because remove shifts the later entries down, and those have been visited
        // already.
        for (int i = running.size(); --i >= 0;)
            if (! running.getUnchecked (i)->isRunning()) // collects the exit status
                running.remove (i);
    }

    juce::OwnedArray<juce::ChildProcess> running;
};

JUCE_IMPLEMENT_SINGLETON (OpenerList)

Launcher& testLauncher()
{
    static Launcher launcher;
    return launcher;
}
} // namespace

juce::String cataloguePage()
{
    return "https://" + juce::String (TARVO_MAKER_HOST) + "/products";
}

juce::String manualPage()
{
    return "https://" + juce::String (TARVO_MAKER_HOST) + "/products/Tarvo_Vantrel/manual.html";
}

bool isOpenableLink (const juce::String& link)
{
    return link.isNotEmpty() && link.length() <= maxLinkLength && link.containsOnly (linkCharacters)
           && percentEscapesWellFormed (link) && tarvo::update::isMakerLink (link);
}

juce::String updateLinkOrCatalogue (const juce::String& answerLink)
{
    return isOpenableLink (answerLink) ? answerLink : cataloguePage();
}

juce::String updateRowLabel (const juce::String& latestVersion)
{
    juce::String shown;
    // The limit counts the characters kept, not those read, so dropped ones use up none of the 32.
    for (auto p = latestVersion.getCharPointer(); ! p.isEmpty() && shown.length() < maxVersionLength;)
    {
        const auto c = p.getAndAdvance();
        // Drops control characters and the Unicode line and paragraph separators, so the label
        // stays on one line: "1.2", a newline and "3" give "v1.23".
        if (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0) && c != 0x2028 && c != 0x2029)
            shown += juce::String::charToString (c);
    }
    return "Update Available: v" + shown;
}

juce::StringArray openerCommand (const juce::String& link)
{
    return { "xdg-open", link };
}

bool open (const juce::String& link)
{
    if (! isOpenableLink (link))
        return false;

    const auto command = openerCommand (link);
    // An empty std::function tests false, which selects the real launcher. The link check comes
    // earlier, so a test launcher also sees only openable links.
    if (auto& launcher = testLauncher())
        return launcher (command);
    return OpenerList::getInstance()->start (command);
}

void setLauncherForTesting (Launcher launcher)
{
    testLauncher() = std::move (launcher);
}

int waitForOpenersForTesting (int timeoutMs)
{
    return OpenerList::getInstance()->waitForAll (timeoutMs);
}
} // namespace weblinks
