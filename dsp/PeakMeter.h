#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace rvl
{
/** A block-peak reading: magnitudes and clip flags of both channels. */
struct PeakReading
{
    bool valid = false;
    float left = 0.0f;
    float right = 0.0f;
    bool clipLeft = false;
    bool clipRight = false;
};

/** Lock-free block-peak meter. The audio thread accumulates frames and publishes once per
    block; the display takes the maximum of all blocks since its last look.

    Published values are packed peak pairs: bits 0-30 the left magnitude's float bits,
    bit 31 its clip flag, bits 32-62 the right magnitude, bit 63 its clip flag. Magnitudes
    are non-negative, so the sign bits can carry the flags and magnitudes compare as
    unsigned integers. */
class PeakMeter
{
public:
    /** Two quiet NaNs: nothing published since a consumer last took the maximum. */
    static constexpr std::uint64_t emptyPair = 0x7fc000007fc00000ull;

    static constexpr std::uint32_t clipLeftBit = 1;
    static constexpr std::uint32_t clipRightBit = 2;

    explicit PeakMeter (bool mono = false) noexcept;

    /** Max-merges one frame; a non-finite value counts as 0. [audio thread] */
    void addFrame (float left, float right, std::uint32_t extraBits = 0) noexcept
    {
        const auto l = magnitudeBits (left), r = magnitudeBits (right);
        peakLeft = l > peakLeft ? l : peakLeft;
        peakRight = r > peakRight ? r : peakRight;
        clipBits |= extraBits;
    }

    /** addFrame for n interleaved frames. [audio thread] */
    void addInterleaved (const float* frames, int n) noexcept;

    /** Publishes the block and clears the accumulators. [audio thread] */
    void publish() noexcept;

    /** Empties the meter and starts a new generation. [any thread] */
    void reset (bool mono) noexcept;

    /** Takes the maximum since the last take (or the last block when nothing new arrived,
        then without clip flags); invalid while a reset runs. [display thread] */
    PeakReading takeReading() noexcept;

    /** Looks at the last block without taking anything. [any thread] */
    PeakReading peekReading() const noexcept;

    bool isMono() const noexcept { return (control.load() & 2) != 0; }

    /** Odd while a reset runs; bit 1 mono; any other change is a restart. [any thread] */
    std::uint64_t getSequence() const noexcept { return control.load(); }

    /** Takes the accumulated word, leaving emptyPair. [display thread] */
    std::uint64_t exchangeMaxWord() noexcept { return maxWord.exchange (emptyPair); }

    std::uint64_t getLastWord() const noexcept { return lastWord.load(); }
    std::uint64_t getMaxWord() const noexcept { return maxWord.load(); }

    static std::uint64_t packPair (float left, float right, bool clipLeft, bool clipRight) noexcept;
    static PeakReading unpackPair (std::uint64_t pair, bool withClips) noexcept;

    /** Each half keeps the larger magnitude, its clip bit the OR of both. */
    static std::uint64_t mergePairs (std::uint64_t a, std::uint64_t b) noexcept;

    /** The bits of |x|, or 0 when x is not finite. A block's peak is the largest of these
        as integers, and it clips where that peak is at least 1, so a frame needs no test. */
    static std::uint32_t magnitudeBits (float x) noexcept
    {
        const auto bits = std::bit_cast<std::uint32_t> (x) & 0x7fffffffu;
        return bits < 0x7f800000u ? bits : 0u;
    }

private:
    std::uint32_t peakLeft = 0; // magnitudeBits
    std::uint32_t peakRight = 0;
    std::uint32_t clipBits = 0;
    std::atomic<std::uint64_t> lastWord { 0 };
    std::atomic<std::uint64_t> maxWord { emptyPair };
    std::atomic<std::uint64_t> control { 0 };
};
} // namespace rvl
