#pragma once

#include "dsp/SvfStereoCascade.h"

namespace rvl
{
/** Four state-variable sections side by side as SvfQuad, with the memories stepped in
    state-space form: each new memory is two multiply-adds deep in the old ones instead of
    four, so a recursion waits half as long per sample. The outputs are SvfQuad's; the
    memories differ from it by rounding in the last bits of a double. [audio thread] */
struct SvfQuadStateSpace
{
    explicit SvfQuadStateSpace (const SvfQuad& q) noexcept
        : a1 (q.a1)
        , a2 (q.a2)
        , a3 (q.a3)
        , m0 (q.m0)
        , m1 (q.m1)
        , m2 (q.m2)
        , c11 (2.0 * q.a1 - 1.0)
        , c12 (-2.0 * q.a2)
        , d1 (2.0 * q.a2)
        , c21 (2.0 * q.a2)
        , c22 (1.0 - 2.0 * q.a3)
        , d2 (2.0 * q.a3)
        , z1 (q.z1)
        , z2 (q.z2)
    {
    }

    void process (const Double4& x, Double4& y) noexcept
    {
        const Double4 t = x - z2;
        const Double4 bp = a1 * z1 + a2 * t;
        const Double4 lp = z2 + a2 * z1 + a3 * t;
        y = m0 * x + m1 * bp + m2 * lp;
        // z1' = 2 bp - z1 and z2' = 2 lp - z2, expanded.
        const Double4 z1Next = c11 * z1 + (c12 * z2 + d1 * x);
        z2 = c22 * z2 + (c21 * z1 + d2 * x);
        z1 = z1Next;
    }

    void storeTo (SvfQuad& q) const noexcept
    {
        q.z1 = z1;
        q.z2 = z2;
    }

    Double4 a1, a2, a3, m0, m1, m2, c11, c12, d1, c21, c22, d2, z1, z2;
};

/** What runSvfStereoCascade computes, to rounding, with the second pair running `lag`
    samples behind the first in the shared register. The second pair then takes an output
    the first made `lag` iterations earlier, so the step that waits on the previous one is
    each section's own recursion alone, not the first section's output as well; and that
    recursion steps in state-space form. [audio thread] */
template <int lag = 4>
[[gnu::always_inline]] inline void runSvfStereoCascadeLagged (SvfSection& firstLeft, SvfSection& firstRight, SvfSection& secondLeft,
                                                              SvfSection& secondRight, float* left, float* right, int count) noexcept
{
    static_assert (lag > 0 && (lag & (lag - 1)) == 0);
    if (count <= 2 * lag)
    {
        runSvfStereoCascade (firstLeft, firstRight, secondLeft, secondRight, left, right, count);
        return;
    }
    // The first pair's outputs of the last lag samples, in double as the plain cascade
    // carries them.
    Double2 carried[lag];
    SvfPair head (firstLeft, firstRight);
    for (int n = 0; n < lag; ++n)
        carried[n] = head.process (Double2 { (double)left[n], (double)right[n] });
    head.storeTo (firstLeft, firstRight);

    SvfQuad sections (firstLeft, firstRight, secondLeft, secondRight);
    SvfQuadStateSpace quad (sections);
    for (int n = lag; n < count; ++n)
    {
        Double2& slot = carried[n & (lag - 1)];
        Double4 y;
        quad.process (Double4 { (double)left[n], (double)right[n], slot[0], slot[1] }, y);
        left[n - lag] = (float)y[2];
        right[n - lag] = (float)y[3];
        slot = Double2 { y[0], y[1] };
    }
    quad.storeTo (sections);
    sections.storeTo (firstLeft, firstRight, secondLeft, secondRight);

    SvfPair tail (secondLeft, secondRight);
    for (int n = count - lag; n < count; ++n)
    {
        const Double2 y = tail.process (carried[n & (lag - 1)]);
        left[n] = (float)y[0];
        right[n] = (float)y[1];
    }
    tail.storeTo (secondLeft, secondRight);
}
} // namespace rvl
