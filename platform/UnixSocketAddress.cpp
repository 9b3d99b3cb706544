/*
 * Turns socket file paths into addresses that fit sockaddr_un, and compares a connected peer's
 * user with ours. A path that fits is copied as it is; for a longer one, UnixSocketPath opens the
 * parent folder and writes a short path that goes through that descriptor. Address and descriptor
 * therefore belong together, and both are replaced on the next reset.
 */
#include "platform/UnixSocketAddress.h"

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
bool copyPath (const std::string& path, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    // One byte must stay zero as the terminator: with Linux's 108-byte sun_path, 107 bytes fit and
    // 108 do not.
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}
} // namespace

bool fillUnixAddress (const juce::File& socketFile, sockaddr_un& address)
{
    return copyPath (socketFile.getFullPathName().toStdString(), address);
}

bool peerIsThisUser (int fd)
{
    ucred credentials {};
    socklen_t length = sizeof (credentials);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

bool UnixSocketPath::reset (const juce::File& socketFile)
{
    reset();
    // A failed attempt leaves the address zeroed, so the second one below starts clean.
    if (fillUnixAddress (socketFile, address))
        return true;

    const auto name = socketFile.getFileName().toStdString();
    if (name.empty())
        return false;
    // O_PATH gives a descriptor that only names the folder, so no read permission on the folder
    // itself is needed.
    folderFd = ::open (socketFile.getParentDirectory().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    // With descriptor 7 the prefix "/proc/self/fd/7/" takes 16 bytes, which leaves 91 for the
    // name.
    if (copyPath ("/proc/self/fd/" + std::to_string (folderFd) + "/" + name, address))
        return true;
    reset();
    return false;
}

void UnixSocketPath::reset()
{
    if (folderFd >= 0)
        ::close (folderFd);
    folderFd = -1;
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
}
} // namespace rvl::platform
