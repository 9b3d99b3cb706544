#pragma once

#include "dsp/FloatLanes.h"
#include "dsp/StateVariableSection.h"

namespace rvl
{
/** Two state-variable sections that share their coefficients (a stereo pair), run side by
    side in one register; each lane computes exactly what SvfSection::process does. Loaded
    from and stored back to the two sections around a loop. [audio thread] */
struct SvfPair
{
    SvfPair (const SvfSection& left, const SvfSection& right) noexcept
        : c (left.c)
        , z1 { left.z1, right.z1 }
        , z2 { left.z2, right.z2 }
    {
    }

    void storeTo (SvfSection& left, SvfSection& right) const noexcept
    {
        left.z1 = z1[0];
        left.z2 = z2[0];
        right.z1 = z1[1];
        right.z2 = z2[1];
    }

    Double2 process (const Double2& x) noexcept
    {
        const Double2 t = x - z2;
        const Double2 bp = c.a1 * z1 + c.a2 * t;
        const Double2 lp = z2 + c.a2 * z1 + c.a3 * t;
        z1 = 2.0 * bp - z1;
        z2 = 2.0 * lp - z2;
        return c.m0 * x + c.m1 * bp + c.m2 * lp;
    }

    SvfCoefficients c;
    Double2 z1, z2;
};

/** Two state-variable sections with coefficients of their own, fed the same input, run
    side by side; each lane computes exactly what its SvfSection::process would. */
struct SvfLanes
{
    SvfLanes (const SvfSection& first, const SvfSection& second) noexcept
        : a1 { first.c.a1, second.c.a1 }
        , a2 { first.c.a2, second.c.a2 }
        , a3 { first.c.a3, second.c.a3 }
        , m0 { first.c.m0, second.c.m0 }
        , m1 { first.c.m1, second.c.m1 }
        , m2 { first.c.m2, second.c.m2 }
        , z1 { first.z1, second.z1 }
        , z2 { first.z2, second.z2 }
    {
    }

    void storeTo (SvfSection& first, SvfSection& second) const noexcept
    {
        first.z1 = z1[0];
        first.z2 = z2[0];
        second.z1 = z1[1];
        second.z2 = z2[1];
    }

    Double2 process (double input) noexcept
    {
        const Double2 x { input, input };
        const Double2 t = x - z2;
        const Double2 bp = a1 * z1 + a2 * t;
        const Double2 lp = z2 + a2 * z1 + a3 * t;
        z1 = 2.0 * bp - z1;
        z2 = 2.0 * lp - z2;
        return m0 * x + m1 * bp + m2 * lp;
    }

    Double2 a1, a2, a3, m0, m1, m2, z1, z2;
};

/** Two sections with the same coefficients in series, over a run of count >= 1 samples in
    place: the second takes sample n - 1 while the first takes sample n, side by side in one
    register. Each section computes what its own process would. [audio thread] */
[[gnu::always_inline]] inline void runSvfCascade (SvfSection& first, SvfSection& second, double* x, int count) noexcept
{
    double carried = first.process (x[0]);
    SvfPair pair (first, second);
    for (int n = 1; n < count; ++n)
    {
        const Double2 y = pair.process (Double2 { x[n], carried });
        x[n - 1] = y[1];
        carried = y[0];
    }
    pair.storeTo (first, second);
    x[count - 1] = second.process (carried);
}
} // namespace rvl
