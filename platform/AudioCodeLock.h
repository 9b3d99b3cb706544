#pragma once

#include <cstddef>

namespace rvl::platform
{
/** What one lockAudioCode() call kept resident. */
struct AudioCodeLock
{
    std::size_t lockedBytes = 0; ///< read-only pages now locked in memory
    std::size_t refusedBytes = 0; ///< pages the kernel refused (the locked-memory limit, mostly)
    bool programLocked = false; ///< every read-only segment of the program itself is locked
};

/** Locks the code and constants (the read-only loaded segments) of the program and of the
    libraries the audio path runs in (the sound-server clients, the C and maths libraries),
    so that memory pressure from other programs cannot page them out and the audio thread
    never faults them back in from disk mid-callback. The program comes first; an object
    that does not fit under the locked-memory limit is left out. Repeated calls lock again
    what was unlocked since. Takes milliseconds: never on the audio thread.
    [any thread but the audio thread] */
AudioCodeLock lockAudioCode() noexcept;

/** The read-only loaded segments of the program itself, page-aligned: `count` ranges at
    most are written to starts/lengths; returns how many there are. [any thread] */
int programCodeRanges (void** starts, std::size_t* lengths, int count) noexcept;
} // namespace rvl::platform
