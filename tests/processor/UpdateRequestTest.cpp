/*
 * Drives Request against a LocalServer on the loopback interface through the ways a transfer can
 * end: a whole body, a body over the cap, a refused connection, a missed deadline and a cancel.
 * The answer is set before connecting, because the server copies body and mode as soon as it has
 * read the request. Failure shows as false from connect or an empty optional from readAnswer.
 */
#include "processor/UpdateCheck.h"
#include "UpdateTestServer.h"

#include <atomic>
#include <optional>
#include <thread>

using tarvo::update::Request;
using updatetest::LocalServer;

namespace
{
/** Restores the default answer deadline after a test that changed it. */
struct DeadlineScope
{
    explicit DeadlineScope (int ms) { tarvo::update::setAnswerDeadlineForTesting (ms); }
    ~DeadlineScope() { tarvo::update::setAnswerDeadlineForTesting (0); }
};
} // namespace

TEST (UpdateRequest, ReadsAWholeAnswer)
{
    LocalServer server;
    server.setAnswer (R"({"latest":"1.8.0"})");

    Request request (server.address());
    ASSERT_TRUE (request.connect());
    const auto body = request.readAnswer();
    ASSERT_TRUE (body.has_value());
    EXPECT_EQ (*body, R"({"latest":"1.8.0"})");
}

TEST (UpdateRequest, AnAnswerOverTheCapIsDropped)
{
    LocalServer server;
    server.setAnswer (std::string (static_cast<size_t> (tarvo::update::kMaxAnswerBytes) + 1, ' '));

    Request request (server.address());
    ASSERT_TRUE (request.connect());
    EXPECT_FALSE (request.readAnswer().has_value());
}

TEST (UpdateRequest, ARefusedConnectionFails)
{
    Request request (updatetest::kClosedAddress);
    EXPECT_FALSE (request.connect());
}

TEST (UpdateRequest, ATricklingAnswerMissesTheDeadline)
{
    LocalServer server;
    server.setAnswer ({}, LocalServer::Mode::trickle);
    // With 40 blanks about every 100 ms, only some 120 to 160 bytes follow the headers before 300
    // ms are over.
    DeadlineScope deadline (300);

    Request request (server.address());
    ASSERT_TRUE (request.connect());
    EXPECT_FALSE (request.readAnswer().has_value());
    EXPECT_LT (server.bytesSent(), tarvo::update::kMaxAnswerBytes) << "given up by the deadline, not the cap";
}

TEST (UpdateRequest, CancelEndsABlockingReadFromAnotherThread)
{
    LocalServer server;
    server.setAnswer ({}, LocalServer::Mode::trickle);
    // A whole day (86,400,000 ms, which still fits an int), so the deadline cannot be what ends
    // the read.
    DeadlineScope deadline (24 * 3600 * 1000);

    auto request = std::make_shared<Request> (server.address());
    ASSERT_TRUE (request->connect());

    std::atomic<bool> finished { false };
    // Starts filled, so the final has_value check passes only if readAnswer really returned an
    // empty optional.
    std::optional<std::string> body { std::string ("unset") };
    std::thread reader ([&]
    {
        body = request->readAnswer();
        finished = true;
    });

    // Wait until the reader is inside the transfer, then cancel. Should the cancel not
    // work, the server lets go after a minute, so the test fails instead of hanging.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    request->cancel();

    for (int i = 0; i < 6000 && ! finished; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // Taken before the rescue below, which also lets the reader finish and would make a failed
    // cancel look like a success.
    const bool endedByCancel = finished.load();
    if (! endedByCancel)
        server.endTrickles();
    // body is a plain optional written by the reader, so it may be read only after the join.
    reader.join();

    EXPECT_TRUE (endedByCancel);
    EXPECT_FALSE (body.has_value());
    EXPECT_TRUE (request->wasCancelled());
    EXPECT_FALSE (request->connect()) << "no new connection after a cancel";
}
