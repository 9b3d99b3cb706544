#pragma once

#include "dsp/SvfPair.h"

namespace rvl
{
/** Four state-variable sections with coefficients of their own, side by side: each lane
    computes exactly what its SvfSection::process would. [audio thread] */
struct SvfQuad
{
    SvfQuad (const SvfSection& s0, const SvfSection& s1, const SvfSection& s2, const SvfSection& s3) noexcept
        : a1 { s0.c.a1, s1.c.a1, s2.c.a1, s3.c.a1 }
        , a2 { s0.c.a2, s1.c.a2, s2.c.a2, s3.c.a2 }
        , a3 { s0.c.a3, s1.c.a3, s2.c.a3, s3.c.a3 }
        , m0 { s0.c.m0, s1.c.m0, s2.c.m0, s3.c.m0 }
        , m1 { s0.c.m1, s1.c.m1, s2.c.m1, s3.c.m1 }
        , m2 { s0.c.m2, s1.c.m2, s2.c.m2, s3.c.m2 }
        , z1 { s0.z1, s1.z1, s2.z1, s3.z1 }
        , z2 { s0.z2, s1.z2, s2.z2, s3.z2 }
    {
    }

    void storeTo (SvfSection& s0, SvfSection& s1, SvfSection& s2, SvfSection& s3) const noexcept
    {
        SvfSection* s[4] = { &s0, &s1, &s2, &s3 };
        for (int i = 0; i < 4; ++i)
        {
            s[i]->z1 = z1[i];
            s[i]->z2 = z2[i];
        }
    }

    // By reference: a vector returned by value changes the calling convention with AVX.
    void process (const Double4& x, Double4& y) noexcept
    {
        const Double4 t = x - z2;
        const Double4 bp = a1 * z1 + a2 * t;
        const Double4 lp = z2 + a2 * z1 + a3 * t;
        z1 = 2.0 * bp - z1;
        z2 = 2.0 * lp - z2;
        y = m0 * x + m1 * bp + m2 * lp;
    }

    /** process, with the memories of the lanes where keep is 0 left as they were. */
    void processMasked (const Double4& x, Double4& y, const Long4& keep) noexcept
    {
        const Double4 z1Before = z1, z2Before = z2;
        process (x, y);
        z1 = keep != 0 ? z1 : z1Before;
        z2 = keep != 0 ? z2 : z2Before;
    }

    Double4 a1, a2, a3, m0, m1, m2, z1, z2;
};

/** A stereo pair of two sections in series (first, then second, each with its own
    coefficients) over a run of count >= 1 samples of each channel, in place: the second
    pair takes sample n - 1 while the first takes sample n, in one four-lane register. Each
    section computes what its own process would. [audio thread] */
[[gnu::always_inline]] inline void runSvfStereoCascade (SvfSection& firstLeft, SvfSection& firstRight, SvfSection& secondLeft,
                                                        SvfSection& secondRight, float* left, float* right, int count) noexcept
{
    SvfPair head (firstLeft, firstRight);
    Double2 carried = head.process (Double2 { (double)left[0], (double)right[0] });
    head.storeTo (firstLeft, firstRight);
    SvfQuad quad (firstLeft, firstRight, secondLeft, secondRight);
    for (int n = 1; n < count; ++n)
    {
        Double4 y;
        quad.process (Double4 { (double)left[n], (double)right[n], carried[0], carried[1] }, y);
        left[n - 1] = (float)y[2];
        right[n - 1] = (float)y[3];
        carried = Double2 { y[0], y[1] };
    }
    quad.storeTo (firstLeft, firstRight, secondLeft, secondRight);
    SvfPair tail (secondLeft, secondRight);
    const Double2 y = tail.process (carried);
    tail.storeTo (secondLeft, secondRight);
    left[count - 1] = (float)y[0];
    right[count - 1] = (float)y[1];
}
} // namespace rvl
