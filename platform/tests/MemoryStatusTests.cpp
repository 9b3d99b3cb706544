#include "platform/MemoryStatus.h"

#include <gtest/gtest.h>

namespace rvl::platform
{
TEST (MemoryStatus, readsMemAvailableInBytesAndRefusesAMissingOrMalformedLine)
{
    const struct
    {
        const char* text;
        bool ok;
        std::uint64_t bytes;
    } cases[] = {
        { "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    1572864 kB\nBuffers: 1 kB\n", true, 1610612736ull },
        { "MemAvailable: 0 kB", true, 0 },
        { "MemTotal: 100 kB\nMemFree: 100 kB\n", false, 0 },
        { "MemAvailable:  kB\n", false, 0 },
        { "MemAvailable: 12x kB\n", false, 0 },
        { "MemAvailable: 99999999999999999999999 kB\n", false, 0 },
        { "XMemAvailable: 5 kB\n", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        std::uint64_t bytes = 77;
        EXPECT_EQ (parseMemAvailable (c.text, bytes), c.ok);
        EXPECT_EQ (bytes, c.ok ? c.bytes : 77u);
    }

    std::uint64_t live = 0;
    EXPECT_TRUE (queryAvailablePhysicalMemory (live));
    EXPECT_GT (live, 0u);
}
} // namespace rvl::platform
