#include "platform/MemoryLock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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

    // Touched later: locked as it is touched.
    std::memset (reserved, 1, 16 * mebibyte);
    EXPECT_GE (platform::lockedProcessMemoryBytes(), before + 16 * mebibyte);
    ::munmap (reserved, 64 * mebibyte);
}
