#include "dsp/DrainWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace rvl
{
namespace
{
// A clock that moves only when the wait sleeps, and writes down what happened in order.
class ScriptedClock final : public DrainClock
{
public:
    std::int64_t now = 1000000;
    std::string events;

    std::int64_t nowUs() noexcept override { return now; }
    void sleepMs (int milliseconds) noexcept override
    {
        events += "s";
        now += milliseconds * 1000;
    }
};
} // namespace

TEST (DrainWait, pollsBetweenOneMillisecondSleepsAndChecksOnceMoreAtTheDeadline)
{
    struct Case
    {
        const char* name;
        int drainsAfterPolls; // the poll that first answers drained (1-based); 0: never
        int timeoutMs;
        bool drained;
        const char* events;
    };
    const Case cases[] = {
        { "already drained: no sleep", 1, 100, true, "p" },
        { "drains on the third poll", 3, 100, true, "pspsp" },
        { "never drains: 100 sleeps, then the last poll", 0, 100, false, nullptr },
        { "drains on the last poll, at the deadline", 4, 2, true, "pspspp" },
        { "zero timeout polls twice and never sleeps", 0, 0, false, "pp" },
    };
    for (const auto& c : cases)
    {
        ScriptedClock clock;
        int polls = 0;
        const bool drained = waitUntilDrained ([&]
                                               {
                                                   clock.events += "p";
                                                   return ++polls == c.drainsAfterPolls;
                                               },
                                               c.timeoutMs, clock);
        EXPECT_EQ (drained, c.drained) << c.name;
        if (c.events != nullptr)
            EXPECT_EQ (clock.events, c.events) << c.name;
        else
        {
            // p (s p) x 100 and the final p: never longer than the timeout.
            EXPECT_EQ (clock.now - 1000000, c.timeoutMs * 1000) << c.name;
            EXPECT_EQ (std::count (clock.events.begin(), clock.events.end(), 's'), c.timeoutMs) << c.name;
        }
    }
}
} // namespace rvl
