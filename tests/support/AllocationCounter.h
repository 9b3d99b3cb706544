#pragma once

#include <cstdint>

namespace rvl::test
{
/** Counts heap allocations made on the calling thread while a scope is armed.
    The test executables replace the global operator new so that real-time code
    can be shown to allocate nothing. [any thread] */
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();

    /** Allocations made on this thread since the scope began. */
    std::uint64_t allocations() const noexcept;

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

private:
    std::uint64_t startCount;
    bool wasArmed;
};

/** Allocations counted on all threads while any scope was armed. */
std::uint64_t totalCountedAllocations() noexcept;

/** While on, allocations made inside the engine's audio callback (rvl::onAudioThread) are
    counted on whatever thread runs it, such as a real device's. [any thread] */
void countAudioCallbackAllocations (bool on) noexcept;
std::uint64_t audioCallbackAllocations() noexcept;
} // namespace rvl::test
