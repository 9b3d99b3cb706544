/*
 * Silences lane music after a route change until the ring position reaches openAt, then fades it
 * in. noteRoute or restart sets that position; gateFrame applies it and keeps its last output so
 * that the old sound can fade.
 */
#include "engine/MonitorRouteGate.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void MonitorRouteGate::prepare (double rate) noexcept
{
    const double r = std::isfinite (rate) ? std::clamp (rate, 8000.0, 192000.0) : 48000.0;
    routeSeen = noRoute;
    // At 48000 the ratio gives 1.005, rounded up to 2, and 32 more make 34; at 8000 it is 39.
    waitFrames = (int)std::ceil (48000.0 / r * 1.005) + 32;
    fadeFrames = std::max (1, (int)(r * 0.005));
    openAt = 0;
    fadePos = fadeOutLeft = 0;
    allowed = opened = false;
    last = {};
}

bool MonitorRouteGate::noteRoute (std::uint64_t routeWord, std::uint64_t ringWriteCount) noexcept
{
    if (routeWord == routeSeen)
        return false;
    routeSeen = routeWord;
    restart (ringWriteCount);
    return true;
}

void MonitorRouteGate::restart (std::uint64_t ringWriteCount) noexcept
{
    openAt = ringWriteCount + (std::uint64_t)waitFrames;
    fadePos = 0;
    fadeOutLeft = fadeFrames;
    opened = false;
}

StereoFrame MonitorRouteGate::gateFrame (StereoFrame frame, std::uint64_t ringPosition) noexcept
{
    if (! allowed || ringPosition < openAt)
    {
        if (fadeOutLeft >= 1)
        {
            // Scaling the previous output gives a straight line: with 4 frames left, factors 3/4,
            // 2/3, 1/2 and 0 yield 0.75, 0.5, 0.25 and 0.
            const float g = (float)(fadeOutLeft - 1) / (float)fadeOutLeft;
            --fadeOutLeft;
            last = { last.left * g, last.right * g };
        }
        else
        {
            last = {};
        }
        return last;
    }

    opened = true;
    fadeOutLeft = 0;
    fadePos = std::min (fadePos + 1, fadeFrames);
    const float g = (float)fadePos / (float)fadeFrames;
    last = { frame.left * g, frame.right * g };
    return last;
}
} // namespace rvl
