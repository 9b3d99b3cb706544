#include "platform/SingleInstance.h"

#include "platform/FileLock.h"
#include "platform/UnixSocketAddress.h"
#include "platform/UserFolders.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/*  Implementation notes: the lock decides who is first, the socket only carries text.
    A later start that finds the lock held but no socket yet (the first instance is between
    its lock and its listen) retries until the socket answers or the lock comes free. The
    listening socket and every accepted peer are served from the message loop's descriptor
    poll, so no thread of ours exists for them and a slow peer never blocks the loop; its
    command line counts once the peer has closed its side. */

namespace rvl::platform
{
SingleInstance::SingleInstance (juce::File f, juce::String n)
    : folder (std::move (f))
    , name (std::move (n))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Outcome SingleInstance::claimOrHandOver (const juce::String& commandLine, Receiver r, int timeoutMs)
{
    release();
    receiver = std::move (r);
    auto lock = std::make_unique<FileLock>();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);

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
        if (send (commandLine))
            return Outcome::handedOver;
        if (juce::Time::getMillisecondCounter() >= deadline)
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
    const auto now = juce::Time::getMillisecondCounter();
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
        if (! peerIsThisUser (peer) || peers.size() >= maxPeers)
        {
            ::close (peer);
            continue;
        }
        peers.push_back ({ peer, {}, now });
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
    }

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (found->bytes.getData()), (int)found->bytes.getSize());
    dropPeer (fd);
    if (receiver)
        receiver (text);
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

bool SingleInstance::send (const juce::String& commandLine)
{
    sockaddr_un address;
    if (! fillUnixAddress (getSocketFile(), address))
        return false;
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ! peerIsThisUser (fd))
    {
        ::close (fd);
        return false;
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
    ::close (fd);
    return sent;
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
