// What the reverb's kernels and control step share: the lines' motion and the ring's age limit.
#pragma once

#include "dsp/FloatLanes.h"
#include "dsp/ReverbStage.h"

#include <cstdint>

namespace rvl::reverbtank
{
inline constexpr std::uint32_t writtenLimit = 1u << 30;

inline constexpr const auto& reflections = reverbReflections;

/** One control step of every line's motion: its offset in samples, (sine + 1.1) times
    the motion amount times 0.55 ms, each lane as Phasor::advance steps it. */
template <typename Phasors>
[[gnu::always_inline]] inline void advanceMotion (Phasors& m, double amount, double fs, Float8& offsets) noexcept
{
    Float4 halves[2];
    for (int h = 0; h < 2; ++h)
    {
        Double4 s, c, ss, sc;
        __builtin_memcpy (&s, m.sine + 4 * h, sizeof (s));
        __builtin_memcpy (&c, m.cosine + 4 * h, sizeof (c));
        __builtin_memcpy (&ss, m.stepSine + 4 * h, sizeof (ss));
        __builtin_memcpy (&sc, m.stepCosine + 4 * h, sizeof (sc));
        const Double4 ns = s * sc + c * ss;
        const Double4 nc = c * sc - s * ss;
        const Double4 norm = 1.5 - 0.5 * (ns * ns + nc * nc);
        s = ns * norm;
        c = nc * norm;
        __builtin_memcpy (m.sine + 4 * h, &s, sizeof (s));
        __builtin_memcpy (m.cosine + 4 * h, &c, sizeof (c));
        halves[h] = __builtin_convertvector((s + 1.1) * amount * 0.00055 * fs, Float4);
    }
    offsets = __builtin_shufflevector (halves[0], halves[1], 0, 1, 2, 3, 4, 5, 6, 7);
}

/** The lines' motion j samples after a control step that left them at base, moving by step
    a sample: in closed form, so that a run of any length gives every sample the same
    value without a chain of additions. */
template <typename J>
[[gnu::always_inline]] inline void motionAt (const Float8& base, const Float8& step, const J& j, Float8& out) noexcept
{
    out = base + j * step;
}

/** A control step's motion: from where the last step's glide arrives towards the new
    offsets, over the 16 samples to the next step. */
[[gnu::always_inline]] inline void startMotionStep (Float8& base, Float8& step, const Float8& offsets) noexcept
{
    motionAt (base, step, 16.0f, base);
    step = (offsets - base) / 16.0f;
}
} // namespace rvl::reverbtank
