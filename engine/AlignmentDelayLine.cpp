/*
 * Delays stereo audio by writing each frame into two rings at a running frame count and reading it
 * back the chosen number of frames earlier. A new target is taken up only between fades, and
 * processFrame then blends the old tap into the new one. A count of consecutive +0 frames tells
 * processFrame and processBlock when the rings are silent, so that silent input can skip them.
 */
#include "engine/AlignmentDelayLine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace rvl
{
namespace
{
// Masking replaces a modulo because 16384 is a power of two.
constexpr std::uint64_t ringMask = AlignmentDelayLine::ringFrames - 1;

// Compares bits because -0.0f == 0.0f holds: a -0 must go through the ring to come out unchanged.
bool isPositiveZero (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits == 0;
}
} // namespace

void AlignmentDelayLine::prepare (double newRate) noexcept
{
    rate = (std::isfinite (newRate) && newRate >= 8000.0) ? newRate : 48000.0;
    fadeLength = std::max (1, (int)(rate * 0.02));
    std::fill (std::begin (left), std::end (left), 0.0f);
    std::fill (std::begin (right), std::end (right), 0.0f);
    written = 0;
    zeroFrames = ringFrames;
    delay = nextDelay = targetDelay = fadeRemaining = 0;
}

// A running fade goes on and the write position stays. The rings are all +0 again, so the silent
// count starts full.
void AlignmentDelayLine::clear() noexcept
{
    std::fill (std::begin (left), std::end (left), 0.0f);
    std::fill (std::begin (right), std::end (right), 0.0f);
    zeroFrames = ringFrames;
}

// Takes effect in processFrame once no fade is running; of several targets set during one fade
// only the last is used.
void AlignmentDelayLine::setTargetDelay (int frames) noexcept
{
    targetDelay = std::clamp (frames, 0, maxDelay);
}

StereoFrame AlignmentDelayLine::processFrame (StereoFrame in) noexcept
{
    const bool zero = isPositiveZero (in.left) && isPositiveZero (in.right);
    if (fadeRemaining == 0 && targetDelay != delay)
    {
        nextDelay = targetDelay;
        fadeRemaining = fadeLength;
    }

    if (zero && zeroFrames >= (std::uint64_t)ringFrames)
    {
        // Silence into a ring that holds only +0: every tap reads +0 and so does the fade
        // between two of them, so neither the ring nor its cache lines are touched.
        if (fadeRemaining >= 1 && --fadeRemaining == 0)
            delay = nextDelay;
        // The position moves on without a write, since the slot already holds +0.
        ++written;
        return {};
    }
    // Anything but +0 in either channel restarts the count.
    zeroFrames = zero ? zeroFrames + 1 : 0;
    // Written before the tap is read, so a delay of 0 returns the current frame.
    left[written & ringMask] = in.left;
    right[written & ringMask] = in.right;

    // Unsigned wrap keeps this right near the start: 5 - 10 masks to slot 16379.
    const auto oldTap = (written - (std::uint64_t)delay) & ringMask;
    StereoFrame out { left[oldTap], right[oldTap] };

    if (fadeRemaining >= 1)
    {
        const auto newTap = (written - (std::uint64_t)nextDelay) & ringMask;
        // With 960 frames, f runs from 0 (old tap alone) to 959/960; the next frame reads the new
        // tap as the current delay.
        const float f = 1.0f - (float)fadeRemaining / (float)fadeLength;
        out.left += f * (left[newTap] - out.left);
        out.right += f * (right[newTap] - out.right);
        if (--fadeRemaining == 0)
            delay = nextDelay;
    }

    ++written;
    return out;
}

void AlignmentDelayLine::processBlock (float* interleaved, int numFrames) noexcept
{
    if (interleaved == nullptr)
        return;
    if (zeroFrames >= (std::uint64_t)ringFrames && fadeRemaining == 0 && targetDelay == delay && numFrames > 0)
    {
        // Silence into a silent ring with no move to make: each frame would take the first
        // return of processFrame and leave its +0 in place.
        std::uint32_t bits = 0;
        // The OR stays 0 only if every sample is +0; a single -0 sets the sign bit.
        for (int i = 0; i < 2 * numFrames; ++i)
            bits |= std::bit_cast<std::uint32_t> (interleaved[i]);
        if (bits == 0)
        {
            written += (std::uint64_t)numFrames;
            return;
        }
    }
    for (int i = 0; i < numFrames; ++i)
    {
        const auto out = processFrame ({ interleaved[2 * i], interleaved[2 * i + 1] });
        interleaved[2 * i] = out.left;
        interleaved[2 * i + 1] = out.right;
    }
}

int AlignmentDelayLine::getLargestDelay() const noexcept
{
    return std::max ({ delay, nextDelay, targetDelay });
}

int validDeviceLatency (int inputLatency, int outputLatency, double rate) noexcept
{
    if (inputLatency < 0 || outputLatency < 0 || ! std::isfinite (rate) || rate < 8000.0)
        return 0;
    // Summed in 64 bits so two large latencies cannot overflow. At 48000 the accepted range is 48
    // to 5760 frames.
    const auto sum = (std::int64_t)inputLatency + (std::int64_t)outputLatency;
    return ((double)sum >= rate * 0.001 && (double)sum <= rate * 0.12 && sum <= std::numeric_limits<int>::max()) ? (int)sum : 0;
}
} // namespace rvl
