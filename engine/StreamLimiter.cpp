#include "engine/StreamLimiter.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
float conditioned (float x) noexcept { return std::isfinite (x) ? std::clamp (x, -64.0f, 64.0f) : 0.0f; }
constexpr std::uint64_t ringMask = StreamLimiter::ringFrames - 1;
} // namespace

void StreamLimiter::prepare (double rate) noexcept
{
    const double c = (std::isfinite (rate) && rate >= 8000.0 && rate <= 192000.0) ? rate : 48000.0;
    lookahead = std::max (1, (int)std::ceil (c * 0.001));
    publishedLookahead.store (lookahead, std::memory_order_relaxed);
    release = (float)(1.0 - std::exp (-1.0 / (0.06 * c)));
    std::fill (std::begin (delay), std::end (delay), StereoFrame {});
    written = head = tail = 0;
    gain = 1.0f;
    publishedGain.store (1.0f, std::memory_order_relaxed);
}

StereoFrame StreamLimiter::processFrame (StereoFrame frame) noexcept
{
    frame.left = conditioned (frame.left);
    frame.right = conditioned (frame.right);

    const auto n = written++;
    delay[n & ringMask] = frame;
    const float p = std::max (std::fabs (frame.left), std::fabs (frame.right));

    // Monotonic window: peaks decrease from head to tail, so the head is the maximum.
    while (tail > head && p >= windowPeaks[(tail - 1) & ringMask])
        --tail;
    windowPeaks[tail & ringMask] = p;
    windowTimes[tail & ringMask] = n;
    ++tail;
    while (tail > head && windowTimes[head & ringMask] + (std::uint64_t)lookahead < n)
        ++head;

    const float peak = tail > head ? windowPeaks[head & ringMask] : 0.0f;
    const float target = peak > ceiling ? ceiling / peak : 1.0f;
    if (gain > target)
        gain = target;
    else
        gain = std::min (gain + (1.0f - gain) * release, target);
    publishedGain.store (gain, std::memory_order_relaxed);

    if (n < (std::uint64_t)lookahead)
        return {};
    const auto& out = delay[(n - (std::uint64_t)lookahead) & ringMask];
    return { gain * out.left, gain * out.right };
}
} // namespace rvl
