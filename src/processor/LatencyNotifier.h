#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

namespace tarvo
{
/** Carries a latency change from the audio thread to the message thread.

    The message is made once, when the notifier is built, and posted again for every
    change, so the audio thread neither allocates nor builds a callback; a burst of
    changes before the message thread gets to it is delivered once. */
class LatencyNotifier : private juce::AsyncUpdater
{
public:
    explicit LatencyNotifier (std::function<void()> onMessageThreadIn)
        : onMessageThread (std::move (onMessageThreadIn))
    {
    }

    ~LatencyNotifier() override { cancelPendingUpdate(); }

    void post() noexcept { triggerAsyncUpdate(); }

    /** Runs a pending delivery now (message thread only); tests use it in place of a loop. */
    void deliverPending() { handleUpdateNowIfNeeded(); }

private:
    void handleAsyncUpdate() override
    {
        if (onMessageThread)
            onMessageThread();
    }

    std::function<void()> onMessageThread;
};
} // namespace tarvo
