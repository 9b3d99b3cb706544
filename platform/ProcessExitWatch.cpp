#include "platform/ProcessExitWatch.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
bool hasProcessEnded (int processId, int timeoutMs)
{
    if (processId <= 0)
        return false;

    const int fd = (int)::syscall (SYS_pidfd_open, (pid_t)processId, 0);
    if (fd < 0)
        return errno == ESRCH;

    // The descriptor turns readable once the process has terminated, reaped or not.
    pollfd entry { fd, POLLIN, 0 };
    int ready = 0;
    do
        ready = ::poll (&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    ::close (fd);
    return ready > 0;
}
} // namespace rvl::platform
