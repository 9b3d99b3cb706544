/*
 * Locks the process's pages in memory and reports how much the kernel counts as locked. The lock
 * is tried once per process, while the amount is read afresh on each call.
 */
#include "platform/MemoryLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace rvl::platform
{
MemoryLockOutcome lockProcessMemory() noexcept
{
    // A failure is kept as well, so later calls return the first error without trying again.
    static const MemoryLockOutcome outcome = []
    {
        // Without MCL_ONFAULT (kernels before 4.4) MCL_CURRENT would make every reserved
        // page resident at once: there nothing is locked.
        MemoryLockOutcome o;
        if (::mlockall (MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0)
            o.locked = true;
        else
            o.error = errno;
        return o;
    }();
    return outcome;
}

unsigned long long lockedProcessMemoryBytes() noexcept
{
    auto* file = std::fopen ("/proc/self/smaps_rollup", "re");
    if (file == nullptr)
        return 0;
    unsigned long long kilobytes = 0;
    char line[256];
    while (std::fgets (line, sizeof (line), file) != nullptr)
        if (std::strncmp (line, "Locked:", 7) == 0)
        {
            // "Locked: 12 kB" gives 12, returned as 12288 bytes; without such a line the result
            // stays 0.
            std::sscanf (line + 7, "%llu", &kilobytes);
            break;
        }
    std::fclose (file);
    return kilobytes * 1024;
}
} // namespace rvl::platform
