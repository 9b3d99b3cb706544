#pragma once

#include <atomic>

namespace rvl
{
/** The process-wide Live (on air) switch: off at every start, never saved. While it is on,
    opening projects, device changes, Reset Mix and removing plug-ins or Returns are
    refused with liveLockedMessage. [message thread] */
std::atomic<bool>& liveModeFlag();

inline constexpr const char* liveLockedMessage = "Locked while Live is on. Turn Live off first.";
} // namespace rvl
