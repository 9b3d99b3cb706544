/*
 * A blocking Unix stream client whose whole connection state is one descriptor, with -1 meaning
 * closed. connect drops any earlier connection before it tries a new one, and each failure leaves
 * the descriptor at -1. Reads only poll, while send may wait until the peer makes room.
 */
#include "platform/LocalSocketClient.h"

#include "platform/UnixSocketAddress.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvl::platform
{
LocalSocketClient::LocalSocketClient() = default;

LocalSocketClient::~LocalSocketClient()
{
    close();
}

bool LocalSocketClient::connect (const juce::File& socketFile)
{
    close();
    UnixSocketPath path;
    if (! path.reset (socketFile))
        return false;
    fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto& address = path.getAddress();
    int result;
    do
        result = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address));
    while (result != 0 && errno == EINTR);
    // A connection that was made is still given up when the peer fails the user check.
    if (result != 0 || ! peerIsThisUser (fd))
    {
        close();
        return false;
    }
    return true;
}

int LocalSocketClient::bytesAvailable() const
{
    int waiting = 0;
    if (fd < 0 || ::ioctl (fd, FIONREAD, &waiting) != 0)
        return -1;
    return waiting;
}

int LocalSocketClient::read (void* destination, int maxBytes)
{
    if (fd < 0 || maxBytes <= 0)
        return -1;
    for (;;)
    {
        // The descriptor itself is blocking; this flag keeps just this call from waiting.
        const auto got = ::recv (fd, destination, (size_t)maxBytes, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return got >= 0 ? (int)got : -1;
    }
}

bool LocalSocketClient::send (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);
    while (fd >= 0 && numBytes > 0)
    {
        const auto sent = ::send (fd, bytes, numBytes, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // The socket may take part of a block: if 600 of 1000 bytes went out, the next round sends
        // the last 400.
        bytes += sent;
        numBytes -= (size_t)sent;
    }
    return fd >= 0;
}

void LocalSocketClient::close()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}
} // namespace rvl::platform
