#include "processor/UpdateCheck.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#ifndef TARVO_MAKER_HOST
 #define TARVO_MAKER_HOST "brenmoor.example"
#endif

namespace tarvo::update
{
namespace
{
std::atomic<bool> firedThisProcess { false };
std::atomic<bool> failThreadStart { false };
std::atomic<int> deadlineOverrideMs { 0 };

struct ParsedAddress
{
    juce::String scheme, host;
    bool valid = false;
};

/** A deliberately narrow reading of "scheme://host[:port][/path]": no user part, no
    backslashes or blanks, so that what we check is the host the request really goes to. */
ParsedAddress parseAddress (const juce::String& text)
{
    ParsedAddress result;
    const auto schemeEnd = text.indexOf ("://");
    if (schemeEnd <= 0)
        return result;

    if (text.containsAnyOf ("@\\ \t\r\n"))
        return result;

    result.scheme = text.substring (0, schemeEnd).toLowerCase();
    auto rest = text.substring (schemeEnd + 3);
    const auto pathStart = rest.indexOfChar ('/');
    auto authority = pathStart < 0 ? rest : rest.substring (0, pathStart);

    const auto colon = authority.indexOfChar (':');
    if (colon >= 0)
    {
        const auto port = authority.substring (colon + 1);
        if (port.isEmpty() || ! port.containsOnly ("0123456789") || port.length() > 5)
            return result;
        authority = authority.substring (0, colon);
    }

    if (authority.isEmpty() || ! authority.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
        return result;

    result.host = authority.toLowerCase();
    result.valid = true;
    return result;
}

bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost")
        return true;

    juce::StringArray parts;
    parts.addTokens (host, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

juce::String makerHost() { return juce::String (TARVO_MAKER_HOST).toLowerCase(); }
} // namespace

bool isNewerVersion (const juce::String& latest)
{
    return latest.isNotEmpty() && latest.compareNatural (kProductVersion, false) > 0;
}

juce::File stateFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brenmoor")
        .getChildFile ("Tarvo")
        .getChildFile ("update_check.json");
}

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

bool isCheckDue (const juce::File& state, juce::int64 nowMillis)
{
    if (! state.existsAsFile())
        return true;

    const auto parsed = juce::JSON::parse (state.loadFileAsString());
    const auto lastCheck = parsed.getProperty ("lastCheck", juce::var()).toString();
    if (lastCheck.isEmpty())
        return true;

    // An unparseable time reads as 1970, so the check runs.
    const juce::int64 last = juce::Time::fromISO8601 (lastCheck).toMilliseconds();
    const juce::int64 elapsed = nowMillis - last;
    // A time in the future (a clock set back, a copied or edited file) is no recent check:
    // waiting for it would put the check off for as long as it lies ahead.
    return elapsed >= kThrottleMs || elapsed < 0;
}

void writeLastCheck (const juce::File& state)
{
    (void) state.getParentDirectory().createDirectory();

    auto* object = new juce::DynamicObject();
    const juce::var holder (object);
    object->setProperty ("lastCheck", juce::Time::getCurrentTime().toISO8601 (true));

    (void) state.replaceWithText (juce::JSON::toString (holder), false, false, "\r\n");
}

bool isAllowedUpdateAddress (const juce::String& address)
{
    const auto parsed = parseAddress (address);
    if (! parsed.valid)
        return false;

    if (parsed.scheme == "https" && parsed.host == makerHost())
        return true;

    return (parsed.scheme == "http" || parsed.scheme == "https") && isLoopbackHost (parsed.host);
}

bool isMakerLink (const juce::String& link)
{
    const auto parsed = parseAddress (link);
    return parsed.valid && parsed.scheme == "https" && parsed.host == makerHost();
}

juce::String requestAddress()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("TARVO_UPDATE_URL", {});
    const auto address = overridden.isNotEmpty()
                             ? overridden
                             : "https://" + juce::String (TARVO_MAKER_HOST) + "/api/vantrel/version.json";

    return isAllowedUpdateAddress (address) ? address : juce::String();
}

Answer parseAnswer (const std::string& body)
{
    const auto json = nlohmann::json::parse (body, nullptr, true, false);

    auto member = [&json] (const char* key) -> juce::String
    {
        // get<std::string>() on a non-string member throws type_error.
        if (! json.is_object())
            throw std::invalid_argument ("update answer is not an object");
        const auto it = json.find (key);
        if (it == json.end())
            return {};
        return juce::String::fromUTF8 (it->get<std::string>().c_str());
    };

    Answer answer;
    answer.latest = member ("latest");
    answer.url = member ("url");
    return answer;
}

bool isPublishableVersion (const juce::String& latest)
{
    if (latest.isEmpty() || latest.length() > kMaxVersionLength)
        return false;
    if (! latest.containsOnly ("0123456789."))
        return false;
    // No empty group: no leading, trailing or doubled dot.
    return ! latest.startsWithChar ('.') && ! latest.endsWithChar ('.') && ! latest.contains ("..");
}

std::optional<Answer> publishableAnswer (const Answer& answer)
{
    if (! isPublishableVersion (answer.latest) || ! isNewerVersion (answer.latest))
        return std::nullopt;

    // RFC 3986's unreserved and reserved characters and the percent sign; anything else
    // (quotes, angle brackets, control characters, non-ASCII) has no place in a link.
    static const juce::String urlSafe ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                       "-._~:/?#[]@!$&'()*+,;=%");
    Answer result { answer.latest, {} };
    if (answer.url.length() <= kMaxLinkLength && answer.url.containsOnly (urlSafe) && isMakerLink (answer.url))
        result.url = answer.url;
    return result;
}

bool claimOncePerProcess()
{
    bool expected = false;
    return firedThisProcess.compare_exchange_strong (expected, true, std::memory_order_acq_rel);
}

//==============================================================================
Request::Request (juce::String addressIn)
    : address (std::move (addressIn)), startMs (juce::Time::getMillisecondCounter())
{
}

Request::~Request() = default;

bool Request::connect()
{
    juce::WebInputStream* s = nullptr;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (cancelled || address.isEmpty())
            return false;

        stream = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
        stream->withConnectionTimeout (kConnectTimeoutMs);
        s = stream.get();
    }

    // Blocks outside the lock, so cancel() can reach the stream meanwhile.
    // A refused or timed-out connection still "connects" in the framework's curl
    // backend; its error flag tells.
    const bool ok = s->connect (nullptr) && ! s->isError();
    return ok && ! wasCancelled();
}

std::optional<std::string> Request::readAnswer()
{
    juce::WebInputStream* s = nullptr;
    {
        const std::lock_guard<std::mutex> guard (lock);
        s = stream.get();
    }
    if (s == nullptr)
        return std::nullopt;

    std::string body;
    char buffer[256];
    const auto deadline = static_cast<juce::uint32> (answerDeadlineMs());

    for (;;)
    {
        if (wasCancelled() || juce::Time::getMillisecondCounter() - startMs > deadline)
            return std::nullopt;

        // Small pieces: one read returns only when its piece is full or the answer ends,
        // and curl gives up on its own once fewer than 100 bytes a second arrive.
        const int got = s->read (buffer, static_cast<int> (sizeof (buffer)));
        if (got <= 0)
            break;

        body.append (buffer, static_cast<size_t> (got));
        if (body.size() > static_cast<size_t> (kMaxAnswerBytes))
            return std::nullopt;
    }

    if (wasCancelled() || s->isError())
        return std::nullopt;

    return body;
}

void Request::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

bool Request::wasCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

//==============================================================================
void resetOncePerProcessForTesting() { firedThisProcess.store (false); }
void setThreadStartFailureForTesting (bool shouldFail) { failThreadStart.store (shouldFail); }
bool threadStartFailsForTesting() { return failThreadStart.load(); }
void setAnswerDeadlineForTesting (int milliseconds) { deadlineOverrideMs.store (juce::jmax (0, milliseconds)); }

int answerDeadlineMs()
{
    const int v = deadlineOverrideMs.load();
    return v > 0 ? v : kAnswerDeadlineMs;
}

} // namespace tarvo::update
