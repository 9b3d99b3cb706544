#pragma once

#include <cstdint>
#include <string>

namespace rvl::platform
{
/** Physical memory the system can give to programs without swapping, in bytes: the
    kernel's "MemAvailable" figure from /proc/meminfo. In a container this may be the
    host's figure. False when the figure cannot be read. [any thread, not real-time] */
bool queryAvailablePhysicalMemory (std::uint64_t& bytes);

/** The "MemAvailable" figure of a /proc/meminfo text, in bytes; false when absent or
    malformed. */
bool parseMemAvailable (const std::string& meminfoText, std::uint64_t& bytes);
} // namespace rvl::platform
