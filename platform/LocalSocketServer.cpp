#include "platform/LocalSocketServer.h"

#include "platform/UnixSocketAddress.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

/*  Implementation notes: a name in use is probed with a non-blocking connect. Only
    ECONNREFUSED proves that nobody listens any more (the owner was killed and left its file);
    a connection, a full backlog (EAGAIN) or anything else counts as a live owner or an
    unknown state, and the file stays. The client is served from the caller's tick, so every
    descriptor is non-blocking and every call returns at once. */

namespace rvl::platform
{
namespace
{
enum class Probe
{
    answered,
    refused,
    gone, // the file went away meanwhile
    unknown
};

Probe probe (const sockaddr_un& address)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Probe::unknown;
    const int result = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address));
    const int connectError = errno;
    ::close (fd);
    if (result == 0 || connectError == EAGAIN || connectError == EINPROGRESS)
        return Probe::answered;
    if (connectError == ENOENT)
        return Probe::gone;
    return connectError == ECONNREFUSED ? Probe::refused : Probe::unknown;
}

juce::String errnoText (const juce::String& what, int code)
{
    return what + " (errno " + juce::String (code) + ")";
}
} // namespace

LocalSocketServer::LocalSocketServer()
    : path (std::make_unique<UnixSocketPath>())
{
}

LocalSocketServer::~LocalSocketServer()
{
    close();
}

LocalSocketServer::OpenOutcome LocalSocketServer::open (const juce::File& file)
{
    close();
    error.clear();
    socketFile = file;

    if (! path->reset (socketFile))
    {
        error = "The socket path is too long: " + socketFile.getFullPathName();
        return OpenOutcome::failed;
    }
    const auto& address = path->getAddress();

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
        {
            error = errnoText ("Cannot create a socket", errno);
            return OpenOutcome::failed;
        }
        if (bindAndListen (fd))
            return OpenOutcome::listening;

        const int bindError = errno;
        ::close (fd);
        if (bindError != EADDRINUSE)
        {
            error = errnoText ("Cannot listen at " + socketFile.getFullPathName(), bindError);
            path->reset();
            return OpenOutcome::failed;
        }

        const auto found = probe (address);
        if (found == Probe::answered)
        {
            path->reset();
            return OpenOutcome::owned;
        }
        if (found == Probe::gone)
            continue;
        if (found == Probe::unknown)
        {
            error = socketFile.getFullPathName() + " is in use and did not refuse a connection";
            path->reset();
            return OpenOutcome::failed;
        }

        // Refused: a dead instance's socket, removed only when it is a socket of ours.
        struct stat info
        {
        };
        if (::lstat (address.sun_path, &info) != 0 || ! S_ISSOCK (info.st_mode) || info.st_uid != ::geteuid()
            || ::unlink (address.sun_path) != 0)
        {
            error = socketFile.getFullPathName() + " is in the way and is not our socket";
            path->reset();
            return OpenOutcome::failed;
        }
    }
    error = socketFile.getFullPathName() + " came back while it was being replaced";
    path->reset();
    return OpenOutcome::failed;
}

bool LocalSocketServer::bindAndListen (int fd)
{
    const auto& address = path->getAddress();
    const auto oldMask = ::umask (0177);
    const bool bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    const int bindError = errno;
    ::umask (oldMask);
    if (! bound)
    {
        errno = bindError;
        return false;
    }
    if (::chmod (address.sun_path, 0600) != 0 || ::listen (fd, 4) != 0)
    {
        const int listenError = errno;
        ::unlink (address.sun_path);
        errno = listenError == EADDRINUSE ? EIO : listenError;
        return false;
    }
    listenFd = fd;
    return true;
}

void LocalSocketServer::close()
{
    disconnectClient();
    if (listenFd >= 0)
    {
        ::close (listenFd);
        listenFd = -1;
        // Only the file this server bound: a path re-bound by another instance is left alone
        // because the socket is only closed after a successful open.
        ::unlink (path->getPath());
    }
    path->reset();
}

bool LocalSocketServer::acceptClient()
{
    if (clientFd >= 0)
        return true;
    while (listenFd >= 0)
    {
        const int peer = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return false;
        }
        if (! peerIsThisUser (peer))
        {
            ::close (peer);
            continue;
        }
        clientFd = peer;
        return true;
    }
    return false;
}

int LocalSocketServer::refuseWaiting()
{
    int refused = 0;
    while (listenFd >= 0 && clientFd >= 0)
    {
        const int peer = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        ::close (peer);
        ++refused;
    }
    return refused;
}

int LocalSocketServer::bytesWaiting()
{
    if (clientFd < 0)
        return -1;
    int waiting = 0;
    if (::ioctl (clientFd, FIONREAD, &waiting) != 0)
        return -1;
    if (waiting > 0)
        return waiting;

    // Nothing queued: tell a quiet client from one that has hung up.
    char probeByte = 0;
    const auto got = ::recv (clientFd, &probeByte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return 1;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return -1;
}

int LocalSocketServer::read (void* destination, int maxBytes)
{
    if (clientFd < 0 || maxBytes <= 0)
        return -1;
    for (;;)
    {
        const auto got = ::recv (clientFd, destination, (size_t)maxBytes, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return got > 0 ? (int)got : -1;
    }
}

bool LocalSocketServer::send (const void* data, size_t numBytes)
{
    if (clientFd < 0)
        return false;
    ssize_t sent;
    do
        sent = ::send (clientFd, data, numBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent >= 0 && (size_t)sent == numBytes;
}

void LocalSocketServer::disconnectClient()
{
    if (clientFd >= 0)
    {
        ::close (clientFd);
        clientFd = -1;
    }
}
} // namespace rvl::platform
