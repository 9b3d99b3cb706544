#pragma once

#include <cstdint>
#include <string>

namespace rvl::platform
{
/** The memory this process holds privately, in bytes: the kernel's "Private_Clean" plus
    "Private_Dirty" of /proc/self/smaps_rollup, the pages no other process maps. False when
    the figure cannot be read. [any thread, not real-time] */
bool queryProcessPrivateMemory (std::uint64_t& bytes);

/** The private figure of an smaps_rollup text, in bytes; false when either field is
    absent or malformed. */
bool parsePrivateMemory (const std::string& smapsRollupText, std::uint64_t& bytes);
} // namespace rvl::platform
