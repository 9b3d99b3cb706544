#pragma once

#include "engine/AudioEngine.h"

namespace rvl
{
/** Reaches the engine's gates and mutex, to stand for a callback inside a lane or a
    lifecycle operation in progress. */
class EngineTestAccess
{
public:
    static GateWord& laneGate (AudioEngine& engine, int lane) { return engine.laneGates[(size_t)lane]; }
    static std::recursive_mutex& engineMutex (AudioEngine& engine) { return engine.engineMutex; }
};
} // namespace rvl
