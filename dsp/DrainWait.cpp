/*
 * Supplies the default clock of waitUntilDrained as one stateless object that its callers share.
 */
#include "dsp/DrainWait.h"

#include <chrono>
#include <thread>

namespace rvl
{
namespace
{
class SteadyDrainClock final : public DrainClock
{
public:
    std::int64_t nowUs() noexcept override
    {
        // The steady clock never runs backwards, so a change of the system time cannot move a
        // deadline.
        return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void sleepMs (int milliseconds) noexcept override { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }
};
} // namespace

DrainClock& systemDrainClock() noexcept
{
    static SteadyDrainClock clock;
    return clock;
}
} // namespace rvl
