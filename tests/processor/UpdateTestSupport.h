#pragma once

#include "processor/PluginProcessor.h"
#include "processor/UpdateCheck.h"
#include "UpdateTestServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updatetest
{
/** Pumps the message loop until the condition holds; the limit only keeps a broken build
    from hanging, no timing is asserted. */
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = 30000)
{
    for (int waited = 0; waited < limitMs; waited += 10)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return condition();
}

/** Runs every message posted so far. */
inline void drainMessages()
{
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });
    pumpUntil ([&done] { return done; });
}

/** Joins the processor's update thread (if its trigger started one) and then delivers
    whatever it posted. */
inline void finishCheck (VantrelProcessor& p)
{
    drainMessages();
    for (auto& t : p.updateThreads)
        if (t.joinable())
            t.join();
    drainMessages();
}

/** A clean slate for one test: no state file, the process's one check unused, the
    address set, the seams off; everything restored afterwards. */
struct UpdateScope
{
    explicit UpdateScope (const juce::String& address)
    {
        drainMessages();   // triggers of earlier tests' processors run now, not during ours
        tarvo::update::stateFile().deleteFile();
        tarvo::update::resetOncePerProcessForTesting();
        tarvo::update::setThreadStartFailureForTesting (false);
        tarvo::update::setAnswerDeadlineForTesting (0);
        setenv ("TARVO_UPDATE_URL", address.toRawUTF8(), 1);
    }

    ~UpdateScope()
    {
        setenv ("TARVO_UPDATE_URL", kClosedAddress, 1);
        tarvo::update::setThreadStartFailureForTesting (false);
        tarvo::update::setAnswerDeadlineForTesting (0);
        tarvo::update::stateFile().deleteFile();
    }
};

inline juce::String readLastCheck()
{
    return juce::JSON::parse (tarvo::update::stateFile().loadFileAsString()).getProperty ("lastCheck", {}).toString();
}
} // namespace updatetest
