/*
 * Turns levels into a falling bar, a held peak and a clip light, and splits a packed peak word
 * into two levels with flags. The caller owns each channel's state and passes in the times, so no
 * clock is read here.
 */
#include "ui/look/MeterBallistics.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace rvl
{
namespace
{
constexpr float floorDb = -60.0f;
constexpr double fallDbPerSecond = 60.0;
constexpr double peakHoldSeconds = 0.35;
constexpr double clipHoldSeconds = 1.5;
} // namespace

void stepMeterChannel (MeterChannelState& s, float level, bool clip, double lastTime, double now) noexcept
{
    const float db = level > 0.0f ? 20.0f * std::log10 (level) : -std::numeric_limits<float>::infinity();
    const float target = std::isnan (db) ? floorDb : (db > 0.0f ? 0.0f : std::max (db, floorDb));

    // A clock that steps back counts as no time, so the bar cannot rise from it; a 20 ms frame
    // allows a fall of 1.2 dB.
    const auto fall = (float)(std::max (0.0, now - lastTime) * fallDbPerSecond);
    s.displayDb = std::max (target, s.displayDb - fall);

    if (target > floorDb && target >= s.peakDb)
    {
        s.peakDb = target;
        s.peakHoldUntil = now + peakHoldSeconds;
    }
    else if (now > s.peakHoldUntil)
    {
        // Only time past the hold counts: hold end 1.00, last frame 0.99 and now 1.01 give 0.01 s,
        // a fall of 0.6 dB.
        const auto since = std::max (0.0, now - std::max (s.peakHoldUntil, lastTime));
        s.peakDb = std::max (s.displayDb, s.peakDb - (float)(since * fallDbPerSecond));
    }

    if (clip)
        s.clipUntil = now + clipHoldSeconds;
}

MeterSnapshot unpackMeterWord (std::uint64_t word, std::uint64_t sequence, bool withClips) noexcept
{
    MeterSnapshot s;
    s.sequence = sequence;
    // Each float's sign bit carries that side's clip flag, so it is masked off the magnitude.
    s.levelL = std::bit_cast<float> ((std::uint32_t)word & 0x7fffffffu);
    s.levelR = std::bit_cast<float> ((std::uint32_t) (word >> 32) & 0x7fffffffu);
    if (withClips)
        s.clipFlags = ((word >> 31) & 1u) | (((word >> 63) & 1u) << 1);
    return s;
}

MeterSnapshot readMeterSnapshot (const PeakMeter& record) noexcept
{
    const auto s = record.getSequence();
    MeterSnapshot silence;
    silence.sequence = s;
    if ((s & 1u) != 0)
        return silence;
    // The word counts only if the sequence is even and the same before and after this read.
    const auto word = record.getLastWord();
    return record.getSequence() == s ? unpackMeterWord (word, s, true) : silence;
}
} // namespace rvl
