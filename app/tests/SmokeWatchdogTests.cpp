/*
 * Exercises two timed ways of ending a process: a watchdog that reports and ends a run nobody
 * claimed in time, and a bounded exit that ends a process still alive after its decided code.
 * Neither really ends the test process, because the actions passed in only record counts and codes
 * in atomics. The tests start a guard with short times, act on it, check that nothing has happened
 * too early, and then poll for the end. The upper limits are generous so that a loaded machine
 * does not fail them.
 */
#include "app/SmokeWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace rvl
{
namespace
{
using namespace std::chrono_literals;

// Records what the watchdog asked for. The callbacks capture this object by address, so it must
// outlive the watchdog; the tests declare it first for that reason.
struct Seen
{
    // The code starts at -1 so that a recorded exit code of 0 can be told from no end at all.
    std::atomic<int> reports { 0 }, ends { 0 }, code { -1 };
    std::atomic<int> decided { -1 };

    SmokeWatchdog::Actions actions()
    {
        SmokeWatchdog::Actions a;
        a.writeTimeoutReport = [this]
        {
            ++reports;
        };
        a.endProcess = [this] (int c)
        {
            // Stored before the count goes up: a test that sees ends reach 1 from another thread
            // then also sees the matching code.
            code = c;
            ++ends;
        };
        a.decidedExitCode = [this]
        {
            return decided.load();
        };
        return a;
    }
};

/** Waits until the condition holds, at most 5 s: a loaded machine can run a thread late. */
bool eventually (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (! condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (5ms);
    // Asks once more after the loop, so a condition that came true during the last sleep still
    // counts.
    return condition();
}

TEST (SmokeWatchdog, anUnclaimedRunGetsTheTimeOutReportAndEndsWithSix)
{
    Seen seen;
    SmokeWatchdog dog;
    dog.start (50ms, 50ms, seen.actions());
    EXPECT_TRUE (eventually ([&]
                             {
                                 return seen.ends.load() == 1;
                             }));
    EXPECT_EQ (seen.reports, 1);
    EXPECT_EQ (seen.code, 6);
    EXPECT_FALSE (dog.claim()) << "the run's own finish must not write a second report";
}

TEST (SmokeWatchdog, theDeadlineCountsFromTheRunsOwnStartOnceItIsRestarted)
{
    Seen seen;
    SmokeWatchdog dog;
    dog.start (1s, 50ms, seen.actions());
    std::this_thread::sleep_for (200ms); // a slow start-up
    // The new deadline falls about 2.2 s after the start. The check below runs at about 1.5 s,
    // when the first deadline of 1 s would already have caused a report.
    dog.restartDeadline (2s);
    std::this_thread::sleep_for (1300ms); // past the first deadline, before the second
    EXPECT_EQ (seen.reports + seen.ends, 0);
    EXPECT_TRUE (eventually ([&]
                             {
                                 return seen.ends.load() == 1;
                             }));
    EXPECT_EQ (seen.reports, 1);
    EXPECT_EQ (seen.code, 6);
}

TEST (SmokeWatchdog, aClaimedRunStillAliveAfterTheGraceEndsWithItsDecidedCodeOrSixWithoutOne)
{
    struct Case
    {
        const char* name;
        int decided;
        int expectedCode;
    };
    const Case cases[] = {
        { "the run decided 0 and hangs on its way out", 0, 0 },
        { "the run is stuck before its report", -1, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Seen seen;
        SmokeWatchdog dog;
        dog.start (100ms, 1s, seen.actions());
        ASSERT_TRUE (dog.claim());
        // Set only after the claim, as the code is fetched through a callback and not fixed at
        // start. With -1 the expected end code is 6, with 0 it is 0.
        seen.decided = c.decided;
        std::this_thread::sleep_for (300ms); // past the deadline, well within the grace
        EXPECT_EQ (seen.ends, 0) << "a run that ends within the grace is left alone";
        EXPECT_TRUE (eventually ([&]
                                 {
                                     return seen.ends.load() > 0;
                                 }));
        EXPECT_EQ (seen.ends, 1);
        EXPECT_EQ (seen.code, c.expectedCode);
        EXPECT_EQ (seen.reports, 0) << "the claimed run writes its own report";
    }
}

TEST (SmokeWatchdog, stoppingBeforeTheDeadlineReturnsAtOnceAndDoesNothing)
{
    Seen seen;
    SmokeWatchdog dog;
    // With 60 s for both times, a stop that waited for either would break the 5 s limit below.
    dog.start (60s, 60s, seen.actions());
    const auto started = std::chrono::steady_clock::now();
    dog.stop();
    EXPECT_LT (std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ (seen.reports + seen.ends, 0);
    EXPECT_TRUE (dog.claim());
}

TEST (BoundedExit, endsWithTheFirstDecidedCodeAfterTheGraceEvenWhenItsOwnerIsGone)
{
    struct Case
    {
        const char* name;
        int firstCode, laterCode; // laterCode < 0: no second decision
        bool ownerDestroyed;
    };
    const Case cases[] = {
        { "a passed run", 0, -1, false },
        { "a second decision changes nothing", 6, 0, false },
        { "the application object is gone before the grace ends", 0, -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Shared: the end may come after this loop's turn in a failing run.
        auto seen = std::make_shared<Seen>();
        auto guard = std::make_unique<BoundedExit>();
        // The lambda holds its own share of the record, so a late end still writes to live memory
        // after the loop has moved on.
        const auto end = [seen] (int code)
        {
            seen->code = code;
            ++seen->ends;
        };
        guard->arm (c.firstCode, 1s, end);
        EXPECT_TRUE (guard->isArmed());
        // If this call took over, its 10 ms grace would end the run before the check at 100 ms,
        // and with code 0 instead of 6.
        if (c.laterCode >= 0)
            guard->arm (c.laterCode, 10ms, end);
        if (c.ownerDestroyed)
            guard.reset();
        std::this_thread::sleep_for (100ms);
        EXPECT_EQ (seen->ends, 0) << "a process that ends within the grace is left alone";
        EXPECT_TRUE (eventually ([&]
                                 {
                                     return seen->ends.load() > 0;
                                 }));
        // Leaves time for a second end to arrive before the count is checked.
        std::this_thread::sleep_for (50ms);
        EXPECT_EQ (seen->ends, 1);
        EXPECT_EQ (seen->code, c.firstCode);
    }
}
} // namespace
} // namespace rvl
