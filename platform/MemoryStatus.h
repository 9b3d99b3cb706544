#pragma once

#include <cstdint>
#include <string>

namespace rvl::platform
{
/** Physical memory the system can give this process without swapping, in bytes: the
    kernel's "MemAvailable" figure from /proc/meminfo, or the headroom of the process's
    memory control groups where that is lower (in a container the kernel's figure is the
    host's). False when the figure cannot be read. [any thread, not real-time] */
bool queryAvailablePhysicalMemory (std::uint64_t& bytes);

/** The "MemAvailable" figure of a /proc/meminfo text, in bytes; false when absent or
    malformed. */
bool parseMemAvailable (const std::string& meminfoText, std::uint64_t& bytes);

/** The lowest headroom of the memory control groups that a /proc/self/cgroup text names
    and of their ancestors up to where the hierarchy is mounted (a /proc/self/mountinfo
    text): each level's limit minus its usage, the reclaimable inactive file cache not
    counted as used. Reads cgroup v2 ("memory.max", "memory.current", "memory.stat") and v1
    ("memory.limit_in_bytes", "memory.usage_in_bytes", "memory.stat"). False when no level
    has a limit or nothing can be read. */
bool controlGroupMemoryHeadroom (const std::string& cgroupText, const std::string& mountInfoText, std::uint64_t& bytes);
} // namespace rvl::platform
