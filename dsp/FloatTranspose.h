#pragma once

#include "dsp/FloatLanes.h"

namespace rvl
{
/** columns[j][i] = rows[i][j] for an 8 x 8 block: the turn between sample-major vectors
    (one lane per delay line) and line-major runs of samples, in 24 shuffles. */
inline void transposeFloat8 (const Float8* rows, Float8* columns) noexcept
{
    Float8 t[8], u[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = __builtin_shufflevector (rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector (rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
    {
        u[i] = __builtin_shufflevector (t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector (t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector (t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector (t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; ++j)
    {
        columns[j] = __builtin_shufflevector (u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        columns[j + 4] = __builtin_shufflevector (u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
} // namespace rvl
