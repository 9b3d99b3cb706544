#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <memory>
#include <thread>

// The allocation counter is the proof behind every real-time test, so it must see
// an allocation when one happens and only on the thread that armed it.
TEST (AllocationCounter, countsAllocationsOnTheArmedThreadOnly)
{
    std::atomic<bool> go { false };
    std::uint64_t unarmedThreadCount = 99;
    std::thread other ([&] {
        while (! go.load())
            std::this_thread::yield();
        auto p = std::make_unique<int> (3);
        unarmedThreadCount = rvl::test::AllocationScope().allocations();
    });

    {
        rvl::test::AllocationScope scope;
        go = true;
        other.join();
        EXPECT_EQ (scope.allocations(), 0u);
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
    struct alignas (64) Wide { float lanes[16]; };
    rvl::test::AllocationScope scope;
    auto* w = new (std::nothrow) Wide();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (w) % 64, 0u);
    delete w;
    EXPECT_EQ (scope.allocations(), 1u);
}
