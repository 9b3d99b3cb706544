/*
 * Checks that one thread can end the waits of another that is blocked in the context's loop. The
 * owner thread runs twenty long waits while the test thread keeps waking it, and the elapsed time
 * shows whether the wakes took effect.
 */
#include "platform/PulseContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rvl
{
TEST (PulseContextWake, anotherThreadEndsEveryLongWaitOfTheOwningThread)
{
    // No server is needed: the loop waits on its own descriptors.
    using Clock = std::chrono::steady_clock;
    platform::PulseContext context ("Ravelinthorpe wake test");
    std::atomic<int> rounds { 0 };
    std::atomic<bool> done { false };
    std::thread owner ([&]
                       {
                           for (int i = 0; i < 20; ++i)
                           {
                               // A single wait that ran its full length would use up the ten
                               // seconds allowed for all twenty.
                               context.iterate (10000);
                               rounds.fetch_add (1);
                           }
                           done.store (true);
                       });
    const auto start = Clock::now();
    // The limit of 20 seconds ends the waking if the owner makes no progress.
    while (! done.load() && Clock::now() - start < std::chrono::seconds (20))
    {
        context.wakeup();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    owner.join();
    EXPECT_EQ (rounds.load(), 20);
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (10)) << "a wake was lost";
}
} // namespace rvl
