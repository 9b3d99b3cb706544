/*
 * Measures stereo RMS and peak in fixed windows. Frames gather in plain, non-atomic fields, so
 * prepare must not run while frames are being added. A full window is packed into one atomic word,
 * which readers unpack so that RMS and peak come from the same window. A held maximum beside it
 * keeps the peaks of windows that no reader saw.
 */
#include "engine/RmsMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace rvl
{
void RmsMeter::prepare (double rate) noexcept
{
    if (! std::isfinite (rate))
        rate = 48000.0;
    rate = std::clamp (rate, 8000.0, 192000.0);
    window = std::max (1, (int)(rate * 0.02));
    count = 0;
    sumSquares = 0.0;
    windowPeak = 0.0f;
    word.exchange (0);
    peakHold.exchange (0.0f);
    clip.exchange (0);
}

void RmsMeter::publishWindow() noexcept
{
    // addFrame raises count before it calls here, so the divisor is not zero. The 2 averages over
    // both channels: a steady 0.5 on each side gives 0.5.
    const auto rms = (float)std::sqrt (sumSquares / (2.0 * count));
    word.store (((std::uint64_t)std::bit_cast<std::uint32_t> (rms) << 32) | std::bit_cast<std::uint32_t> (windowPeak));
    // Load and store, not a CAS: a maximum raised between a reader's take and this store
    // may be lost, but the value is never torn.
    if (windowPeak > peakHold.load())
        peakHold.store (windowPeak);
    count = 0;
    sumSquares = 0.0;
    windowPeak = 0.0f;
}

RmsReading RmsMeter::takeReading() noexcept
{
    const auto w = word.load();
    RmsReading reading;
    reading.peak = std::max (std::bit_cast<float> ((std::uint32_t)w), peakHold.exchange (0.0f));
    reading.rms = std::bit_cast<float> ((std::uint32_t) (w >> 32));
    reading.clip = clip.exchange (0) != 0;
    return reading;
}

RmsReading RmsMeter::peekReading() const noexcept
{
    const auto w = word.load();
    RmsReading reading;
    reading.peak = std::max (std::bit_cast<float> ((std::uint32_t)w), peakHold.load());
    reading.rms = std::bit_cast<float> ((std::uint32_t) (w >> 32));
    reading.clip = clip.load() != 0;
    return reading;
}
} // namespace rvl
