#include "platform/MemoryLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
bool mayLockWithoutLimit() noexcept
{
    rlimit limit {};
    if (::getrlimit (RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY)
        return true;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    return ::syscall (SYS_capget, &header, data) == 0 && (data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32))) != 0;
}
} // namespace

MemoryLockOutcome lockProcessMemory() noexcept
{
    static const MemoryLockOutcome outcome = []
    {
        MemoryLockOutcome o;
        // Under a finite limit a locked process's later mappings count against it and are
        // refused once it is reached: only a process that may lock everything asks.
        if (! mayLockWithoutLimit())
        {
            o.error = ENOMEM;
            return o;
        }
        // Without MCL_ONFAULT (kernels before 4.4) MCL_CURRENT would make every reserved
        // page resident at once: there nothing is locked.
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
            std::sscanf (line + 7, "%llu", &kilobytes);
            break;
        }
    std::fclose (file);
    return kilobytes * 1024;
}
} // namespace rvl::platform
