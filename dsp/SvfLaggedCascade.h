#pragma once

#include "dsp/SvfStereoCascade.h"

namespace rvl
{
/** What runSvfStereoCascade computes, sample for sample, with the second pair running
    `lag` samples behind the first in the shared register. The second pair then takes an
    output the first made `lag` iterations earlier, so the step that waits on the previous
    one is each section's own recursion alone, not the first section's output as well:
    about half the wait per sample on a long run. [audio thread] */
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

    SvfQuad quad (firstLeft, firstRight, secondLeft, secondRight);
    for (int n = lag; n < count; ++n)
    {
        Double2& slot = carried[n & (lag - 1)];
        Double4 y;
        quad.process (Double4 { (double)left[n], (double)right[n], slot[0], slot[1] }, y);
        left[n - lag] = (float)y[2];
        right[n - lag] = (float)y[3];
        slot = Double2 { y[0], y[1] };
    }
    quad.storeTo (firstLeft, firstRight, secondLeft, secondRight);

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
