/*
 * Turns a manual offset and two optional latencies into delays in samples: a positive sum holds
 * back music and media, a negative one the voice. The settings are separate atomics that
 * computeDelays reads on each call, and it leaves the app and voice delays in further atomics for
 * reports.
 */
#include "engine/StreamAlignment.h"

#include "engine/AlignmentDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rvl
{
void StreamAlignment::setStreamMusicTiming (bool enabled, float offsetMs) noexcept
{
    streamAlignmentEnabled.store (enabled);
    streamOffsetMs.store (std::isfinite (offsetMs) ? std::clamp (offsetMs, -maxOffsetMs, maxOffsetMs) : 0.0f);
}

AlignmentDelays StreamAlignment::computeDelays (int rate, int pluginLatencySamples, bool autoAppsAllowed) noexcept
{
    const auto offset = (std::int64_t)std::llround ((double)rate * (double)streamOffsetMs.load() / 1000.0);
    // The sum is 64-bit so that adding latencies cannot overflow before the clamp.
    const std::int64_t base = offset + (streamAlignmentEnabled.load() ? (std::int64_t)pluginLatencySamples : 0);
    const std::int64_t automatic = streamAuto.load() ? (std::int64_t)deviceLatencySamples.load() : 0;

    AlignmentDelays d;
    d.appDelay = (int)std::clamp<std::int64_t> (base + (autoAppsAllowed ? automatic : 0), 0, AlignmentDelayLine::maxDelay);
    d.mediaDelay = (int)std::clamp<std::int64_t> (base + automatic, 0, AlignmentDelayLine::maxDelay);
    // Uses the media sum, even when apps get no automatic part: base -480 with automatic 200 gives
    // voice 280 and media 0.
    d.voiceDelay = base + automatic <= 0 ? (int)std::clamp<std::int64_t> (-(base + automatic), 0, AlignmentDelayLine::maxDelay) : 0;

    streamAutoApps.store (autoAppsAllowed, std::memory_order_relaxed);
    appDelay.store (d.appDelay, std::memory_order_relaxed);
    voiceDelay.store (d.voiceDelay, std::memory_order_relaxed);
    return d;
}

void StreamAlignment::resetDelays() noexcept
{
    appDelay.store (0);
    voiceDelay.store (0);
}
} // namespace rvl
