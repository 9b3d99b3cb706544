/*
 * Checks the sum of a process's private pages, first on fixed texts in the form of Linux's
 * smaps_rollup and then on the test process itself. The parser needs both private fields, each
 * present once with a number and the kB unit, and refuses the text otherwise.
 */
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

namespace rvl::platform
{
TEST (ProcessMemory, theRollupsPrivateCleanAndDirtyPagesAddUpAndAnythingElseIsRefused)
{
    // Only the two Private_ lines count: 1000 + 30000 = 31000 kB, times 1024 for bytes. The Rss,
    // Pss, shared and swap figures are there to be left out.
    const std::string rollup = "55d0c0a00000-7ffd5f5fe000 ---p 00000000 00:00 0                          [rollup]\n"
                               "Rss:              123456 kB\nPss:               99999 kB\nShared_Clean:      20000 kB\n"
                               "Private_Clean:      1000 kB\nPrivate_Dirty:     30000 kB\nSwap:                  0 kB\n";
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        { "a real rollup", rollup, true, 31000ull * 1024 },
        { "no dirty pages line", "Private_Clean: 4 kB\n", false, 0 },
        { "a field twice", "Private_Clean: 4 kB\nPrivate_Clean: 4 kB\nPrivate_Dirty: 4 kB\n", false, 0 },
        { "no unit", "Private_Clean: 4\nPrivate_Dirty: 4 kB\n", false, 0 },
        { "not a number", "Private_Clean: x kB\nPrivate_Dirty: 4 kB\n", false, 0 },
        { "too large to hold in bytes", "Private_Clean: 99999999999999999999 kB\nPrivate_Dirty: 4 kB\n", false, 0 },
        { "empty", "", false, 0 },
    };
    for (const auto& c : cases)
    {
        // No row expects 7, so it shows whether a refused text wrote to the result.
        std::uint64_t bytes = 7;
        EXPECT_EQ (parsePrivateMemory (c.text, bytes), c.ok) << c.name;
        EXPECT_EQ (bytes, c.ok ? c.bytes : 7u) << c.name << ": written only on success";
    }

    std::uint64_t own = 0;
    ASSERT_TRUE (queryProcessPrivateMemory (own));
    EXPECT_GT (own, 1024u * 1024u) << "a running test holds more than a MiB of its own";
}
} // namespace rvl::platform
