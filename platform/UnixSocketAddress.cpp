#include "platform/UnixSocketAddress.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace rvl::platform
{
bool fillUnixAddress (const juce::File& socketFile, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

bool peerIsThisUser (int fd)
{
    ucred credentials {};
    socklen_t length = sizeof (credentials);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}
} // namespace rvl::platform
