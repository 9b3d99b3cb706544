/*
 * Lets tests prove that a piece of code does no heap work and takes no mutex. Each replaced
 * function first notes the call and then forwards it to the real implementation. A note is counted
 * in two independent ways: for the current thread while an AllocationScope is armed on it, and
 * globally while audio callback counting is on and the thread is inside the callback. The counters
 * only go up, so a scope works with differences from the values it saw at its start.
 */
#include "tests/support/AllocationCounter.h"

#include "dsp/RealtimeThread.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <pthread.h>

// Implementation notes: the C heap and the mutex entry points are replaced in the test
// executables by definitions that forward to glibc's own (__libc_malloc and friends, and the
// versioned __pthread_mutex_lock), so JUCE's HeapBlock (malloc/realloc) and CriticalSection
// (pthread_mutex_lock) are seen as well as operator new. Counting touches only
// constant-initialised thread-locals and relaxed atomics, so it neither allocates nor locks.
// Sanitizer runtimes interpose the same symbols; there only operator new and delete count.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RVL_COUNT_WHOLE_HEAP 0
#else
// Defined as 0 or 1 rather than left undefined, because countsTheWholeHeap() uses the value in an
// expression as well.
#define RVL_COUNT_WHOLE_HEAP 1
#endif

namespace
{
// Belongs to the thread, so a scope on one thread does not count the work of others.
thread_local bool armed = false;
thread_local std::uint64_t threadAllocations = 0;
thread_local std::uint64_t threadFrees = 0;
thread_local std::uint64_t threadLocks = 0;
// Sums armed allocations over all threads; there is no such total for frees or locks.
std::atomic<std::uint64_t> totalCount { 0 };
std::atomic<bool> audioCallbacksCounted { false };
std::atomic<std::uint64_t> audioCallbackAllocationCount { 0 };
std::atomic<std::uint64_t> audioCallbackFreeCount { 0 };
std::atomic<std::uint64_t> audioCallbackLockCount { 0 };

// Tests the thread's flag first, so threads outside the callback do not read the shared switch.
bool countingAudioCallback() noexcept
{
    return rvl::onAudioThread && audioCallbacksCounted.load (std::memory_order_relaxed);
}

// Runs before the allocation is tried, so a failed attempt counts as well. In an armed scope
// inside the audio callback, one call raises both the thread's count and the callback's.
void noteAllocation() noexcept
{
    if (armed)
    {
        ++threadAllocations;
        totalCount.fetch_add (1, std::memory_order_relaxed);
    }
    if (countingAudioCallback())
        audioCallbackAllocationCount.fetch_add (1, std::memory_order_relaxed);
}

void noteFree (const void* p) noexcept
{
    // Freeing null does no heap work, so it is not a fault in real-time code.
    if (p == nullptr)
        return;
    if (armed)
        ++threadFrees;
    if (countingAudioCallback())
        audioCallbackFreeCount.fetch_add (1, std::memory_order_relaxed);
}

#if RVL_COUNT_WHOLE_HEAP
// Only the replaced mutex entry points call it; under a sanitizer runtime they are not ours.
void noteLock() noexcept
{
    if (armed)
        ++threadLocks;
    if (countingAudioCallback())
        audioCallbackLockCount.fetch_add (1, std::memory_order_relaxed);
}
#endif
} // namespace

#if RVL_COUNT_WHOLE_HEAP
// The replacements must call these names: calling malloc or pthread_mutex_lock from inside their
// own replacement would recurse without end.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);
    int rvlRealMutexLock (pthread_mutex_t*);
    int rvlRealMutexTrylock (pthread_mutex_t*);
}
// Binds the private name to glibc's versioned symbol, which the replacement further down does not
// define. GLIBC_2.2.5 is the base symbol version on x86-64, so another architecture needs a
// different one.
__asm__(".symver rvlRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver rvlRealMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
// These go past the replaced malloc and free. The operators have already noted the call, and going
// through malloc would count each new twice.
void* heapAllocate (std::size_t size) noexcept { return __libc_malloc (size); }
void* heapAllocateAligned (std::size_t alignment, std::size_t size) noexcept { return __libc_memalign (alignment, size); }
void heapFree (void* p) noexcept { __libc_free (p); }
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Counts one event per call: realloc (p, 64) is one allocation and no free even if the block
    // moves, and realloc (p, 0) is one free.
    void* realloc (void* p, std::size_t size)
    {
        // Growing, shrinking or freeing through realloc all touch the heap.
        if (size == 0 && p != nullptr)
            noteFree (p);
        else
            noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        noteFree (p);
        __libc_free (p);
    }

    // Forwards to memalign, so the size need not be a multiple of the alignment here.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    // Reports errors through its return value and leaves the result untouched on failure. The
    // alignment must be a power of two and at least the size of a pointer: 24 is refused because
    // 24 & 23 is 16, not 0. A refused call has already been counted.
    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }

    // Noted before waiting, so a contended lock counts once however long it blocks.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        return rvlRealMutexLock (mutex);
    }

    // A failed attempt counts too, since real-time code is expected not to try a mutex at all.
    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock();
        return rvlRealMutexTrylock (mutex);
    }
}
#else
namespace
{
// In sanitizer builds malloc and free are not replaced here, so calling them does not count a
// second time and keeps the runtime's own checks working.
void* heapAllocate (std::size_t size) noexcept { return std::malloc (size); }
void* heapAllocateAligned (std::size_t alignment, std::size_t size) noexcept { return std::aligned_alloc (alignment, size); }
void heapFree (void* p) noexcept { std::free (p); }
} // namespace
#endif

namespace
{
void* allocateOrThrow (std::size_t size)
{
    noteAllocation();
    // A request for 0 bytes becomes 1, because operator new must return a non-null pointer on
    // success.
    if (void* p = heapAllocate (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as std::aligned_alloc in the sanitizer build may
    // require: 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32. A size of 0 stays 0 here
    // and is replaced by one full alignment unit below.
    auto rounded = (size + align - 1) / align * align;
    if (void* p = heapAllocateAligned (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

// Serves every form of delete: free accepts plain and aligned blocks alike, so the size and
// alignment arguments can be ignored.
void release (void* p) noexcept
{
    noteFree (p);
    heapFree (p);
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
// Does not go through allocateOrThrow, because failure must come back as null here.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return heapAllocate (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return heapAllocate (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Turns the exception from the shared helper into the null that the nothrow form promises.
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

namespace rvl::test
{
bool countsTheWholeHeap() noexcept { return RVL_COUNT_WHOLE_HEAP != 0; }

// Notes the thread's counters and the earlier armed state before arming. With nested scopes, if
// the outer starts at 10 and the inner at 12, three more allocations make the inner report 3 and
// the outer 5.
AllocationScope::AllocationScope() noexcept
    : startAllocations (threadAllocations)
    , startFrees (threadFrees)
    , startLocks (threadLocks)
    , wasArmed (armed)
{
    armed = true;
}

// Restores the earlier state instead of switching off, so an enclosing scope goes on counting. The
// scope must end on the thread that began it, because the flag belongs to that thread.
AllocationScope::~AllocationScope() { armed = wasArmed; }

// Reads the calling thread's counter, so asking from another thread would mix two unrelated
// counts.
std::uint64_t AllocationScope::allocations() const noexcept { return threadAllocations - startAllocations; }
std::uint64_t AllocationScope::frees() const noexcept { return threadFrees - startFrees; }
std::uint64_t AllocationScope::locks() const noexcept { return threadLocks - startLocks; }

// Not reset by any scope; compare two readings to get the count for a stretch of code.
std::uint64_t totalCountedAllocations() noexcept { return totalCount.load (std::memory_order_relaxed); }

// Switching on or off leaves the counts as they are, so a test that turns counting on again must
// subtract what was there before.
void countAudioCallbackAllocations (bool on) noexcept { audioCallbacksCounted.store (on); }

// The three counts are read separately, so while a callback is running they need not belong to the
// same moment.
std::uint64_t audioCallbackAllocations() noexcept { return audioCallbackAllocationCount.load(); }
std::uint64_t audioCallbackFrees() noexcept { return audioCallbackFreeCount.load(); }
std::uint64_t audioCallbackLocks() noexcept { return audioCallbackLockCount.load(); }
} // namespace rvl::test
