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
        // Two steps at once: the memories after the second step straight from those before
        // the first (the one-step matrix squared), and the second output from them too.
        p11 = c11 * c11 + c12 * c21;
        p12 = c11 * c12 + c12 * c22;
        p21 = c21 * c11 + c22 * c21;
        p22 = c21 * c12 + c22 * c22;
        u1 = c11 * d1 + c12 * d2;
        u2 = c21 * d1 + c22 * d2;
        // y = m0 x + m1 bp + m2 lp as one row over the memories and the input.
        e1 = m1 * a1 + m2 * a2;
        e2 = m2 * (1.0 - a3) - m1 * a2;
        f = m0 + m1 * a2 + m2 * a3;
        g1 = e1 * c11 + e2 * c21;
        g2 = e1 * c12 + e2 * c22;
        h = e1 * d1 + e2 * d2;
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

    /** process for x0, then for x1: the memories wait two multiply-adds per two samples. */
    void process2 (const Double4& x0, const Double4& x1, Double4& y0, Double4& y1) noexcept
    {
        y0 = e1 * z1 + (e2 * z2 + f * x0);
        y1 = g1 * z1 + (g2 * z2 + (h * x0 + f * x1));
        const Double4 w1 = u1 * x0 + d1 * x1, w2 = u2 * x0 + d2 * x1;
        const Double4 z1Next = p11 * z1 + (p12 * z2 + w1);
        z2 = p21 * z1 + (p22 * z2 + w2);
        z1 = z1Next;
    }

    void storeTo (SvfQuad& q) const noexcept
    {
        q.z1 = z1;
        q.z2 = z2;
    }

    Double4 a1, a2, a3, m0, m1, m2, c11, c12, d1, c21, c22, d2, z1, z2;
    Double4 p11, p12, p21, p22, u1, u2, e1, e2, f, g1, g2, h;
};

/** runSvfStereoCascadeLagged for any count >= 1, with the inputs made one sample at a time
    by source (n, left, right), called for n = 0 .. count - 1 in order, inside the filters'
    own loop: a recursion of the caller's in source then overlaps with the filters'. The
    outputs go to left[n] and right[n], once sample n's input has been made; a source that
    reads them from there reads each before it is overwritten. [audio thread] */
template <int lag = 4, typename Source>
[[gnu::always_inline]] inline void runSvfStereoCascadeLaggedFrom (SvfSection& firstLeft, SvfSection& firstRight, SvfSection& secondLeft,
                                                                  SvfSection& secondRight, Source&& source, float* left, float* right,
                                                                  int count) noexcept
{
    static_assert (lag >= 2 && (lag & (lag - 1)) == 0);
    // The first pair's outputs of the last lag samples, in double as the plain cascade
    // carries them.
    Double2 carried[lag];
    SvfPair head (firstLeft, firstRight);
    const int headCount = count < lag ? count : lag;
    for (int n = 0; n < headCount; ++n)
    {
        double l = 0.0, r = 0.0;
        source (n, l, r);
        carried[n] = head.process (Double2 { l, r });
    }
    head.storeTo (firstLeft, firstRight);

    SvfQuad sections (firstLeft, firstRight, secondLeft, secondRight);
    SvfQuadStateSpace quad (sections);
    // Two samples a step; the second pair's inputs come from lag - 1 >= 1 steps back.
    int n = lag;
    for (; n + 1 < count; n += 2)
    {
        double l0 = 0.0, r0 = 0.0, l1 = 0.0, r1 = 0.0;
        source (n, l0, r0);
        source (n + 1, l1, r1);
        Double2& slot0 = carried[n & (lag - 1)];
        Double2& slot1 = carried[(n + 1) & (lag - 1)];
        Double4 y0, y1;
        quad.process2 (Double4 { l0, r0, slot0[0], slot0[1] }, Double4 { l1, r1, slot1[0], slot1[1] }, y0, y1);
        left[n - lag] = (float)y0[2];
        right[n - lag] = (float)y0[3];
        left[n + 1 - lag] = (float)y1[2];
        right[n + 1 - lag] = (float)y1[3];
        slot0 = Double2 { y0[0], y0[1] };
        slot1 = Double2 { y1[0], y1[1] };
    }
    if (n < count)
    {
        double l = 0.0, r = 0.0;
        source (n, l, r);
        Double2& slot = carried[n & (lag - 1)];
        Double4 y;
        quad.process (Double4 { l, r, slot[0], slot[1] }, y);
        left[n - lag] = (float)y[2];
        right[n - lag] = (float)y[3];
        slot = Double2 { y[0], y[1] };
    }
    quad.storeTo (sections);
    sections.storeTo (firstLeft, firstRight, secondLeft, secondRight);

    SvfPair tail (secondLeft, secondRight);
    for (int k = count > lag ? count - lag : 0; k < count; ++k)
    {
        const Double2 y = tail.process (carried[k & (lag - 1)]);
        left[k] = (float)y[0];
        right[k] = (float)y[1];
    }
    tail.storeTo (secondLeft, secondRight);
}

/** What runSvfStereoCascade computes, to rounding, with the second pair running `lag`
    samples behind the first in the shared register. The second pair then takes an output
    the first made `lag` iterations earlier, so the step that waits on the previous one is
    each section's own recursion alone, not the first section's output as well; and that
    recursion steps in state-space form, two samples at a time. [audio thread] */
template <int lag = 4>
[[gnu::always_inline]] inline void runSvfStereoCascadeLagged (SvfSection& firstLeft, SvfSection& firstRight, SvfSection& secondLeft,
                                                              SvfSection& secondRight, float* left, float* right, int count) noexcept
{
    if (count <= 2 * lag)
    {
        runSvfStereoCascade (firstLeft, firstRight, secondLeft, secondRight, left, right, count);
        return;
    }
    auto source = [left, right] (int n, double& l, double& r) noexcept
    {
        l = (double)left[n];
        r = (double)right[n];
    };
    runSvfStereoCascadeLaggedFrom<lag> (firstLeft, firstRight, secondLeft, secondRight, source, left, right, count);
}
} // namespace rvl
