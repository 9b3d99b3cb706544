#pragma once

namespace rvl
{
/** Eight floats worked on as one value: element-wise arithmetic that GCC and Clang turn into
    two SSE or one AVX instruction, and plain scalar code where neither is there. Each lane
    computes exactly what the scalar expression would, as long as FMA contraction is off. */
using Float8 = float __attribute__ ((vector_size (32)));

/** Two doubles, for a stereo pair of filters with the same coefficients. */
using Double2 = double __attribute__ ((vector_size (16)));

// By reference: a vector passed by value would change the calling convention with AVX.
inline void loadFloat8 (Float8& v, const float* p) noexcept { __builtin_memcpy (&v, p, sizeof (v)); }
inline void storeFloat8 (float* p, const Float8& v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }
} // namespace rvl
