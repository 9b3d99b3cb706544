#pragma once

#include "dsp/FloatLanes.h"

#include <cstdint>

namespace rvl
{
/*  Natural logarithm and exponential of eight floats at once, for level detectors and gain
    computers that need one per sample: the classic single-precision range reductions and
    polynomials, within about two units in the last place of the library's logf and expf
    over the ranges a detector sees. Lanes never interact, so a run of samples can be
    padded to a multiple of eight with any positive value. */

/** ln x for x > 0 (smaller inputs are taken as the smallest normal float), in place. By
    reference and always inline: a vector by value changes the calling convention with AVX. */
[[gnu::always_inline]] inline void logFloat8 (Float8& v) noexcept
{
    Float8 x = v;
    const Float8 smallest = 1.17549435e-38f - Float8 {};
    x = x < smallest ? smallest : x;
    Int8 bits = (Int8)x;
    Float8 e = __builtin_convertvector((bits >> 23) - 126, Float8);
    bits = (bits & 0x7fffff) | 0x3f000000;
    Float8 m = (Float8)bits; // in [0.5, 1)
    const auto below = m < 0.707106781186547524f;
    e = below ? e - 1.0f : e;
    m = below ? m + m - 1.0f : m - 1.0f;

    const Float8 z = m * m;
    Float8 y = 7.0376836292e-2f * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    y += e * -2.12194440e-4f;
    y += -0.5f * z;
    v = m + y + e * 0.693359375f;
}

/** e^x, with x clamped to the range where the result is a normal float, in place. */
[[gnu::always_inline]] inline void expFloat8 (Float8& v) noexcept
{
    Float8 x = v;
    x = x > 88.0f ? 88.0f - Float8 {} : x;
    x = x < -87.3f ? -87.3f - Float8 {} : x;
    const Float8 t = x * 1.44269504088896341f + 0.5f;
    Int8 n = __builtin_convertvector(t, Int8);
    Float8 fx = __builtin_convertvector(n, Float8);
    const auto over = fx > t; // truncation went up for a negative t
    fx = over ? fx - 1.0f : fx;
    n = over ? n - 1 : n;

    x -= fx * 0.693359375f;
    x -= fx * -2.12194440e-4f;
    const Float8 z = x * x;
    Float8 y = 1.9875691500e-4f * x + 1.3981999507e-3f;
    y = y * x + 8.3334519073e-3f;
    y = y * x + 4.1665795894e-2f;
    y = y * x + 1.6666665459e-1f;
    y = y * x + 5.0000001201e-1f;
    y = y * z + x + 1.0f;
    v = y * (Float8)((n + 127) << 23);
}
} // namespace rvl
