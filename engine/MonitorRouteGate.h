#pragma once

#include "dsp/StereoFrameRing.h"

#include <cstdint>

namespace rvl
{
/** Decides when a capture lane's music may enter the headphones after a route change:
    only frames captured at least waitFrames after the change (the resampler's 32-frame
    history plus one output frame at the highest speed) are heard, fading in over 5 ms;
    a closing gate fades the last frame out linearly over the same length. */
class MonitorRouteGate
{
public:
    static constexpr std::uint64_t noRoute = ~std::uint64_t { 0 };

    MonitorRouteGate() noexcept { prepare (48000.0); }

    /** Rate clamped to 8000..192000 (48000 when not finite); route forgotten. [device preparation] */
    void prepare (double rate) noexcept;

    /** Notes the route word; on a change the gate restarts from the ring's write count.
        Returns whether it changed. [audio thread] */
    bool noteRoute (std::uint64_t routeWord, std::uint64_t ringWriteCount) noexcept;

    /** Restarts the gate as a route change does, keeping the route word. [audio thread] */
    void restart (std::uint64_t ringWriteCount) noexcept;

    /** Gates one frame read from the given capture position. [audio thread] */
    StereoFrame gateFrame (StereoFrame frame, std::uint64_t ringPosition) noexcept;

    void setAllowed (bool canBeHeard) noexcept { allowed = canBeHeard; }
    bool isAllowed() const noexcept { return allowed; }
    bool isOpened() const noexcept { return opened; }
    std::uint64_t getRouteSeen() const noexcept { return routeSeen; }
    std::uint64_t getOpenAt() const noexcept { return openAt; }
    int getWaitFrames() const noexcept { return waitFrames; }
    int getFadeFrames() const noexcept { return fadeFrames; }

private:
    std::uint64_t routeSeen = noRoute;
    std::uint64_t openAt = 0;
    int waitFrames = 34;
    int fadeFrames = 240;
    int fadePos = 0;
    int fadeOutLeft = 0;
    bool allowed = false;
    bool opened = false;
    StereoFrame last;
};
} // namespace rvl
