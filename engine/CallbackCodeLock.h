#pragma once

#include "platform/AudioCodeLock.h"

#include <atomic>

namespace rvl
{
/** Locks the callback's code in memory once per process (platform::lockAudioCode): under
    memory pressure the kernel drops unlocked code pages, and the callback then waits for
    each one it runs. Called before a device opens, so that no callback waits behind the
    framework's callback lock while it runs, and again (then at no cost) as a device starts.
    [any thread but the audio thread] */
inline void lockCallbackCodeOnce() noexcept
{
    static std::atomic<bool> done { false };
    if (! done.exchange (true))
        platform::lockAudioCode();
}
} // namespace rvl
