#include "tests/support/AllocationCounter.h"

#include "dsp/RealtimeThread.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// The allocation counter is the proof behind every real-time test, so it must see
// an allocation when one happens and only on the thread that armed it.
TEST (AllocationCounter, countsAllocationsOnTheArmedThreadOnly)
{
    std::atomic<bool> go { false };
    std::uint64_t unarmedThreadCount = 99;
    std::thread other ([&]
                       {
                           while (! go.load())
                               std::this_thread::yield();
                           auto p = std::make_unique<int> (3);
                           unarmedThreadCount = rvl::test::AllocationScope().allocations();
                       });

    {
        rvl::test::AllocationScope scope;
        go = true;
        other.join();
        EXPECT_EQ (scope.realtimeFaults(), 0u);
        auto q = std::make_unique<double> (1.0);
        EXPECT_EQ (scope.allocations(), 1u);
    }
    EXPECT_EQ (unarmedThreadCount, 0u);
}

TEST (AllocationCounter, scopesNestAndRestoreTheOuterState)
{
    rvl::test::AllocationScope outer;
    {
        rvl::test::AllocationScope inner;
        auto p = std::make_unique<int> (1);
        EXPECT_EQ (inner.allocations(), 1u);
    }
    auto q = std::make_unique<int> (2);
    EXPECT_EQ (outer.allocations(), 2u);
}

// Over-aligned nothrow allocations must come from the same allocator that frees them,
// or sanitizer builds report a mismatch in code that uses them.
TEST (AllocationCounter, countsOverAlignedNothrowAllocations)
{
    struct alignas (64) Wide
    {
        float lanes[16];
    };
    rvl::test::AllocationScope scope;
    auto* w = new (std::nothrow) Wide();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (w) % 64, 0u);
    delete w;
    EXPECT_EQ (scope.allocations(), 1u);
}

namespace
{
// Keeps the compiler from pairing a malloc with its free and removing both.
void* keep (void* p)
{
    asm volatile(""
                 :
                 : "r"(p)
                 : "memory");
    return p;
}
} // namespace

// JUCE's HeapBlock (behind AudioBuffer and Array) calls malloc and realloc directly, and
// CriticalSection and std::mutex lock through pthread_mutex_lock: each must be seen, or a
// reallocation or a lock on the audio thread passes every real-time test.
TEST (AllocationCounter, seesTheCHeapAndMutexesWhereTheBuildAllowsIt)
{
    if (! rvl::test::countsTheWholeHeap())
        GTEST_SKIP() << "sanitizer builds own malloc and pthread_mutex_lock";

    struct Case
    {
        const char* name;
        std::function<void()> work;
        std::uint64_t allocations, frees, locks;
    };
    void* kept = nullptr;
    juce::CriticalSection section;
    std::mutex mutex;
    const Case cases[] = {
        { "malloc", [&]
          {
              kept = std::malloc (32);
          },
          1, 0, 0 },
        { "realloc grows", [&]
          {
              kept = std::realloc (kept, 4096);
          },
          1, 0, 0 },
        { "free", [&]
          {
              std::free (kept);
              kept = nullptr;
          },
          0, 1, 0 },
        { "calloc and free", []
          {
              std::free (keep (std::calloc (4, 8)));
          },
          1, 1, 0 },
        { "posix_memalign", []
          {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 128) == 0)
                  std::free (keep (p));
          },
          1, 1, 0 },
        { "aligned_alloc", []
          {
              std::free (keep (std::aligned_alloc (64, 128)));
          },
          1, 1, 0 },
        { "AudioBuffer grows", []
          {
              juce::AudioBuffer<float> b (2, 16);
              b.setSize (2, 4096);
          },
          2, 2, 0 },
        { "CriticalSection", [&]
          {
              const juce::ScopedLock sl (section);
          },
          0, 0, 1 },
        { "std::mutex try_lock", [&]
          {
              if (mutex.try_lock())
                  mutex.unlock();
          },
          0, 0, 1 },
        { "std::vector", []
          {
              std::vector<int> v (3);
          },
          1, 1, 0 },
    };
    for (const auto& c : cases)
    {
        std::uint64_t allocations, frees, locks;
        {
            rvl::test::AllocationScope scope;
            c.work();
            allocations = scope.allocations();
            frees = scope.frees();
            locks = scope.locks();
        }
        EXPECT_EQ (allocations, c.allocations) << c.name;
        EXPECT_EQ (frees, c.frees) << c.name;
        EXPECT_EQ (locks, c.locks) << c.name;
    }
}

// The engine's tests read the audio-callback counters from another thread: a planted
// allocation, free or lock on a thread marked as the audio thread must each show there.
TEST (AllocationCounter, countsEachRealtimeFaultOnAThreadMarkedAsTheAudioThread)
{
    if (! rvl::test::countsTheWholeHeap())
        GTEST_SKIP() << "sanitizer builds own malloc and pthread_mutex_lock";

    std::mutex mutex;
    void* block = std::malloc (64);
    rvl::test::countAudioCallbackAllocations (true);
    const auto allocations = rvl::test::audioCallbackAllocations();
    const auto frees = rvl::test::audioCallbackFrees();
    const auto locks = rvl::test::audioCallbackLocks();
    std::thread audio ([&]
                       {
                           const rvl::AudioThreadScope marked;
                           void* planted = keep (std::malloc (16)); // one allocation
                           std::free (block); // one free (of a block made elsewhere)
                           mutex.lock(); // one lock
                           mutex.unlock();
                           rvl::test::countAudioCallbackAllocations (false);
                           std::free (planted); // not counted: counting is off
                       });
    audio.join();
    EXPECT_EQ (rvl::test::audioCallbackAllocations() - allocations, 1u);
    EXPECT_EQ (rvl::test::audioCallbackFrees() - frees, 1u);
    EXPECT_EQ (rvl::test::audioCallbackLocks() - locks, 1u);
}
