/*
 * Answers HTTP requests from a test's own handler on a loopback port, one connection at a time on
 * a single thread. The constructor binds the port and then starts the thread; from there serve()
 * reads a head, records it, asks the handler and writes the reply. The test thread reads the
 * recorded heads through a mutex, and the destructor ends the thread before the members go away.
 * The handler runs on the server thread, so whatever it shares with the test needs its own
 * synchronisation.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace rvl::test
{
/** A one-thread HTTP/1.1 server on 127.0.0.1 for update-check tests: each request's head is
    recorded, and the handler's answer (status line, headers and body, written as given)
    is sent before the connection closes. An empty answer holds the connection open
    without a byte until the server stops. */
class LoopbackHttpServer
{
public:
    using Handler = std::function<juce::String (const juce::String& requestHead, int requestIndex)>;

    explicit LoopbackHttpServer (Handler h)
        : handler (std::move (h))
    {
        // Starts at a random port from 42000 to 43999 and moves up by one until a port can be
        // bound, so servers in parallel test runs can coexist.
        for (int port = 42000 + juce::Random::getSystemRandom().nextInt (2000); ! listener.createListener (port, "127.0.0.1"); ++port)
        {
        }
        // Started in the constructor body, when the listener is already bound and the members
        // serve() uses are built.
        thread = std::thread ([this]
                              {
                                  serve();
                              });
    }

    ~LoopbackHttpServer()
    {
        // The flag comes first, so that the thread finds it set once closing the listener wakes
        // it. It is also what ends the loop that holds a connection open. The join keeps the
        // members alive until the thread has left them.
        stopping = true;
        listener.close();
        thread.join();
    }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (listener.getPort()) + path; }
    int port() const { return listener.getPort(); }

    juce::StringArray requests()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return heads;
    }

    // Content-Length counts UTF-8 bytes, not characters, or a body with accents would be cut
    // short. Each extra header must bring its own line end, because the blank line that closes the
    // head follows directly.
    static juce::String answer (int status, const juce::String& reason, const juce::String& body, const juce::String& extraHeaders = {})
    {
        return "HTTP/1.1 " + juce::String (status) + " " + reason + "\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
               + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void serve()
    {
        for (int index = 0; ! stopping; ++index)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                return;
            juce::String head;
            char buffer[1024];
            // Reading stops at the blank line, when the client closes, or after two seconds
            // without data. Body bytes that arrive in the same read stay in the recorded head.
            while (! head.contains ("\r\n\r\n") && client->waitUntilReady (true, 2000) == 1)
            {
                const auto n = client->read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                head += juce::String::fromUTF8 (buffer, n);
            }
            {
                const std::lock_guard<std::mutex> hold (lock);
                // Recorded before the handler runs, so the request is already listed when its
                // answer goes out.
                heads.add (head);
            }
            const auto reply = handler (head, index);
            if (reply.isEmpty())
            {
                while (! stopping)
                    juce::Thread::sleep (20);
                // Ends the thread, so no further connection is served after an empty answer.
                return;
            }
            client->write (reply.toRawUTF8(), (int)reply.getNumBytesAsUTF8());
            juce::Thread::sleep (20);
        }
    }

    Handler handler;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::mutex lock;
    juce::StringArray heads;
    std::thread thread;
};
} // namespace rvl::test
