#include "tests/support/AllocationCounter.h"

#include "dsp/RealtimeThread.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local std::uint64_t threadCount = 0;
std::atomic<std::uint64_t> totalCount { 0 };
std::atomic<bool> audioCallbacksCounted { false };
std::atomic<std::uint64_t> audioCallbackCount { 0 };

void noteAllocation() noexcept
{
    if (armed)
    {
        ++threadCount;
        totalCount.fetch_add (1, std::memory_order_relaxed);
    }
    if (rvl::onAudioThread && audioCallbacksCounted.load (std::memory_order_relaxed))
        audioCallbackCount.fetch_add (1, std::memory_order_relaxed);
}

void* allocateOrThrow (std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    auto align = static_cast<std::size_t> (alignment);
    auto rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace rvl::test
{
AllocationScope::AllocationScope() noexcept
    : startCount (threadCount), wasArmed (armed)
{
    armed = true;
}

AllocationScope::~AllocationScope() { armed = wasArmed; }

std::uint64_t AllocationScope::allocations() const noexcept { return threadCount - startCount; }

std::uint64_t totalCountedAllocations() noexcept { return totalCount.load (std::memory_order_relaxed); }

void countAudioCallbackAllocations (bool on) noexcept { audioCallbacksCounted.store (on); }

std::uint64_t audioCallbackAllocations() noexcept { return audioCallbackCount.load(); }
} // namespace rvl::test
