#include "platform/MemoryLock.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using namespace rvl;

/** Whether this process may lock everything it maps: root, or no memory-lock limit. */
bool mayLockEverything()
{
    rlimit limit {};
    return ::geteuid() == 0 || (::getrlimit (RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY);
}

constexpr std::size_t mebibyte = 1024 * 1024;

/** The process's mapped size ("VmSize" of /proc/self/status), in bytes. */
std::size_t mappedBytes()
{
    auto* file = std::fopen ("/proc/self/status", "re");
    std::size_t kilobytes = 0;
    char line[256];
    while (file != nullptr && std::fgets (line, sizeof (line), file) != nullptr)
        if (std::strncmp (line, "VmSize:", 7) == 0)
            std::sscanf (line + 7, "%zu", &kilobytes);
    if (file != nullptr)
        std::fclose (file);
    return kilobytes * 1024;
}

/** Drops CAP_IPC_LOCK from the calling process's effective set. */
bool dropMemoryLockCapability()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall (SYS_capget, &header, data) != 0)
        return false;
    data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
    return ::syscall (SYS_capset, &header, data) == 0;
}
} // namespace

TEST (MemoryLockTest, pagesTouchedAfterTheLockStayResidentAndReservedOnesAreNotMadeResident)
{
    if (! mayLockEverything())
        GTEST_SKIP() << "this user may not lock all of its memory";
    const auto outcome = platform::lockProcessMemory();
    ASSERT_TRUE (outcome.locked) << "errno " << outcome.error;
    EXPECT_EQ (platform::lockProcessMemory().locked, true); // asked once, the same outcome

    // A reservation that nobody touches, as a thread stack or an arena is.
    const auto before = platform::lockedProcessMemoryBytes();
    auto* reserved = ::mmap (nullptr, 64 * mebibyte, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (reserved, MAP_FAILED);
    EXPECT_LT (platform::lockedProcessMemoryBytes(), before + 4 * mebibyte);

    // Touched later: locked as it is touched (give or take a page the process let go meanwhile).
    std::memset (reserved, 1, 16 * mebibyte);
    EXPECT_GE (platform::lockedProcessMemoryBytes(), before + 15 * mebibyte);
    ::munmap (reserved, 64 * mebibyte);
}

TEST (MemoryLockTest, underAFiniteLimitNothingIsLockedAndLaterAllocationsAreNotRefused)
{
    // In a child: the limit and the capability change for good.
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Room for what is mapped now, not for the 256 MiB that come after.
        const rlimit limit { mappedBytes() + 64 * mebibyte, mappedBytes() + 64 * mebibyte };
        if (::setrlimit (RLIMIT_MEMLOCK, &limit) != 0 || (::geteuid() == 0 && ! dropMemoryLockCapability()))
            ::_exit (10);
        const auto outcome = platform::lockProcessMemory();
        if (outcome.locked || outcome.error != ENOMEM)
            ::_exit (11);
        auto* later = ::mmap (nullptr, 256 * mebibyte, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::_exit (later == MAP_FAILED ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 10)
        GTEST_SKIP() << "the memory-lock limit cannot be raised above the process's size here (no CAP_SYS_RESOURCE)";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "11: the lock was asked for; 12: a later mapping was refused";
}
