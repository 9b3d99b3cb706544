#pragma once

#include "dsp/Biquad.h"
#include "dsp/FloatLanes.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
/** Both channels of a run added into the returns, and their peak level taken into peak:
    eight samples at a time. */
[[gnu::always_inline]] inline void addStereoRun (const float* left, const float* right, int n, float* returnLeft, float* returnRight, float& peak) noexcept
{
    Float8 peaks {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        Float8 l, r, a, b;
        loadFloat8 (l, left + k);
        loadFloat8 (r, right + k);
        loadFloat8 (a, returnLeft + k);
        loadFloat8 (b, returnRight + k);
        storeFloat8 (returnLeft + k, a + l);
        storeFloat8 (returnRight + k, b + r);
        const Float8 al = l < 0.0f ? -l : l, ar = r < 0.0f ? -r : r;
        peaks = al > peaks ? al : peaks;
        peaks = ar > peaks ? ar : peaks;
    }
    for (; k < n; ++k)
    {
        returnLeft[k] += left[k];
        returnRight[k] += right[k];
        peak = std::max ({ peak, std::abs (left[k]), std::abs (right[k]) });
    }
    for (int i = 0; i < 8; ++i)
        peak = std::max (peak, peaks[i]);
}

/** A stereo pair of biquads, its outputs rounded to float, into a second pair,
    over count >= 1 samples, the second pair one sample behind in the same register. Each
    section computes exactly what its own BiquadSection::process would. [audio thread] */
[[gnu::always_inline]] inline void runBiquadPairCascade (BiquadSection& firstLeft, BiquadSection& firstRight, BiquadSection& secondLeft,
                                                         BiquadSection& secondRight, const float* inLeft, const float* inRight, float* outLeft,
                                                         float* outRight, int count) noexcept
{
    const BiquadCoefficients& f = firstLeft.c;
    const BiquadCoefficients& s = secondLeft.c;
    const Double4 b0 { f.b0, f.b0, s.b0, s.b0 }, b1 { f.b1, f.b1, s.b1, s.b1 }, b2 { f.b2, f.b2, s.b2, s.b2 };
    const Double4 a1 { f.a1, f.a1, s.a1, s.a1 }, a2 { f.a2, f.a2, s.a2, s.a2 };
    float carriedLeft = (float)firstLeft.process ((double)inLeft[0]);
    float carriedRight = (float)firstRight.process ((double)inRight[0]);
    Double4 s1 { firstLeft.s1, firstRight.s1, secondLeft.s1, secondRight.s1 };
    Double4 s2 { firstLeft.s2, firstRight.s2, secondLeft.s2, secondRight.s2 };
    for (int n = 1; n < count; ++n)
    {
        const Double4 x { (double)inLeft[n], (double)inRight[n], (double)carriedLeft, (double)carriedRight };
        const Double4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        outLeft[n - 1] = (float)y[2];
        outRight[n - 1] = (float)y[3];
        carriedLeft = (float)y[0];
        carriedRight = (float)y[1];
    }
    firstLeft.s1 = s1[0];
    firstRight.s1 = s1[1];
    secondLeft.s1 = s1[2];
    secondRight.s1 = s1[3];
    firstLeft.s2 = s2[0];
    firstRight.s2 = s2[1];
    secondLeft.s2 = s2[2];
    secondRight.s2 = s2[3];
    outLeft[count - 1] = (float)secondLeft.process ((double)carriedLeft);
    outRight[count - 1] = (float)secondRight.process ((double)carriedRight);
}
} // namespace rvl
