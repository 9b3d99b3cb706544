/*
 * Puts one listening Unix socket per user id where a JACK client library looks for its server,
 * then accepts, counts and drops connections on a background thread. start() fills the socket list
 * and the wake pipe before that thread exists, and stop() joins it before closing them, so
 * listen() reads both without a lock. Only the atomic count changes while both sides run.
 */
#include "tests/support/JackClientWatch.h"

#include "platform/CurrentProcess.h"

#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace rvl::test
{
// The random part keeps a reused process id from meeting a leftover socket path, on which bind
// would fail.
JackClientWatch::JackClientWatch()
    : name ("rvl-watch-" + juce::String (platform::currentProcessId()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
{
}

JackClientWatch::~JackClientWatch() { stop(); }

bool JackClientWatch::start (const std::vector<int>& furtherUserIds)
{
    std::vector<int> userIds { (int)::getuid() };
    userIds.insert (userIds.end(), furtherUserIds.begin(), furtherUserIds.end());
    for (const auto id : userIds)
    {
        // The client library's path: its fixed server folder, the server's name, the user, server 0.
        const auto path = "/dev/shm/jack_" + name + "_" + juce::String (id) + "_0";
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The byte count leaves out the terminating null that strcpy adds: with Linux's 108-byte
        // sun_path, 107 bytes fit and 108 are refused.
        if ((size_t)path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
            return false;
        std::strcpy (address.sun_path, path.toRawUTF8());
        const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0 || ::bind (s, (const sockaddr*)&address, sizeof (address)) != 0 || ::listen (s, 16) != 0)
        {
            std::cerr << "JackClientWatch: cannot listen at " << path << ": " << std::strerror (errno) << std::endl;
            if (s >= 0)
                ::close (s);
            stop();
            return false;
        }
        ::chmod (address.sun_path, 0777); // a child run as another user may knock too
        sockets.push_back (s);
        socketPaths.add (path);
    }
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        stop();
        return false;
    }
    // Set only once all sockets listen, so a failed start leaves the variable as it was.
    platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", name.toRawUTF8());
    listener = std::thread ([this]
                            {
                                listen();
                            });
    return true;
}

void JackClientWatch::listen()
{
    std::vector<pollfd> fds;
    for (const auto s : sockets)
        fds.push_back ({ s, POLLIN, 0 });
    // Must stay last: the loop below takes back() as the wake-up and the entries before it as
    // sockets.
    fds.push_back ({ wakePipe[0], POLLIN, 0 });
    for (;;)
    {
        if (::poll (fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds.back().revents != 0)
            return;
        for (size_t i = 0; i + 1 < fds.size(); ++i)
            if ((fds[i].revents & POLLIN) != 0)
                if (const int client = ::accept4 (fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC); client >= 0)
                {
                    // Counted before the close, so a client that saw its connection end is already
                    // in knocks().
                    ++knockCount;
                    ::close (client);
                }
    }
}

void JackClientWatch::stop()
{
    if (listener.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        listener.join();
    }
    for (const auto s : sockets)
        ::close (s);
    sockets.clear();
    for (const auto& path : socketPaths)
        ::unlink (path.toRawUTF8());
    socketPaths.clear();
    // The -1 left behind lets stop() run again, as the destructor does, without closing a
    // descriptor twice.
    for (auto& end : wakePipe)
        if (end >= 0)
            ::close (std::exchange (end, -1));
}
} // namespace rvl::test
