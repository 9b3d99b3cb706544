#pragma once

#include "dsp/StereoFrameRing.h"

#include <cstdint>

namespace rvl
{
/** A stereo delay of 0..16,383 frames that moves to a new delay by crossfading linearly
    between the old and the new tap over 20 ms; a further change waits for the crossfade
    to end, so the output never jumps. */
class AlignmentDelayLine
{
public:
    static constexpr int ringFrames = 16384;
    static constexpr int maxDelay = ringFrames - 1;

    AlignmentDelayLine() noexcept { prepare (48000.0); }

    /** Clears the rings and delays; fade = 20 ms (rate 48000 when not finite or below 8000).
        [device preparation] */
    void prepare (double rate) noexcept;

    /** Zeroes the buffered audio, keeping the delays. [audio thread] */
    void clear() noexcept;

    /** The delay the line moves to, clamped to 0..16,383. [audio thread] */
    void setTargetDelay (int frames) noexcept;

    StereoFrame processFrame (StereoFrame in) noexcept;

    /** Processes interleaved stereo in place. [audio thread] */
    void processBlock (float* interleaved, int numFrames) noexcept;

    /** The largest of the current, next and target delays. */
    int getLargestDelay() const noexcept;

    int getDelay() const noexcept { return delay; }
    int getTargetDelay() const noexcept { return targetDelay; }
    int getFadeLength() const noexcept { return fadeLength; }
    bool isFading() const noexcept { return fadeRemaining > 0; }

private:
    float left[ringFrames] {};
    float right[ringFrames] {};
    std::uint64_t written = 0;
    std::uint64_t zeroFrames = ringFrames; // frames of +0 written in a row (the ring is all +0 from ringFrames on)
    int delay = 0;
    int nextDelay = 0;
    int targetDelay = 0;
    int fadeRemaining = 0;
    int fadeLength = 960;
    double rate = 48000.0;
};

/** The device's input plus output latency in frames when both are non-negative, the rate
    is at least 8000 and the sum lies within 1..120 ms; else 0. */
int validDeviceLatency (int inputLatency, int outputLatency, double rate) noexcept;
} // namespace rvl
