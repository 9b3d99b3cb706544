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
} // namespace rvl::platform
