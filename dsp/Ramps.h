#pragma once

#include <algorithm>
#include <cmath>

namespace rvl
{
/** Linear fade: the value moves by step per sample towards the target, never past it. */
struct FadeRamp
{
    float step = 1.0f;
    float value = 0.0f;
    float target = 0.0f;

    float advance() noexcept
    {
        if (value < target)
            value = std::min (value + step, target);
        else if (value > target)
            value = std::max (value - step, target);
        return value;
    }

    bool isMoving() const noexcept { return value != target; }
    /** advance() returns value unchanged. */
    bool isSettled() const noexcept { return value == target; }
    bool isIdle() const noexcept { return value == 0.0f && target == 0.0f; }

    /** Step for a fade that lasts the given time; 1 when that is under one sample. */
    void setLength (double seconds, double sampleRate) noexcept
    {
        const double samples = seconds * sampleRate;
        step = samples > 1.0 ? (float)(1.0 / samples) : 1.0f;
    }

    void snapTo (float v) noexcept { value = target = v; }
};

/** One-pole smoother: value = (1 - c) target + c value, snapped within 1e-6. */
struct Smoother
{
    float coefficient = 0.0f;
    float value = 0.0f;
    float target = 0.0f;

    float advance() noexcept
    {
        // Settled below 2 the step below rounds back to the target (its error stays under
        // the snap), so skipping it changes nothing.
        if (value == target && std::abs (target) < 2.0f)
            return value;
        value = (1.0f - coefficient) * target + coefficient * value;
        if (std::abs (value - target) < 0.000001f)
            value = target;
        return value;
    }

    /** advance() returns value unchanged (the first test of advance). */
    bool isSettled() const noexcept { return value == target && std::abs (target) < 2.0f; }

    /** The next advance() leaves value where it is, and so does every one after it while
        the target stays: settled, or at the fixed point of the step's rounding. */
    bool staysPut() const noexcept
    {
        auto next = *this;
        return next.advance() == value;
    }

    void snapTo (float v) noexcept { value = target = v; }
};

/** The ramp's next count values, as advance() gives them one by one; a settled ramp only
    fills, so that the loops reading them vectorise. */
template <typename Ramp>
void fillRamp (Ramp& ramp, float* out, int count) noexcept
{
    if (ramp.isSettled())
    {
        std::fill_n (out, count, ramp.value);
        return;
    }
    for (int k = 0; k < count; ++k)
        out[k] = ramp.advance();
}
} // namespace rvl
