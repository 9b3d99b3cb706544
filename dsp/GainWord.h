#pragma once

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The atomic word of one level control: linear gain 0..1 as float bits in bits 0-31,
    the mute flag in bit 32, bits 33-63 zero. Gain and mute change independently:
    a gain write keeps the mute bit, and the owner flips the mute bit with OR and AND. */
using GainWord = std::atomic<std::uint64_t>;

constexpr std::uint64_t gainWordMuteBit = std::uint64_t { 1 } << 32;
constexpr std::uint64_t gainWordGainMask = 0xffffffffull;

/** The word that holds this gain (clamped to 0..1) and no mute flag. */
std::uint64_t makeGainWord (float gain) noexcept;

/** Stores a gain, keeping the mute flag; a non-finite gain changes nothing. [any thread] */
void storeGain (GainWord& word, float gain) noexcept;

/** Sets or clears the mute flag, keeping the gain. [any thread] */
void setGainMuted (GainWord& word, bool muted) noexcept;

/** The gain bits of a loaded word as a float; ignores the mute flag. [any thread] */
float gainOf (std::uint64_t word) noexcept;

/** Whether a loaded word carries the mute flag. [any thread] */
constexpr bool isGainMuted (std::uint64_t word) noexcept { return (word & gainWordMuteBit) != 0; }

/** The level a reader applies: 0 when muted, else the gain. [audio thread] */
float effectiveGain (std::uint64_t word) noexcept;
} // namespace rvl
