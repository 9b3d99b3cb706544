#pragma once

#include <atomic>
#include <cstdint>

namespace rvl
{
/** A stage gate: bit 31 means closed, bits 0-30 count the passes currently inside.
    Readers enter with one atomic add; a writer closes the gate and waits for the
    count to drain before it changes what the stage uses. */
using GateWord = std::atomic<std::uint32_t>;

constexpr std::uint32_t gateClosedBit = 0x80000000u;
constexpr std::uint32_t gatePassMask = 0x7fffffffu;

/** How long a writer waits for passes to leave before it gives up. */
constexpr int gateDrainTimeoutMs = 100;

constexpr bool isGateClosed (std::uint32_t word) noexcept { return (word & gateClosedBit) != 0; }
constexpr bool isGateDrained (std::uint32_t word) noexcept { return (word & gatePassMask) == 0; }

/** Enters the gate; false (and nothing held) when it is closed. [audio thread] */
inline bool tryEnterGate (GateWord& gate) noexcept
{
    const auto previous = gate.fetch_add (1);
    if (isGateClosed (previous))
    {
        gate.fetch_sub (1);
        return false;
    }
    return true;
}

/** Leaves a gate entered with tryEnterGate. [audio thread] */
inline void leaveGate (GateWord& gate) noexcept { gate.fetch_sub (1); }

/** Closes the gate without waiting; returns the word as it was before. [any thread] */
inline std::uint32_t closeGate (GateWord& gate) noexcept { return gate.fetch_or (gateClosedBit); }

/** Opens the gate; passes already counted are kept. [any thread] */
inline void openGate (GateWord& gate) noexcept { gate.fetch_and (gatePassMask); }

/** One pass through a gate: enters on construction and leaves on destruction, also
    when the stage is left by an exception. [audio thread] */
class GatePass
{
public:
    explicit GatePass (GateWord& g) noexcept
        : gate (g)
        , inside (tryEnterGate (g))
    {
    }
    ~GatePass()
    {
        if (inside)
            leaveGate (gate);
    }

    bool entered() const noexcept { return inside; }
    explicit operator bool() const noexcept { return inside; }

    GatePass (const GatePass&) = delete;
    GatePass& operator= (const GatePass&) = delete;

private:
    GateWord& gate;
    bool inside;
};

/** Polls, in 1 ms sleeps, until no pass is inside; false after timeoutMs on the
    steady clock. [message thread or worker: sleeps] */
bool waitForGateDrain (GateWord& gate, int timeoutMs = gateDrainTimeoutMs) noexcept;

/** A writer's hold on a gate: closes it and waits for it to drain. When the drain
    times out, or when the closure ends, the gate goes back to the state it had
    before, so a gate that another writer had closed is never opened behind its back.
    [message thread or worker: sleeps] */
class GateClosure
{
public:
    explicit GateClosure (GateWord& gate, int timeoutMs = gateDrainTimeoutMs) noexcept;
    ~GateClosure();

    /** True when no pass is inside and the change may be made. */
    bool drained() const noexcept { return isDrained; }

    /** Ends the closure early. */
    void release() noexcept;

    GateClosure (const GateClosure&) = delete;
    GateClosure& operator= (const GateClosure&) = delete;

private:
    GateWord* gate;
    bool wasOpen;
    bool isDrained;
};
} // namespace rvl
