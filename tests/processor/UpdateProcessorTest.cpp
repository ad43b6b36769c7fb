/*
 * Runs the whole update check through real processors, most tests against a local server.
 * Constructing a processor queues a trigger on the message thread, so nothing happens until the
 * test pumps messages. The trigger may then start a thread that asks the server, and an accepted
 * answer shows up in the processor's version, link and flag. Only one check is made per process,
 * so a test that needs several replaces its UpdateScope to allow another.
 */
#include "UpdateTestSupport.h"

#include <future>
#include <memory>

using updatetest::LocalServer;
using updatetest::UpdateScope;

namespace
{
constexpr const char* kNewer = R"({"latest":"1.10.0","url":"https://brenmoor.example/download"})";

// The server is declared first because the scope's initialiser needs its address. Members are
// destroyed in reverse, so the scope goes while the server still exists.
class UpdateProcessorTest : public ::testing::Test
{
protected:
    LocalServer server;
    // Held by pointer so that a test can end one scope and begin another.
    std::unique_ptr<UpdateScope> scope = std::make_unique<UpdateScope> (server.address());
};

// The tests wait for this flag before they read the version and link of a processor.
bool published (const VantrelProcessor& p) { return p.updateAvailable.load(); }
} // namespace

TEST_F (UpdateProcessorTest, ANewerVersionReachesTheFirstInstanceOnly)
{
    server.setAnswer (kNewer);

    VantrelProcessor first;
    // Created before any message is pumped, so both triggers are queued and the first instance's
    // runs first.
    VantrelProcessor second;

    ASSERT_TRUE (updatetest::pumpUntil ([&] { return published (first); }));
    // Gives the second instance its turn too. Without this, the empty fields below could just mean
    // that its trigger had not run yet.
    updatetest::finishCheck (second);

    EXPECT_EQ (first.latestVersion, "1.10.0");
    EXPECT_EQ (first.updateUrl, "https://brenmoor.example/download");
    EXPECT_TRUE (second.updateThreads.empty());
    EXPECT_FALSE (published (second));
    EXPECT_TRUE (second.latestVersion.isEmpty());
    EXPECT_TRUE (second.updateUrl.isEmpty());

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0], "GET /api/vantrel/version.json HTTP/1.1");
    EXPECT_FALSE (tarvo::update::isCheckDue (tarvo::update::stateFile(), tarvo::update::nowMs()));

    // The process has had its check: a later instance asks nothing, even with no state file.
    tarvo::update::stateFile().deleteFile();
    VantrelProcessor third;
    updatetest::finishCheck (third);
    EXPECT_EQ (server.requests().size(), 1u);
}

// The queued trigger outlives its processor. When it runs it must neither touch the destroyed
// object nor use up the process's one check.
TEST_F (UpdateProcessorTest, AnInstanceGoneBeforeItsTurnLeavesTheCheckToTheNext)
{
    server.setAnswer (kNewer);

    auto early = std::make_unique<VantrelProcessor>();
    early.reset();   // its trigger is still queued

    VantrelProcessor next;
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return published (next); }));
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (UpdateProcessorTest, ThrottledProcessNeverChecks)
{
    server.setAnswer (kNewer);
    // A stamp from just now means no check is due when the first processor gets its turn.
    tarvo::update::writeLastCheck (tarvo::update::stateFile());

    {
        VantrelProcessor p;
        updatetest::finishCheck (p);
        EXPECT_TRUE (p.updateThreads.empty());
    }

    // Even once the day has passed, this process stays quiet.
    tarvo::update::stateFile().deleteFile();
    VantrelProcessor later;
    updatetest::finishCheck (later);

    // The decision is made once per process, so deleting the state file does not reopen it for the
    // later instance.
    EXPECT_TRUE (server.requests().empty());
    EXPECT_FALSE (published (later));
}

TEST_F (UpdateProcessorTest, AnswersThatPublishNothing)
{
    struct Case
    {
        const char* what;
        std::string body;
    };

    // The oversized row holds a valid newer version plus 70000 bytes of padding, so only the size
    // cap can keep it from being published.
    const Case cases[] = {
        { "same version", R"({"latest":"1.7.0","url":"https://brenmoor.example/x"})" },
        { "older", R"({"latest":"1.6.9"})" },
        { "no latest", R"({"url":"https://brenmoor.example/x"})" },
        { "not JSON", "<html>busy</html>" },
        { "an array", R"(["1.10.0"])" },
        { "latest is a number", R"({"latest":2})" },
        { "latest is no plain version", R"({"latest":"2.0<script>","url":"https://brenmoor.example/x"})" },
        { "latest is 4005 characters", R"({"latest":"1.)" + std::string (4003, '9') + R"("})" },
        { "empty", "" },
        { "over the size cap", R"({"latest":"1.10.0","pad":")" + std::string (70000, 'x') + "\"}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Resetting first ends the old scope before the new one is set up. The assignment alone
        // would construct the new scope first and destroy the old one after it.
        scope.reset();
        scope = std::make_unique<UpdateScope> (server.address());
        server.setAnswer (c.body);
        // The server is shared by all rows and its request list keeps growing, so each row checks
        // for one more than before.
        const auto before = server.requests().size();

        VantrelProcessor p;
        updatetest::finishCheck (p);

        EXPECT_EQ (server.requests().size(), before + 1);
        EXPECT_FALSE (published (p));
        EXPECT_TRUE (p.latestVersion.isEmpty());
        EXPECT_TRUE (updatetest::readLastCheck().isNotEmpty()) << "the attempt is recorded";
    }
}

TEST_F (UpdateProcessorTest, ANewerVersionWithoutUrlIsPublishedWithAnEmptyOne)
{
    server.setAnswer (R"({"latest":"1.10.0"})");
    VantrelProcessor p;
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return published (p); }));
    EXPECT_EQ (p.latestVersion, "1.10.0");
    EXPECT_TRUE (p.updateUrl.isEmpty());
}

// The version is still announced; only the link is dropped, as it does not lead to the maker's
// host.
TEST_F (UpdateProcessorTest, ALinkElsewhereIsPublishedAsNoLink)
{
    server.setAnswer (R"({"latest":"1.10.0","url":"file:///etc/passwd"})");
    VantrelProcessor p;
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return published (p); }));
    EXPECT_EQ (p.latestVersion, "1.10.0");
    EXPECT_TRUE (p.updateUrl.isEmpty());
}

// Uses no fixture, as no server should answer. The single thread shows that a request was tried,
// and the failed attempt still counts for the throttle.
TEST (UpdateProcessor, ARefusedConnectionStillRecordsTheAttempt)
{
    UpdateScope scope (updatetest::kClosedAddress);

    VantrelProcessor p;
    updatetest::finishCheck (p);

    EXPECT_EQ (p.updateThreads.size(), 1u);
    EXPECT_FALSE (published (p));
    EXPECT_TRUE (updatetest::readLastCheck().isNotEmpty());
}

// A thread that cannot be created used to throw out of the message-thread callback into
// the host's event loop. Now the check is simply off for the process.
TEST_F (UpdateProcessorTest, AThreadThatCannotStartLeavesTheCheckOff)
{
    server.setAnswer (kNewer);
    tarvo::update::setThreadStartFailureForTesting (true);

    {
        VantrelProcessor p;
        EXPECT_NO_THROW (updatetest::finishCheck (p));
        EXPECT_TRUE (p.updateThreads.empty());
        EXPECT_FALSE (published (p));
    }

    // Cleared before the next processor is made, so its silence comes from the check being off for
    // the process and not from a second failed start.
    tarvo::update::setThreadStartFailureForTesting (false);
    VantrelProcessor later;
    updatetest::finishCheck (later);
    EXPECT_TRUE (server.requests().empty());
    // No request was made, so no attempt is recorded and another process may still check.
    EXPECT_FALSE (tarvo::update::stateFile().exists());
}

// A server that keeps sending a few bytes a second never trips curl's own time-outs. The
// answer's deadline ends the thread; nothing is published.
TEST_F (UpdateProcessorTest, ATricklingAnswerIsAbandonedAtTheDeadline)
{
    server.setAnswer ({}, LocalServer::Mode::trickle);
    tarvo::update::setAnswerDeadlineForTesting (400);

    VantrelProcessor p;
    // Runs the queued trigger, which starts the thread examined next.
    updatetest::drainMessages();
    ASSERT_EQ (p.updateThreads.size(), 1u);

    // Joining on a helper thread lets the test put a limit of 60 seconds on the wait, far above
    // the 400 ms deadline.
    auto joined = std::async (std::launch::async, [&p] { p.updateThreads[0].join(); });
    ASSERT_EQ (joined.wait_for (std::chrono::seconds (60)), std::future_status::ready)
        << "the update thread outlived its deadline";
    EXPECT_LT (server.bytesSent(), tarvo::update::kMaxAnswerBytes) << "given up by the deadline, not the cap";
    // Anything the thread posted before it ended runs now, so the flag is read after a result
    // would have arrived.
    updatetest::drainMessages();
    EXPECT_FALSE (published (p));
}

// With the default deadline far away, destroying the instance cancels the request instead
// of waiting for the server.
TEST_F (UpdateProcessorTest, DestructionCancelsARunningCheck)
{
    server.setAnswer ({}, LocalServer::Mode::trickle);
    // A full day, 86400000 ms, so the deadline cannot be what ends the request.
    tarvo::update::setAnswerDeadlineForTesting (24 * 3600 * 1000);

    auto p = std::make_unique<VantrelProcessor>();
    updatetest::drainMessages();
    ASSERT_EQ (p->updateThreads.size(), 1u);
    // Waits until the server has seen the request, so that the destructor meets a running
    // transfer. The assertions stand before the rescue thread starts, because returning early with
    // a joinable std::thread would terminate the program.
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return server.requests().size() == 1; }));

    // Should the cancel not work, the server lets go after a minute, so the test fails
    // instead of hanging.
    std::atomic<bool> destroyed { false }, rescued { false };
    std::thread rescue ([&]
    {
        // 6000 waits of 10 ms make the minute. The flag is polled, so the thread ends soon after
        // the destructor returns.
        for (int i = 0; i < 6000 && ! destroyed; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (! destroyed)
        {
            rescued = true;
            server.endTrickles();
        }
    });

    p.reset();
    // Set only once the destructor has returned, which is how the rescue thread tells a finished
    // destruction from a stuck one.
    destroyed = true;
    rescue.join();
    EXPECT_FALSE (rescued.load()) << "the destructor waited on the server";
    // Runs messages still queued from the check while the instance is gone, instead of leaving
    // them to a later test.
    updatetest::drainMessages();
}
