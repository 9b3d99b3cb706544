/*
 * Runs the scheduling and clock calls on live threads and checks what each thread then reads back
 * about itself. The scheduling tests work inside a thread they start and join, so a changed class
 * or nice value stays off the thread that runs the tests. One number describes both kinds of
 * thread: the real-time priority, or else the negated nice value, which is 0 for an ordinary
 * thread. The clock tests compare differences between two readings with wide limits, since the
 * machine may stall at any point.
 */
#include "platform/MonotonicClock.h"
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace rvl::platform;

TEST (ThreadPriority, aRealtimeRequestIsGrantedOnceAndThenReportedAsAlreadyRealtime)
{
    std::thread worker ([]
                        {
                            const auto first = requestRealtimeForCurrentThread (50);
                            // Where the system denies real-time scheduling, the test still holds
                            // the refusal to its contract: a non-zero error, and a thread left at
                            // normal scheduling.
                            if (! first.granted)
                            {
                                EXPECT_NE (first.error, 0);
                                EXPECT_FALSE (isCurrentThreadRealtime());
                                return;
                            }
                            EXPECT_TRUE (isCurrentThreadRealtime());
                            EXPECT_EQ (currentThreadPriorityValue(), 50);

                            // Asks for 70 rather than 50 again, so the value read afterwards shows
                            // whether the second request changed anything.
                            const auto second = requestRealtimeForCurrentThread (70);
                            EXPECT_FALSE (second.granted);
                            EXPECT_TRUE (second.alreadyRealtime);
                            EXPECT_EQ (second.error, errorAlreadyRealtime());
                            EXPECT_EQ (currentThreadPriorityValue(), 50) << "an already real-time thread is left alone";

                            resetCurrentThreadScheduling();
                            EXPECT_FALSE (isCurrentThreadRealtime());
                            EXPECT_EQ (currentThreadPriorityValue(), 0);
                        });
    worker.join();
}

TEST (ThreadPriority, aThreadStartedByARealtimeThreadReadsItsOwnNormalScheduling)
{
    std::thread parent ([]
                        {
                            // The skip returns from this lambda alone, which is enough because the
                            // join is all that follows it.
                            if (! requestRealtimeForCurrentThread (40).granted)
                                GTEST_SKIP() << "SCHED_FIFO is not permitted here";
                            // Reset-on-fork gives the child SCHED_OTHER; it must be seen and promotable as such.
                            std::thread child ([]
                                               {
                                                   EXPECT_FALSE (isCurrentThreadRealtime());
                                                   EXPECT_EQ (currentThreadPriorityValue(), 0);
                                                   const auto request = requestRealtimeForCurrentThread (45);
                                                   EXPECT_TRUE (request.granted);
                                                   EXPECT_FALSE (request.alreadyRealtime);
                                                   EXPECT_EQ (currentThreadPriorityValue(), 45);
                                                   resetCurrentThreadScheduling();
                                               });
                            child.join();
                            // The child went to 45 and back to normal; the parent must still read
                            // its own 40.
                            EXPECT_EQ (currentThreadPriorityValue(), 40);
                            resetCurrentThreadScheduling();
                        });
    parent.join();
}

TEST (ThreadPriority, aNormalThreadReportsItsNegatedNiceValue)
{
    std::thread worker ([]
                        {
                            EXPECT_FALSE (isCurrentThreadRealtime());
                            EXPECT_EQ (currentThreadPriorityValue(), 0);
                            // Raising may be refused, so a positive value is expected only after a
                            // return of 0. A nice value of -5 would read as 5.
                            if (raiseCurrentThreadNice() == 0)
                            {
                                EXPECT_GT (currentThreadPriorityValue(), 0);
                            }
                            resetCurrentThreadScheduling();
                        });
    worker.join();
}

TEST (MonotonicClock, countsNanosecondsForward)
{
    // One tick is one nanosecond, so the limits below are 5 ms and 500 ms.
    EXPECT_EQ (monotonicCounterFrequency(), 1000000000ull);
    const auto a = monotonicCounterTicks();
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto b = monotonicCounterTicks();
    EXPECT_GE (b - a, 5000000ull);
    EXPECT_LT (b - a, 500000000ull);
}

TEST (MonotonicClock, threadCpuTimeCountsTheThreadsOwnWorkAndNotItsSleep)
{
    const auto start = threadCpuNanoseconds();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto slept = threadCpuNanoseconds() - start;
    // A clock of elapsed time would show at least 50,000,000 here and fail.
    EXPECT_LT (slept, 20000000ull) << "a sleep is not the thread's work";

    const auto busyStart = threadCpuNanoseconds();
    // Volatile keeps the compiler from dropping the sums.
    volatile double sink = 0.0;
    while (threadCpuNanoseconds() - busyStart < 20000000ull)
        for (int i = 0; i < 1000; ++i)
            sink = sink + std::sqrt ((double)i);
    EXPECT_GE (threadCpuNanoseconds() - busyStart, 20000000ull);

    // Another thread's work does not count here.
    const auto before = threadCpuNanoseconds();
    // The worker burns 30 ms of its own while this thread waits in join; a process-wide count
    // would exceed the 15 ms limit.
    std::thread worker ([]
                        {
                            const auto s = threadCpuNanoseconds();
                            volatile double x = 0.0;
                            while (threadCpuNanoseconds() - s < 30000000ull)
                                x = x + 1.0;
                        });
    worker.join();
    EXPECT_LT (threadCpuNanoseconds() - before, 15000000ull);
}
} // namespace
