/*
 * Requests the fuller throttling opt-out before the speed-only one and keeps the outcome in an
 * atomic; since the platform call here refuses both, a run stores either refused or default kept.
 */
#include "platform/BackgroundQos.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace rvl
{
namespace
{
std::atomic<int> qosResult { backgroundQosNotAttempted };
} // namespace

bool platform::optOutOfPowerThrottling (bool) noexcept { return false; }

void applyBackgroundQos()
{
    const auto setting = juce::SystemStats::getEnvironmentVariable ("RVL_BACKGROUND_QOS", {}).trim();
    int result = backgroundQosDefaultKept;
    // Case and outer spaces don't matter: " Default " skips both requests.
    if (! setting.equalsIgnoreCase ("default"))
    {
        if (platform::optOutOfPowerThrottling (true))
            result = backgroundQosOptedOut;
        else if (platform::optOutOfPowerThrottling (false))
            result = backgroundQosSpeedOnly;
        else
            result = backgroundQosRefused;
    }
    // Stored once, after the last attempt, so a concurrent reader never sees an intermediate
    // result.
    qosResult.store (result);
}

int getBackgroundQosResult() noexcept { return qosResult.load(); }
} // namespace rvl
