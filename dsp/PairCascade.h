#pragma once

#include "dsp/Biquad.h"
#include "dsp/StateVariableSection.h"

namespace rvl
{
/** Four doubles: a stereo pair of sections and the pair after it, side by side. */
using Double4 = double __attribute__ ((vector_size (32)));

/** A stereo pair of state-variable sections followed by a second pair, over a run of
    count >= 1 samples of both channels: the second pair takes sample n - 1 while the first
    takes sample n, all four in one register. Each section computes exactly what its own
    SvfSection::process would; out may be the input. [audio thread] */
[[gnu::always_inline]] inline void runSvfPairCascade (SvfSection& firstLeft, SvfSection& firstRight, SvfSection& secondLeft, SvfSection& secondRight,
                                                      const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept
{
    const SvfCoefficients& f = firstLeft.c;
    const SvfCoefficients& s = secondLeft.c;
    const Double4 a1 { f.a1, f.a1, s.a1, s.a1 }, a2 { f.a2, f.a2, s.a2, s.a2 }, a3 { f.a3, f.a3, s.a3, s.a3 };
    const Double4 m0 { f.m0, f.m0, s.m0, s.m0 }, m1 { f.m1, f.m1, s.m1, s.m1 }, m2 { f.m2, f.m2, s.m2, s.m2 };
    double carriedLeft = firstLeft.process ((double)inLeft[0]);
    double carriedRight = firstRight.process ((double)inRight[0]);
    Double4 z1 { firstLeft.z1, firstRight.z1, secondLeft.z1, secondRight.z1 };
    Double4 z2 { firstLeft.z2, firstRight.z2, secondLeft.z2, secondRight.z2 };
    for (int n = 1; n < count; ++n)
    {
        const Double4 x { (double)inLeft[n], (double)inRight[n], carriedLeft, carriedRight };
        const Double4 t = x - z2;
        const Double4 bp = a1 * z1 + a2 * t;
        const Double4 lp = z2 + a2 * z1 + a3 * t;
        z1 = 2.0 * bp - z1;
        z2 = 2.0 * lp - z2;
        const Double4 y = m0 * x + m1 * bp + m2 * lp;
        outLeft[n - 1] = (float)y[2];
        outRight[n - 1] = (float)y[3];
        carriedLeft = y[0];
        carriedRight = y[1];
    }
    firstLeft.z1 = z1[0];
    firstRight.z1 = z1[1];
    secondLeft.z1 = z1[2];
    secondRight.z1 = z1[3];
    firstLeft.z2 = z2[0];
    firstRight.z2 = z2[1];
    secondLeft.z2 = z2[2];
    secondRight.z2 = z2[3];
    outLeft[count - 1] = (float)secondLeft.process (carriedLeft);
    outRight[count - 1] = (float)secondRight.process (carriedRight);
}

/** The same for biquads: a stereo pair, its outputs rounded to float, into a second pair,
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
