#pragma once

#include <cstdint>

namespace rvl
{
/** The clock and the sleep of a drain wait, so that tests can replace both and check the
    order of polls and the deadline without waiting. [any thread] */
class DrainClock
{
public:
    virtual ~DrainClock() = default;
    virtual std::int64_t nowUs() noexcept = 0; // microseconds, so a deadline is never cut short by rounding
    virtual void sleepMs (int milliseconds) noexcept = 0;
};

/** The steady clock and a real sleep. */
DrainClock& systemDrainClock() noexcept;

/** Polls `drained` until it answers true, sleeping 1 ms between polls; once timeoutMs have
    passed it polls one last time and answers what that poll says. [message thread or
    worker: sleeps] */
template <typename Drained>
bool waitUntilDrained (Drained&& drained, int timeoutMs, DrainClock& clock = systemDrainClock()) noexcept
{
    const auto deadline = clock.nowUs() + std::int64_t (timeoutMs) * 1000;
    for (;;)
    {
        if (drained())
            return true;
        if (clock.nowUs() >= deadline)
            return drained();
        clock.sleepMs (1);
    }
}
} // namespace rvl
