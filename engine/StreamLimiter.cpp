/*
 * Limits a stereo signal by delaying it and scaling it with a gain taken from the loudest sample
 * still inside the delay. For each frame, step stores it in a ring, updates a queue of peaks,
 * moves the gain and returns the frame from one look-ahead earlier. processFrame runs step on the
 * object itself, processBlock on local copies written back at the end, so calls to either continue
 * the same state.
 */
#include "engine/StreamLimiter.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
float conditioned (float x) noexcept { return std::isfinite (x) ? std::clamp (x, -64.0f, 64.0f) : 0.0f; }
// Masking replaces the modulo only because ringFrames is a power of two. The longest look-ahead,
// about 192 frames at 192000, fits inside the ring.
constexpr std::uint64_t ringMask = StreamLimiter::ringFrames - 1;
} // namespace

void StreamLimiter::prepare (double rate) noexcept
{
    const double c = (std::isfinite (rate) && rate >= 8000.0 && rate <= 192000.0) ? rate : 48000.0;
    lookahead = std::max (1, (int)std::ceil (c * 0.001));
    publishedLookahead.store (lookahead, std::memory_order_relaxed);
    release = (float)(1.0 - std::exp (-1.0 / (0.06 * c)));
    std::fill (std::begin (delay), std::end (delay), StereoFrame {});
    // Equal indices empty the peak queue, so its old entries need no clearing.
    written = head = tail = 0;
    gain = 1.0f;
    publishedGain.store (1.0f, std::memory_order_relaxed);
}

template <class State>
StereoFrame StreamLimiter::step (State& s, StereoFrame frame) noexcept
{
    frame.left = conditioned (frame.left);
    frame.right = conditioned (frame.right);

    const auto n = s.written++;
    delay[n & ringMask] = frame;
    const float p = std::max (std::fabs (frame.left), std::fabs (frame.right));

    // Monotonic window: peaks decrease from head to tail, so the head is the maximum.
    while (s.tail > s.head && p >= windowPeaks[(s.tail - 1) & ringMask])
        --s.tail;
    windowPeaks[s.tail & ringMask] = p;
    windowTimes[s.tail & ringMask] = n;
    ++s.tail;
    // Drops peaks older than the look-ahead. With a look-ahead of 48 and n = 100, the peak of
    // frame 52 stays, since that frame leaves now.
    while (s.tail > s.head && windowTimes[s.head & ringMask] + (std::uint64_t)lookahead < n)
        ++s.head;

    const float peak = s.tail > s.head ? windowPeaks[s.head & ringMask] : 0.0f;
    const float target = peak > ceiling ? ceiling / peak : 1.0f;
    // The gain drops at once but recovers by a fraction of its distance to 1, capped at the
    // target.
    if (s.gain > target)
        s.gain = target;
    else
        s.gain = std::min (s.gain + (1.0f - s.gain) * release, target);

    if (n < (std::uint64_t)lookahead)
        return {};
    const auto& out = delay[(n - (std::uint64_t)lookahead) & ringMask];
    return { s.gain * out.left, s.gain * out.right };
}

StereoFrame StreamLimiter::processFrame (StereoFrame frame) noexcept
{
    const auto out = step (*this, frame);
    publishedGain.store (gain, std::memory_order_relaxed);
    return out;
}

void StreamLimiter::processBlock (float* interleaved, int n) noexcept
{
    // The running figures as locals, so that the loop keeps them in registers.
    struct
    {
        std::uint64_t written, head, tail;
        float gain;
    } s { written, head, tail, gain };
    for (int i = 0; i < n; ++i)
    {
        const auto out = step (s, { interleaved[2 * i], interleaved[2 * i + 1] });
        interleaved[2 * i] = out.left;
        interleaved[2 * i + 1] = out.right;
    }
    written = s.written;
    head = s.head;
    tail = s.tail;
    gain = s.gain;
    publishedGain.store (gain, std::memory_order_relaxed);
}
} // namespace rvl
