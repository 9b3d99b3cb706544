#include "platform/PulseLoopWake.h"

#include <pulse/mainloop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rvl
{
TEST (PulseLoopWake, endsALongPollOfTheLoopFromAnotherThreadAndAWakeBeforeThePollIsKept)
{
    using Clock = std::chrono::steady_clock;
    auto* loop = pa_mainloop_new();
    ASSERT_NE (loop, nullptr);
    platform::PulseLoopWake wake;
    ASSERT_TRUE (wake.attach (pa_mainloop_get_api (loop)));

    // A wake that comes before the poll is not lost: the next poll returns at once.
    wake.wake();
    auto start = Clock::now();
    ASSERT_GE (pa_mainloop_iterate (loop, 1, nullptr), 0);
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (2));

    // A wake from another thread ends a poll that would wait ten seconds.
    std::atomic<bool> polled { false };
    std::thread loopThread ([&]
                            {
                                pa_mainloop_prepare (loop, 10 * 1000 * 1000);
                                polled.store (true);
                                pa_mainloop_poll (loop);
                                pa_mainloop_dispatch (loop);
                            });
    while (! polled.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    start = Clock::now();
    wake.wake();
    loopThread.join();
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (2));

    // Drained: with nothing new the loop waits its time-out again.
    start = Clock::now();
    pa_mainloop_prepare (loop, 100 * 1000);
    pa_mainloop_poll (loop);
    pa_mainloop_dispatch (loop);
    EXPECT_GE (Clock::now() - start, std::chrono::milliseconds (90));

    wake.detach();
    pa_mainloop_free (loop);
}
} // namespace rvl
