#include "platform/SingleInstance.h"

#include "platform/FileLock.h"
#include "platform/UnixSocketAddress.h"
#include "platform/UserFolders.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/*  Implementation notes: the lock decides who is first, the socket only carries text.
    A later start that finds the lock held but no socket yet (the first instance is between
    its lock and its listen) retries until the socket answers or the lock comes free. The
    listening socket and every accepted peer are served from the message loop's descriptor
    poll, so no thread of ours exists for them and a slow peer never blocks the loop; its
    command line counts once the peer has closed its sending side, and the peer learns that
    it was taken from the answer written back before its connection is closed. A peer that
    never hears the answer (dropped, refused, or an instance too busy to read it in time)
    says so and goes, and what it sent is then not acted on, so a lost hand-off is never
    reported as success nor a refused one carried out. */

namespace rvl::platform
{
namespace
{
juce::uint32 nowMs() noexcept
{
    return juce::Time::getMillisecondCounter();
}

void setSendTimeout (int fd, int timeoutMs) noexcept
{
    timeval limit {};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
}

/** Whether the peer answers that it took the command line before it closes or the time is up. */
bool readAnswer (int fd, int timeoutMs)
{
    constexpr auto answerBytes = sizeof (SingleInstance::answer) - 1;
    char received[answerBytes] {};
    size_t used = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
    while (used < answerBytes)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, (int)left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const auto got = ::read (fd, received + used, answerBytes - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += (size_t)got;
    }
    return used == answerBytes && std::memcmp (received, SingleInstance::answer, answerBytes) == 0;
}
} // namespace

SingleInstance::SingleInstance (juce::File f, juce::String n)
    : folder (std::move (f))
    , name (std::move (n))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Outcome SingleInstance::claimOrHandOver (const juce::String& commandLine, Receiver r, int timeoutMs, int answerTimeoutMs)
{
    release();
    receiver = std::move (r);
    auto lock = std::make_unique<FileLock>();
    const auto deadline = nowMs() + (juce::uint32)juce::jmax (0, timeoutMs);

    for (;;)
    {
        const auto outcome = lock->tryAcquire (getLockFile());
        if (outcome == FileLock::Outcome::acquired)
        {
            heldLock = std::move (lock);
            if (listen())
                return Outcome::first;
            return Outcome::unavailable;
        }
        if (outcome == FileLock::Outcome::cannotOpen)
        {
            error = "Cannot open " + getLockFile().getFullPathName() + " (errno " + juce::String (lock->lastError()) + ")";
            return Outcome::unavailable;
        }
        const auto now = nowMs();
        const auto delivery = send (commandLine, (int)juce::jmax<juce::uint32> (1, deadline > now ? deadline - now : 1), answerTimeoutMs);
        if (delivery == Delivery::taken)
            return Outcome::handedOver;
        if (delivery == Delivery::notTaken)
            return Outcome::notTaken;
        if (nowMs() >= deadline)
        {
            error = "The running instance did not answer at " + getSocketFile().getFullPathName();
            return Outcome::unavailable;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

bool SingleInstance::listen()
{
    sockaddr_un address;
    const auto socketFile = getSocketFile();
    if (! fillUnixAddress (socketFile, address))
    {
        error = "The socket path is too long: " + socketFile.getFullPathName();
        return false;
    }

    // We hold the lock, so a socket left here belongs to an instance that died.
    struct stat info
    {
    };
    if (::lstat (address.sun_path, &info) == 0)
    {
        if (! S_ISSOCK (info.st_mode) || info.st_uid != ::geteuid())
        {
            error = socketFile.getFullPathName() + " is in the way and is not our socket";
            return false;
        }
        ::unlink (address.sun_path);
    }

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        error = "Cannot create a socket (errno " + juce::String (errno) + ")";
        return false;
    }
    const auto oldMask = ::umask (0177);
    const bool bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    const int bindError = errno;
    ::umask (oldMask);
    if (! bound || ::chmod (address.sun_path, 0600) != 0 || ::listen (fd, 8) != 0)
    {
        error = "Cannot listen at " + socketFile.getFullPathName() + " (errno " + juce::String (bound ? errno : bindError) + ")";
        ::close (fd);
        return false;
    }

    listenFd = fd;
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int ready)
                                              {
                                                  acceptPending (ready);
                                              });
    return true;
}

void SingleInstance::acceptPending (int listeningFd)
{
    // A peer that never finishes is dropped once it is stale, so peers cannot pile up.
    const auto now = nowMs();
    for (auto i = peers.size(); i-- > 0;)
        if (now - peers[i].startedMs > peerTimeoutMs)
            dropPeer (peers[i].fd);

    for (;;)
    {
        const int peer = ::accept4 (listeningFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (! peerIsThisUser (peer))
        {
            ::close (peer);
            continue;
        }
        // Idle connections must not lock out a start that has something to say: the newest
        // peer stays, the one idle the longest goes.
        if (peers.size() >= maxPeers)
            dropPeer (std::min_element (peers.begin(), peers.end(), [] (const Peer& a, const Peer& b)
                                        {
                                            return a.lastHeardMs < b.lastHeardMs;
                                        })
                          ->fd);
        peers.push_back ({ peer, {}, now, now });
        juce::LinuxEventLoop::registerFdCallback (peer, [this] (int ready)
                                                  {
                                                      readPeer (ready);
                                                  });
    }
}

void SingleInstance::readPeer (int fd)
{
    auto found = std::find_if (peers.begin(), peers.end(), [fd] (const Peer& p)
                               {
                                   return p.fd == fd;
                               });
    if (found == peers.end())
        return;

    char buffer[4096];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // more later
        if (got < 0 || found->bytes.getSize() + (size_t)got > (size_t)maxCommandLineBytes)
        {
            dropPeer (fd);
            return;
        }
        if (got == 0)
            break;
        found->bytes.append (buffer, (size_t)got);
        found->lastHeardMs = nowMs();
    }

    // Off the loop before the receiver runs: a box it shows may pump messages, and this
    // descriptor, readable at its end, must not come back while it does.
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    const auto bytes = std::move (found->bytes);
    peers.erase (found);
    // A peer that has closed both sides gave up waiting and told its user nothing was done,
    // so its command line is not acted on now.
    pollfd state { fd, POLLOUT, 0 };
    const bool peerWaits = ::poll (&state, 1, 0) >= 0 && (state.revents & (POLLHUP | POLLERR)) == 0;
    if (peerWaits && receiver && receiver (bytes.getData(), bytes.getSize()))
        ::send (fd, answer, sizeof (answer) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close (fd);
}

void SingleInstance::dropPeer (int fd)
{
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    peers.erase (std::remove_if (peers.begin(), peers.end(), [fd] (const Peer& p)
                                 {
                                     return p.fd == fd;
                                 }),
                 peers.end());
}

SingleInstance::Delivery SingleInstance::send (const juce::String& commandLine, int connectTimeoutMs, int answerTimeoutMs)
{
    sockaddr_un address;
    if (! fillUnixAddress (getSocketFile(), address))
        return Delivery::unreachable;
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Delivery::unreachable;
    // An instance whose queue is full and that accepts nothing must not hold this start.
    setSendTimeout (fd, connectTimeoutMs);
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ! peerIsThisUser (fd))
    {
        ::close (fd);
        return Delivery::unreachable;
    }

    const auto* data = commandLine.toRawUTF8();
    auto left = std::strlen (data);
    bool sent = left <= (size_t)maxCommandLineBytes;
    while (sent && left > 0)
    {
        const auto written = ::send (fd, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            sent = false;
        else
        {
            data += written;
            left -= (size_t)written;
        }
    }
    ::shutdown (fd, SHUT_WR);
    const bool answered = sent && readAnswer (fd, answerTimeoutMs);
    ::close (fd);

    if (answered)
        return Delivery::taken;
    error = ! sent ? "the command line could not be sent to " + getSocketFile().getFullPathName()
                   : "no answer within " + juce::String (answerTimeoutMs) + " ms at " + getSocketFile().getFullPathName();
    return Delivery::notTaken;
}

void SingleInstance::release()
{
    while (! peers.empty())
        dropPeer (peers.back().fd);
    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        listenFd = -1;
        ::unlink (getSocketFile().getFullPathName().toRawUTF8());
    }
    heldLock.reset();
}

SingleInstance::Outcome claimProgramInstance (std::unique_ptr<SingleInstance>& holder, const juce::String& commandLine,
                                              SingleInstance::Receiver receiver, juce::String& error)
{
    juce::File runtime;
    if (auto result = systemUserFolders().runtimeFolder (runtime); result.failed())
    {
        holder.reset();
        error = result.getErrorMessage();
        return SingleInstance::Outcome::unavailable;
    }
    holder = std::make_unique<SingleInstance> (runtime, "Ravelinthorpe");
    const auto outcome = holder->claimOrHandOver (commandLine, std::move (receiver));
    error = holder->getError();
    if (outcome != SingleInstance::Outcome::first)
        holder.reset();
    return outcome;
}
} // namespace rvl::platform
