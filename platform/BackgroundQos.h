#pragma once

namespace rvl
{
/** Outcome codes of applyBackgroundQos. */
enum BackgroundQosResult : int
{
    backgroundQosNotAttempted = 0,
    backgroundQosOptedOut = 1,
    backgroundQosSpeedOnly = 2,
    backgroundQosRefused = 3,
    backgroundQosDefaultKept = 4
};

/** Opts the process out of the system's power throttling of background processes,
    unless RVL_BACKGROUND_QOS says "default"; stores the outcome. [start-up] */
void applyBackgroundQos();

/** The stored outcome; 0 until applyBackgroundQos has run. [any thread] */
int getBackgroundQosResult() noexcept;

namespace platform
{
/** Asks the system to stop throttling this process: execution speed, and with
    timerResolution also timer coarsening. Linux has no such throttling to opt out of,
    so the request is refused. */
bool optOutOfPowerThrottling (bool timerResolution) noexcept;
} // namespace platform
} // namespace rvl
