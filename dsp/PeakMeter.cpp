/*
 * Collects each channel's block peak as the bits of a non-negative float and hands it to readers
 * through two atomic words. The audio side fills plain members, and publish packs them into
 * lastWord, the newest block, and merges them into maxWord, which grows until a consumer swaps
 * emptyPair back in. reset makes control odd while it clears and then moves it on; both readers
 * compare control before and after, so a reading that straddles a reset comes back invalid.
 */
#include "dsp/PeakMeter.h"

#include "dsp/CpuDispatch.h"

#include <bit>

namespace rvl
{
namespace
{
constexpr std::uint32_t magnitudeMask = 0x7fffffffu;
constexpr std::uint32_t flagBit = 0x80000000u;

constexpr std::uint32_t oneBits = 0x3f800000u;

// Works on one 32-bit half: 0.5 unflagged (0x3f000000) with 0.25 flagged (0xbe800000) gives
// 0xbf000000, which is 0.5 flagged.
std::uint32_t mergeHalves (std::uint32_t a, std::uint32_t b) noexcept
{
    const auto magnitude = (a & magnitudeMask) > (b & magnitudeMask) ? (a & magnitudeMask) : (b & magnitudeMask);
    return magnitude | ((a | b) & flagBit);
}
} // namespace

PeakMeter::PeakMeter (bool mono) noexcept
    : control (mono ? 2u : 0u)
{
}

// Adds to what the block already holds and leaves clipBits alone, since publish finds level clips
// from the peak itself.
RVL_AUDIO_CLONES void PeakMeter::addInterleaved (const float* frames, int n) noexcept
{
    std::uint32_t l = peakLeft, r = peakRight;
    for (int i = 0; i < n; ++i)
    {
        const auto a = magnitudeBits (frames[2 * i]), b = magnitudeBits (frames[2 * i + 1]);
        l = a > l ? a : l;
        r = b > r ? b : r;
    }
    peakLeft = l;
    peakRight = r;
}

std::uint64_t PeakMeter::packPair (float left, float right, bool clipLeft, bool clipRight) noexcept
{
    // The sign is masked off first, so -0.5 packs as 0.5 and cannot pass for a clip flag.
    const auto l = (std::bit_cast<std::uint32_t> (left) & magnitudeMask) | (clipLeft ? flagBit : 0u);
    const auto r = (std::bit_cast<std::uint32_t> (right) & magnitudeMask) | (clipRight ? flagBit : 0u);
    return (std::uint64_t)l | ((std::uint64_t)r << 32);
}

PeakReading PeakMeter::unpackPair (std::uint64_t pair, bool withClips) noexcept
{
    PeakReading reading;
    reading.valid = true;
    reading.left = std::bit_cast<float> ((std::uint32_t)pair & magnitudeMask);
    reading.right = std::bit_cast<float> ((std::uint32_t) (pair >> 32) & magnitudeMask);
    reading.clipLeft = withClips && (pair & flagBit) != 0;
    reading.clipRight = withClips && ((pair >> 32) & flagBit) != 0;
    return reading;
}

std::uint64_t PeakMeter::mergePairs (std::uint64_t a, std::uint64_t b) noexcept
{
    const auto low = mergeHalves ((std::uint32_t)a, (std::uint32_t)b);
    const auto high = mergeHalves ((std::uint32_t) (a >> 32), (std::uint32_t) (b >> 32));
    return (std::uint64_t)low | ((std::uint64_t)high << 32);
}

void PeakMeter::publish() noexcept
{
    // A peak of exactly 1.0 already clips; clipBits can also flag a quieter block through
    // addFrame's extraBits.
    const bool clipLeft = peakLeft >= oneBits || (clipBits & clipLeftBit) != 0;
    const bool clipRight = peakRight >= oneBits || (clipBits & clipRightBit) != 0;
    const auto pair = (std::uint64_t) (peakLeft | (clipLeft ? flagBit : 0u)) | ((std::uint64_t) (peakRight | (clipRight ? flagBit : 0u)) << 32);
    peakLeft = 0;
    peakRight = 0;
    clipBits = 0;

    lastWord.store (pair);
    auto seen = maxWord.load();
    // emptyPair must be replaced, not merged: its NaN halves, 0x7fc00000, compare above every
    // finite magnitude and would win.
    const auto replacement = seen == emptyPair ? pair : mergePairs (seen, pair);

    // A consumer that took the word in between gets the new block alone next time; no retry.
    if (! maxWord.compare_exchange_strong (seen, replacement))
        maxWord.store (pair);
}

void PeakMeter::reset (bool mono) noexcept
{
    auto old = control.load();
    while (! control.compare_exchange_weak (old, old | 1))
    {
    }
    peakLeft = 0;
    peakRight = 0;
    clipBits = 0;
    lastWord.store (0);
    maxWord.store (emptyPair);
    // Adding 4 changes control even when the mono bit stays the same: a stereo meter at 4 reads 5
    // during the reset and 8 after it.
    control.store ((old & ~std::uint64_t { 3 }) + 4 + (mono ? 2 : 0));
}

PeakReading PeakMeter::takeReading() noexcept
{
    const auto first = control.load();
    if ((first & 1) != 0)
        return {};

    const auto taken = maxWord.exchange (emptyPair);
    // With nothing new published, the last block stands in without its flags, so a clip already
    // taken is not reported again.
    const auto reading = taken == emptyPair ? unpackPair (lastWord.load(), false) : unpackPair (taken, true);
    return control.load() == first ? reading : PeakReading {};
}

PeakReading PeakMeter::peekReading() const noexcept
{
    const auto first = control.load();
    if ((first & 1) != 0)
        return {};
    const auto word = lastWord.load();
    return control.load() == first ? unpackPair (word, true) : PeakReading {};
}
} // namespace rvl
