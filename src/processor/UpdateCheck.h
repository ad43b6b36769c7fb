#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

/** The daily "is there a newer version" check: the pieces that do not need a processor.
    VantrelProcessor (PluginProcessor_Update.cpp) strings them together. */
namespace tarvo::update
{

inline constexpr const char* kProductVersion = "1.7.0";
inline constexpr const char* kBuildNumber = "438";

inline constexpr juce::int64 kThrottleMs = 86400000;   // one check a day
inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kMaxAnswerBytes = 65536;          // the real answer is a few dozen bytes
inline constexpr int kAnswerDeadlineMs = 10000;        // whole request, connect included

/** The answer names a newer version than ours (natural order, letters without case). */
bool isNewerVersion (const juce::String& latest);

/** <user application data>/Brenmoor/Tarvo/update_check.json */
juce::File stateFile();

/** Milliseconds since 1970 of the wall clock, as the throttle counts them. */
juce::int64 nowMs();

/** A check is due unless the state file holds a "lastCheck" less than a day before nowMs;
    one later than nowMs is due too. Anything unreadable counts as "never checked". */
bool isCheckDue (const juce::File& state, juce::int64 nowMillis);

/** Records the current time as the last attempt, creating the folders; failure is ignored. */
void writeLastCheck (const juce::File& state);

/** Only an https address on the maker's host, or a loopback address (tests' local server). */
bool isAllowedUpdateAddress (const juce::String& address);

/** Only https links to the maker's host may be handed to the system's opener. */
bool isMakerLink (const juce::String& link);

/** The address asked: TARVO_UPDATE_URL when set, else the maker's version document.
    Empty (no check) when the override names any other place. */
juce::String requestAddress();

struct Answer
{
    juce::String latest, url;
};

/** Reads "latest" and "url" from the server's JSON object; missing members are empty.
    Throws on malformed text, a non-object answer or a non-string member. */
Answer parseAnswer (const std::string& body);

inline constexpr int kMaxVersionLength = 32;
inline constexpr int kMaxLinkLength = 2048;

/** A version the settings menu may show: digits in groups separated by single dots,
    at most kMaxVersionLength characters ("1.10.0"; not "v2", "1.8-beta" or "1..2"). */
bool isPublishableVersion (const juce::String& latest);

/** What of an answer may be published: nothing unless "latest" is a publishable version
    newer than ours; the link only when it is an https link to the maker's host made of
    URL-safe characters and at most kMaxLinkLength long, otherwise an empty link. */
std::optional<Answer> publishableAnswer (const Answer& answer);

/** Takes the process's one chance to check; true only for the first caller. */
bool claimOncePerProcess();

//==============================================================================
/** One GET that another thread may cancel at any time. The answer is read in small
    pieces against a size cap and an overall deadline, so a server that trickles bytes
    forever cannot keep the thread (or the processor's destructor waiting on it) alive. */
class Request
{
public:
    explicit Request (juce::String address);
    ~Request();

    /** Blocks until connected, refused, timed out or cancelled. */
    bool connect();

    /** The whole answer, or nothing when it exceeds the cap, misses the deadline, fails
        or was cancelled. Call only after connect() returned true. */
    std::optional<std::string> readAnswer();

    /** From any thread: ends a blocking connect or read soon and prevents further ones. */
    void cancel();

    bool wasCancelled() const;

private:
    const juce::String address;
    const juce::uint32 startMs;
    std::unique_ptr<juce::WebInputStream> stream;
    mutable std::mutex lock;
    bool cancelled = false;
};

//==============================================================================
// Test seams (process-wide).
void resetOncePerProcessForTesting();
/** When set, starting the update thread fails as std::thread does when it cannot start one. */
void setThreadStartFailureForTesting (bool shouldFail);
bool threadStartFailsForTesting();
/** Overrides the answer deadline; 0 restores the default. */
void setAnswerDeadlineForTesting (int milliseconds);
int answerDeadlineMs();

} // namespace tarvo::update
