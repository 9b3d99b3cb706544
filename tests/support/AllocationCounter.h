#pragma once

#include <cstdint>

namespace rvl::test
{
/** True when the test executables count the C heap (malloc, calloc, realloc, the aligned
    forms, free) and mutex acquisitions as well as operator new and delete. Sanitizer
    builds own those symbols themselves, so there only operator new and delete are seen. */
bool countsTheWholeHeap() noexcept;

/** Counts heap work made on the calling thread while a scope is armed: allocations (every
    operator new and the malloc family), frees (every operator delete and free) and mutex
    acquisitions (pthread_mutex_lock and trylock, behind std::mutex and juce::CriticalSection).
    The test executables replace those functions so that real-time code can be shown to do
    none of them. [any thread] */
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();

    /** Allocations made on this thread since the scope began. */
    std::uint64_t allocations() const noexcept;
    /** Frees made on this thread since the scope began. */
    std::uint64_t frees() const noexcept;
    /** Mutex acquisitions (and attempts) made on this thread since the scope began. */
    std::uint64_t locks() const noexcept;
    /** Allocations, frees and locks together: real-time code makes none of them. */
    std::uint64_t realtimeFaults() const noexcept { return allocations() + frees() + locks(); }

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

private:
    std::uint64_t startAllocations, startFrees, startLocks;
    bool wasArmed;
};

/** Allocations counted on all threads while any scope was armed. */
std::uint64_t totalCountedAllocations() noexcept;

/** While on, allocations, frees and mutex acquisitions made inside the engine's audio
    callback (rvl::onAudioThread) are counted on whatever thread runs it, such as a real
    device's. [any thread] */
void countAudioCallbackAllocations (bool on) noexcept;
std::uint64_t audioCallbackAllocations() noexcept;
std::uint64_t audioCallbackFrees() noexcept;
std::uint64_t audioCallbackLocks() noexcept;

/** Allocations, frees and locks inside the audio callback together: any one is a fault. */
inline std::uint64_t audioCallbackRealtimeFaults() noexcept
{
    return audioCallbackAllocations() + audioCallbackFrees() + audioCallbackLocks();
}
} // namespace rvl::test
