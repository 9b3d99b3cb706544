#pragma once

#include <juce_core/juce_core.h>

#include <sys/un.h>

namespace rvl::platform
{
/** Fills a Unix socket address for a path in the file system (never the abstract
    namespace); false when the path does not fit. */
bool fillUnixAddress (const juce::File& socketFile, sockaddr_un& address);

/** Whether the process at the other end of a connected Unix socket runs as our user. */
bool peerIsThisUser (int fd);

/** The address of a socket file, also one whose path is longer than a socket address holds:
    that one is reached as "/proc/self/fd/N/name" through a descriptor of its folder, held
    while this object lives, so bind, connect, lstat and unlink all name the same file. */
class UnixSocketPath
{
public:
    UnixSocketPath() = default;
    ~UnixSocketPath() { reset(); }

    /** False when even the name does not fit or the folder cannot be opened. */
    bool reset (const juce::File& socketFile);
    void reset();

    const sockaddr_un& getAddress() const noexcept { return address; }
    /** The path for calls that take one; names the socket file while this object lives. */
    const char* getPath() const noexcept { return address.sun_path; }

    UnixSocketPath (const UnixSocketPath&) = delete;
    UnixSocketPath& operator= (const UnixSocketPath&) = delete;

private:
    sockaddr_un address {};
    int folderFd = -1;
};
} // namespace rvl::platform
