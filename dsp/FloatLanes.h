#pragma once

#include <cstdint>

namespace rvl
{
/** Eight floats worked on as one value: element-wise arithmetic that GCC and Clang turn into
    two SSE or one AVX instruction, and plain scalar code where neither is there. Each lane
    computes exactly what the scalar expression would, as long as FMA contraction is off. */
using Float8 = float __attribute__ ((vector_size (32)));

/** Two doubles, for a stereo pair of filters with the same coefficients. */
using Double2 = double __attribute__ ((vector_size (16)));

/** Four lanes, for four filters or lines side by side (one SSE or one AVX register). */
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));
using Double4 = double __attribute__ ((vector_size (32)));
using Long4 = long long __attribute__ ((vector_size (32)));
using Int8 = std::int32_t __attribute__ ((vector_size (32)));

// By reference: a vector passed by value would change the calling convention with AVX.
inline void loadFloat8 (Float8& v, const float* p) noexcept { __builtin_memcpy (&v, p, sizeof (v)); }
inline void storeFloat8 (float* p, const Float8& v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

/** Four-point Catmull-Rom interpolation of eight consecutive samples at once: lane i at
    fraction f[i] past points[i + 2], between points[i + 1] and points[i + 3], the points of a
    run given oldest first. Where f is 0 the value is points[i + 2] to rounding. */
[[gnu::always_inline]] inline void cubicFromRun (const float* points, const Float8& f, Float8& out) noexcept
{
    Float8 p0, p1, p2, p3;
    loadFloat8 (p0, points);
    loadFloat8 (p1, points + 1);
    loadFloat8 (p2, points + 2);
    loadFloat8 (p3, points + 3);
    out = p2 + f * (0.5f * (p1 - p3) + f * ((p3 - 2.5f * p2 + 2.0f * p1 - 0.5f * p0) + f * (0.5f * (p0 - p3) + 1.5f * (p2 - p1))));
}
} // namespace rvl
