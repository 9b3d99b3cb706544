#include "app/SmokeWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rvl
{
namespace
{
using namespace std::chrono_literals;

struct Seen
{
    std::atomic<int> reports { 0 }, ends { 0 }, code { -1 };

    SmokeWatchdog::Actions actions()
    {
        SmokeWatchdog::Actions a;
        a.writeTimeoutReport = [this]
        {
            ++reports;
        };
        a.endProcess = [this] (int c)
        {
            code = c;
            ++ends;
        };
        return a;
    }
};

TEST (SmokeWatchdog, anUnclaimedRunGetsTheTimeOutReportAndEndsWithSix)
{
    Seen seen;
    SmokeWatchdog dog;
    dog.start (50ms, 50ms, seen.actions());
    std::this_thread::sleep_for (300ms);
    EXPECT_EQ (seen.reports, 1);
    EXPECT_EQ (seen.ends, 1);
    EXPECT_EQ (seen.code, 6);
    EXPECT_FALSE (dog.claim()) << "the run's own finish must not write a second report";
}

TEST (SmokeWatchdog, aClaimedRunThatDoesNotEndIsEndedWithItsOwnCodeAfterTheGrace)
{
    struct Case
    {
        const char* name;
        bool stopsWithinGrace;
        int expectedEnds;
    };
    const Case cases[] = {
        { "the process hangs on its way out", false, 1 },
        { "the process ends in time", true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Seen seen;
        SmokeWatchdog dog;
        dog.start (50ms, 200ms, seen.actions());
        ASSERT_TRUE (dog.claim());
        dog.setExitCode (0);
        std::this_thread::sleep_for (120ms); // past the deadline, within the grace
        EXPECT_EQ (seen.ends, 0);
        if (c.stopsWithinGrace)
            dog.stop();
        std::this_thread::sleep_for (300ms);
        EXPECT_EQ (seen.reports, 0) << "the claimed run wrote its own report";
        EXPECT_EQ (seen.ends, c.expectedEnds);
        if (c.expectedEnds > 0)
        {
            EXPECT_EQ (seen.code, 0);
        }
    }
}

TEST (SmokeWatchdog, stoppingBeforeTheDeadlineReturnsAtOnceAndDoesNothing)
{
    Seen seen;
    SmokeWatchdog dog;
    dog.start (60s, 60s, seen.actions());
    const auto started = std::chrono::steady_clock::now();
    dog.stop();
    EXPECT_LT (std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ (seen.reports + seen.ends, 0);
    EXPECT_TRUE (dog.claim());
}
} // namespace
} // namespace rvl
