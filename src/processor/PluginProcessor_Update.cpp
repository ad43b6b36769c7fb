#include "processor/PluginProcessor.h"

#include "processor/UpdateCheck.h"

#include <system_error>

namespace
{
/** Runs on the update thread. It touches no processor member: the pointer only travels
    on to the message-thread callback, which checks the alive token first. */
void runUpdateCheck (VantrelProcessor* processor,
                     std::shared_ptr<std::atomic<bool>> alive,
                     juce::File state,
                     std::shared_ptr<tarvo::update::Request> request)
{
    using namespace tarvo::update;

    try
    {
        const bool connected = request->connect();

        // Every attempt, answered or not, starts a new day.
        writeLastCheck (state);

        if (! connected || ! alive->load (std::memory_order_acquire))
            return;

        const auto body = request->readAnswer();
        if (! body.has_value() || body->empty() || ! alive->load (std::memory_order_acquire))
            return;

        // The answer comes from the network: only a plain version and a link to the
        // maker's own site are ever shown or opened.
        const auto answer = publishableAnswer (parseAnswer (*body));
        if (! answer.has_value())
            return;

        if (! alive->load (std::memory_order_acquire))
            return;

        juce::MessageManager::callAsync ([processor, alive, latest = answer->latest, url = answer->url]
        {
            if (! alive->load (std::memory_order_acquire))
                return;

            processor->latestVersion = latest;
            processor->updateUrl = url;
            processor->updateAvailable.store (true);
        });
    }
    catch (...)
    {
        // A malformed answer (or anything else) ends the check quietly; the attempt counts.
        try
        {
            writeLastCheck (state);
        }
        catch (...)
        {
        }
    }
}
} // namespace

void VantrelProcessor::postUpdateCheck()
{
    juce::MessageManager::callAsync ([this, alive = aliveFlag]
    {
        if (! alive->load (std::memory_order_acquire))
            return;

        checkForUpdateAsync();
    });
}

void VantrelProcessor::checkForUpdateAsync()
{
    using namespace tarvo::update;

    if (! claimOncePerProcess())
        return;

    const auto state = stateFile();
    if (! isCheckDue (state, nowMs()))
        return;

    const auto address = requestAddress();
    if (address.isEmpty())
        return;

    // This runs inside a message-thread callback: nothing may escape to the host's loop.
    // A thread that cannot be started simply leaves the check off for this process.
    try
    {
        auto request = std::make_shared<Request> (address);

        if (threadStartFailsForTesting())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));

        updateThreads.reserve (updateThreads.size() + 1);
        updateThreads.emplace_back (runUpdateCheck, this, aliveFlag, state, request);
        updateRequest = std::move (request);
    }
    catch (...)
    {
    }
}

void VantrelProcessor::stopUpdateChecks()
{
    // The alive token is already false: a result that still arrives is dropped. Cancelling
    // ends a blocking connect or read at once, so the joins below wait only briefly.
    if (updateRequest != nullptr)
        updateRequest->cancel();

    for (auto& t : updateThreads)
        if (t.joinable())
            t.join();

    updateRequest.reset();
}
