#pragma once

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The engine status word: the low four bits are hold reasons, bits 4-63 an epoch that
    grows by 16 at every stop event. The microphone is live when all four bits are clear. */
using EngineStatusWord = std::atomic<std::uint64_t>;

constexpr std::uint64_t statusSafetyHold = 0x1;
constexpr std::uint64_t statusStopped = 0x2;
constexpr std::uint64_t statusUserMuted = 0x4;
constexpr std::uint64_t statusFault = 0x8;
constexpr std::uint64_t statusHoldMask = 0xf;
constexpr std::uint64_t statusEpochUnit = 16;

/** A new engine's word: epoch 1, safety hold, stopped. */
constexpr std::uint64_t statusAfterConstruction = statusEpochUnit | statusSafetyHold | statusStopped;

constexpr bool isStatusHeld (std::uint64_t word) noexcept { return (word & statusHoldMask) != 0; }
constexpr std::uint64_t statusEpochOf (std::uint64_t word) noexcept { return word & ~statusHoldMask; }

/** Stop marking: two separate atomic steps in this order, so the epoch has already moved
    when a reader first sees the stopped bit. [any thread] */
inline void markStatusStopped (EngineStatusWord& word) noexcept
{
    word.fetch_add (statusEpochUnit);
    word.fetch_or (statusSafetyHold | statusStopped);
}

/** Sets the user's mute bit (the Mic toggle, or a saved "microphoneMutedByUser"). [any thread] */
inline void setStatusUserMuted (EngineStatusWord& word) noexcept { word.fetch_or (statusUserMuted); }

/** Sets the fault bit (a Voice plug-in failed outside the Built-in mode). [audio thread] */
inline void setStatusFault (EngineStatusWord& word) noexcept { word.fetch_or (statusFault); }

/** Clears the safety hold, unless and until the stopped bit is set: a stop that comes in
    between keeps the word held. [message thread or worker] */
inline void clearSafetyHoldUnlessStopped (EngineStatusWord& word) noexcept
{
    for (auto current = word.load(); (current & statusStopped) == 0;)
        if (word.compare_exchange_weak (current, current & ~statusSafetyHold))
            return;
}

/** Clears the hold bits only if the word is still exactly `expected`; a bit set meanwhile
    by another thread makes it fail. No retry. [message thread or worker] */
inline bool clearStatusHolds (EngineStatusWord& word, std::uint64_t expected) noexcept
{
    return word.compare_exchange_strong (expected, expected & ~statusHoldMask);
}
} // namespace rvl
