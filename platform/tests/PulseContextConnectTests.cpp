/*
 * Checks that a failed connection to a PulseAudio server comes back as an error and leaves the
 * context unconnected. One test runs a local socket that accepts each client and closes it at
 * once; the other names a socket path that does not exist. Both point PULSE_SERVER at their path
 * before they create the context, and the old value returns when the test ends. The fake server
 * accepts on a thread of its own, so it shares only atomics with the test while running.
 */
#include "platform/PulseContext.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace rvl
{
namespace
{
/** A socket where a sound server should be that takes each client and hangs up on it,
    as a server does when it stops while a client is still being let in. */
class HangingUpServer
{
public:
    HangingUpServer()
    {
        // createTempFile only picks an unused name; the folder comes into being with the next
        // call.
        folder = juce::File::createTempFile ("pulse-hangup");
        folder.createDirectory();
        path = folder.getChildFile ("native").getFullPathName();
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the last byte is never copied to, so the path stays
        // terminated whatever its length.
        std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
        bound = listener >= 0 && ::bind (listener, (const sockaddr*)&address, sizeof (address)) == 0 && ::listen (listener, 8) == 0;
        if (bound)
            acceptor = std::thread ([this]
                                    {
                                        for (;;)
                                        {
                                            const int client = ::accept (listener, nullptr, nullptr);
                                            // Two ways out: accept fails once the listener is shut
                                            // down, or a client slips in while the server is
                                            // stopping and is closed without being counted.
                                            if (client < 0 || stopping.load())
                                            {
                                                if (client >= 0)
                                                    ::close (client);
                                                return;
                                            }
                                            ++accepted;
                                            ::close (client);
                                        }
                                    });
    }

    ~HangingUpServer()
    {
        // The order matters. The flag is set before the shutdown that wakes the blocked accept,
        // and the descriptor is closed only after the join, so the thread cannot call accept on a
        // number that has been closed or given to another file.
        stopping.store (true);
        ::shutdown (listener, SHUT_RDWR);
        if (acceptor.joinable())
            acceptor.join();
        ::close (listener);
        folder.deleteRecursively();
    }

    bool bound = false;
    juce::String path;
    std::atomic<int> accepted { 0 };

private:
    juce::File folder;
    int listener = -1;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
};

/** Points the library at another server for one test. */
struct ServerOverride
{
    explicit ServerOverride (const juce::String& server)
    {
        // The value is copied into a string because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv ("PULSE_SERVER"))
            previous = old;
        had = std::getenv ("PULSE_SERVER") != nullptr;
        ::setenv ("PULSE_SERVER", server.toRawUTF8(), 1);
    }
    ~ServerOverride()
    {
        // A variable that was unset is removed again and not set to an empty text, which is a
        // different state.
        if (had)
            ::setenv ("PULSE_SERVER", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("PULSE_SERVER");
    }
    juce::String previous;
    bool had = false;
};
} // namespace

TEST (PulseContextConnect, aServerThatHangsUpWhileLettingTheClientInIsAFailedConnectNotACrash)
{
    HangingUpServer server;
    ASSERT_TRUE (server.bound);
    ServerOverride override ("unix:" + server.path);

    platform::PulseContext context ("Ravelinthorpe connect test");
    // The same context is used for each attempt, so a failure must also leave it fit to try again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto result = context.connect (3000);
        EXPECT_NE (result, 0) << "attempt " << attempt;
        EXPECT_EQ (context.getLastError(), result);
        EXPECT_FALSE (context.isReady());
        EXPECT_EQ (context.getNativeContext(), nullptr);
        EXPECT_FALSE (context.listSinks (200).has_value());
    }
    // No attempt succeeded, so the number has not moved, while the server's count proves that the
    // attempts did reach it.
    EXPECT_EQ (context.getConnectionNumber(), 0u);
    EXPECT_GE (server.accepted.load(), 3);
}

TEST (PulseContextConnect, noServerAtAllIsRefusedAtOnce)
{
    // The folder is never created, so nothing can be listening at the path.
    const auto folder = juce::File::createTempFile ("pulse-none");
    ServerOverride override ("unix:" + folder.getChildFile ("native").getFullPathName());
    platform::PulseContext context ("Ravelinthorpe connect test");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_NE (context.connect (3000), 0);
    // Stays below the 3000 allowed to connect, so a call that merely ran into its time-out would
    // fail here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    EXPECT_FALSE (context.isReady());
}
} // namespace rvl
