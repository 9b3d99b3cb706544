#pragma once

namespace rvl
{
/** A plug-in's output sample as the host passes it on: a non-finite sample becomes 0, a
    finite one is clamped to -16..16. Written without branches (x - x is 0 only for finite
    x) so the copy loops vectorise. [audio thread] */
inline float sanitizeSample (float x) noexcept
{
    const float clamped = x > 16.0f ? 16.0f : (x < -16.0f ? -16.0f : x);
    return x - x == 0.0f ? clamped : 0.0f;
}
} // namespace rvl
