#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updatetest
{
/** Where every test process sends the update check unless a test points it at its own
    server: a loopback port nobody listens on, so the request is refused at once and
    nothing leaves the machine. Set when the test program loads (UpdateCheckTest.cpp), so
    every processor any test builds, and the plug-in run by the host tests' child
    processes (they inherit the environment), is covered. */
inline constexpr const char* kClosedAddress = "http://127.0.0.1:1/api/vantrel/version.json";

/** A tiny HTTP/1.1 server on 127.0.0.1 for one answer per connection. */
class LocalServer
{
public:
    enum class Mode
    {
        answer,   // status line, headers, body, close
        trickle   // headers, then a few blank bytes every 100 ms until stopped
    };

    LocalServer()
    {
        listening = listener.createListener (0, "127.0.0.1");
        EXPECT_TRUE (listening);
        if (listening)
            thread = std::thread ([this] { run(); });
    }

    ~LocalServer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        listener.close();
    }

    void setAnswer (std::string body, Mode m = Mode::answer)
    {
        const std::lock_guard<std::mutex> guard (lock);
        answerBody = std::move (body);
        mode = m;
    }

    juce::String address() const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/api/vantrel/version.json";
    }

    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requestLines;
    }

    int connectionsEnded() const { return ended.load(); }

    /** Bytes of answer (headers included) written so far, over all connections. */
    long long bytesSent() const { return sent.load(); }

    /** Ends every trickle now (a rescue for a client that does not hang up). */
    void endTrickles() { trickleOff = true; }

private:
    void run()
    {
        while (! stop)
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client != nullptr)
                serve (*client);
            ++ended;
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        std::string request;
        char buffer[1024];
        for (int tries = 0; tries < 200 && request.find ("\r\n\r\n") == std::string::npos && ! stop; ++tries)
        {
            if (client.waitUntilReady (true, 50) != 1)
                continue;
            const int got = client.read (buffer, sizeof (buffer), false);
            if (got <= 0)
                break;
            request.append (buffer, static_cast<size_t> (got));
        }

        std::string body;
        Mode m;
        {
            const std::lock_guard<std::mutex> guard (lock);
            requestLines.push_back (request.substr (0, request.find ("\r\n")));
            body = answerBody;
            m = mode;
        }

        if (m == Mode::answer)
        {
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send (client, reply);
            return;
        }

        send (client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"latest\":\"9.9.9\"");
        const std::string blanks (40, ' ');
        // Bounded so a broken client side can never keep this thread forever.
        for (int i = 0; i < 6000 && ! stop && ! trickleOff; ++i)
        {
            if (! send (client, blanks))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    bool send (juce::StreamingSocket& client, const std::string& text)
    {
        const int written = client.write (text.data(), static_cast<int> (text.size()));
        if (written > 0)
            sent += written;
        return written == static_cast<int> (text.size());
    }

    juce::StreamingSocket listener;
    bool listening = false;
    std::thread thread;
    std::atomic<bool> stop { false };
    std::atomic<bool> trickleOff { false };
    std::atomic<int> ended { 0 };
    std::atomic<long long> sent { 0 };
    mutable std::mutex lock;
    std::string answerBody;
    Mode mode = Mode::answer;
    std::vector<std::string> requestLines;
};

} // namespace updatetest
