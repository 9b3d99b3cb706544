/*
 * Packs a level and its mute flag into one atomic word, so a single load gives a reader a matching
 * pair.
 */
#include "dsp/GainWord.h"

#include <bit>
#include <cmath>

namespace rvl
{
namespace
{
std::uint64_t gainBits (float gain) noexcept
{
    // NaN would pass both comparisons unchanged, so the callers test for finite values first.
    gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
    return std::bit_cast<std::uint32_t> (gain);
}
} // namespace

std::uint64_t makeGainWord (float gain) noexcept
{
    return std::isfinite (gain) ? gainBits (gain) : 0;
}

void storeGain (GainWord& word, float gain) noexcept
{
    if (! std::isfinite (gain))
        return;

    const auto bits = gainBits (gain);
    auto current = word.load (std::memory_order_relaxed);
    // A failed exchange reloads current, so a mute flipped in the meantime is carried into the
    // next try instead of being overwritten.
    while (! word.compare_exchange_weak (current, (current & gainWordMuteBit) | bits,
                                         std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void setGainMuted (GainWord& word, bool muted) noexcept
{
    if (muted)
        word.fetch_or (gainWordMuteBit, std::memory_order_acq_rel);
    else
        word.fetch_and (~gainWordMuteBit, std::memory_order_acq_rel);
}

float gainOf (std::uint64_t word) noexcept
{
    return std::bit_cast<float> (static_cast<std::uint32_t> (word & gainWordGainMask));
}

float effectiveGain (std::uint64_t word) noexcept
{
    return isGainMuted (word) ? 0.0f : gainOf (word);
}
} // namespace rvl
