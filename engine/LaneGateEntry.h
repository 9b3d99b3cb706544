#pragma once

#include "dsp/GateWord.h"

#include <array>

namespace rvl
{
/** The four capture-lane gates entered together at the start of a callback: each
    lane that admitted the pass is remembered and exactly those are left on exit.
    [audio thread] */
class LaneGateEntry
{
public:
    static constexpr int numLanes = 4;

    explicit LaneGateEntry (std::array<GateWord, numLanes>& gates) noexcept;
    ~LaneGateEntry();

    /** Whether this pass is inside the lane's gate. */
    bool entered (int lane) const noexcept;

    LaneGateEntry (const LaneGateEntry&) = delete;
    LaneGateEntry& operator= (const LaneGateEntry&) = delete;

private:
    std::array<GateWord, numLanes>& gates;
    std::array<bool, numLanes> inside {};
};
} // namespace rvl
