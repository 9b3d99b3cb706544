/*
 * Waits for other processes to end by polling a pidfd. hasProcessEnded opens one for a single
 * question, while WatchedProcess keeps one for its lifetime and hands it on when moved, so a
 * descriptor has one owner that closes it.
 */
#include "platform/ProcessExitWatch.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace rvl::platform
{
namespace
{
int openWatch (int processId)
{
    return processId > 0 ? (int)::syscall (SYS_pidfd_open, (pid_t)processId, 0) : -1;
}

// The descriptor turns readable once the process has terminated, reaped or not.
bool becameReadable (int fd, int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    int ready = 0;
    do
        ready = ::poll (&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}
} // namespace

bool hasProcessEnded (int processId, int timeoutMs)
{
    if (processId <= 0)
        return false;

    const int fd = openWatch (processId);
    // ESRCH means there is no such process, hence ended; another failure leaves the matter unknown
    // and answers false.
    if (fd < 0)
        return errno == ESRCH;
    const bool ended = becameReadable (fd, timeoutMs);
    ::close (fd);
    return ended;
}

WatchedProcess::WatchedProcess (int id)
    : processId (id)
    , descriptor (openWatch (id))
{
}

WatchedProcess::~WatchedProcess()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

// The source is left with id 0 and descriptor -1, so its destructor closes nothing.
WatchedProcess::WatchedProcess (WatchedProcess&& other) noexcept
    : processId (std::exchange (other.processId, 0))
    , descriptor (std::exchange (other.descriptor, -1))
{
}

WatchedProcess& WatchedProcess::operator= (WatchedProcess&& other) noexcept
{
    // Without this test a self-move would close the descriptor and go on holding its number.
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);
        processId = std::exchange (other.processId, 0);
        descriptor = std::exchange (other.descriptor, -1);
    }
    return *this;
}

bool WatchedProcess::waitForEnd (int timeoutMs) const
{
    return descriptor >= 0 && becameReadable (descriptor, timeoutMs);
}
} // namespace rvl::platform
