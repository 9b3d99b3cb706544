#pragma once

#include "dsp/PeakMeter.h"

#include <cstdint>

namespace rvl
{
/** The display state of one meter channel, in dBFS and seconds. */
struct MeterChannelState
{
    float displayDb = -60.0f;
    float peakDb = -60.0f;
    double peakHoldUntil = 0.0;
    double clipUntil = 0.0;
};

/** One frame of a meter channel: the bar falls at 60 dB/s, the peak holds 0.35 s and then
    falls at the same rate but never below the bar, a clip lights for 1.5 s. */
void stepMeterChannel (MeterChannelState& state, float level, bool clip, double lastTime, double now) noexcept;

/** A meter record read without taking its pending word. */
struct MeterSnapshot
{
    float levelL = 0.0f, levelR = 0.0f;
    std::uint32_t clipFlags = 0; // bit 0 left, bit 1 right
    std::uint64_t sequence = 0;
};

/** Silence while the record resets or when it restarted during the read. [any thread] */
MeterSnapshot readMeterSnapshot (const PeakMeter& record) noexcept;

/** The two magnitudes and clip flags of a packed peak pair. */
MeterSnapshot unpackMeterWord (std::uint64_t word, std::uint64_t sequence, bool withClips) noexcept;
} // namespace rvl
