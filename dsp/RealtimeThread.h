#pragma once

#include <atomic>
#include <cstdint>

namespace rvl
{
/** Set on the audio device thread while the engine's callback runs; real-time code
    reads it to count work that should never happen there. [audio thread writes] */
inline thread_local bool onAudioThread = false;

/** Process-wide counts of DSP-state allocations and frees made on the audio thread.
    Both should stay zero; reports and tests read them. [any thread] */
extern std::atomic<std::uint64_t> realtimeAllocationCount;
extern std::atomic<std::uint64_t> realtimeFreeCount;

/** Marks the current thread as the audio thread for its lifetime and restores the
    previous flag on exit, so nested scopes behave. [audio thread] */
class AudioThreadScope
{
public:
    AudioThreadScope() noexcept
        : previous (onAudioThread)
    {
        onAudioThread = true;
    }
    ~AudioThreadScope() { onAudioThread = previous; }

    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;

private:
    bool previous;
};

/** Adds one to the allocation count when called on the audio thread. [any thread] */
inline void noteRealtimeAllocation() noexcept
{
    if (onAudioThread)
        realtimeAllocationCount.fetch_add (1, std::memory_order_relaxed);
}

/** Adds one to the free count when called on the audio thread. [any thread] */
inline void noteRealtimeFree() noexcept
{
    if (onAudioThread)
        realtimeFreeCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace rvl
