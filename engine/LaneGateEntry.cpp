/*
 * Pairs each successful tryEnterGate with one leaveGate over the object's lifetime, so a refused
 * gate is left alone; an out-of-range lane reads as not entered.
 */
#include "engine/LaneGateEntry.h"

namespace rvl
{
LaneGateEntry::LaneGateEntry (std::array<GateWord, numLanes>& g) noexcept
    : gates (g)
{
    for (int i = 0; i < numLanes; ++i)
        inside[(size_t)i] = tryEnterGate (gates[(size_t)i]);
}

LaneGateEntry::~LaneGateEntry()
{
    for (int i = 0; i < numLanes; ++i)
        if (inside[(size_t)i])
            leaveGate (gates[(size_t)i]);
}

bool LaneGateEntry::entered (int lane) const noexcept
{
    return lane >= 0 && lane < numLanes && inside[(size_t)lane];
}
} // namespace rvl
