#pragma once

#include "dsp/FloatLanes.h"

#include <cmath>

namespace rvl
{
/** Normalised second-order section H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    /** |H|^2 on the unit circle at a frequency; a non-finite result stays non-finite. Pure. [any thread] */
    double magnitudeSquaredAt (double frequencyHz, double sampleRate) const noexcept
    {
        // z^-1 = e^(-jw): numerator and denominator as real and imaginary parts.
        const double w = 2.0 * 3.141592653589793 * frequencyHz / sampleRate;
        const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);
        const double nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
        const double dr = 1.0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
        return (nr * nr + ni * ni) / (dr * dr + di * di);
    }
};

/** One biquad in transposed direct form II, double precision. [audio thread] */
struct BiquadSection
{
    BiquadCoefficients c;
    double s1 = 0.0;
    double s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void clearMemories() noexcept { s1 = s2 = 0.0; }

    /** Back to the pass-through section with empty memories. */
    void setIdentity() noexcept
    {
        c = BiquadCoefficients {};
        clearMemories();
    }
};

/** Two biquads with the same coefficients side by side in one register (a stereo pair);
    each lane computes what BiquadSection::process does. Loaded from and stored back to the
    two sections around a loop. [audio thread] */
struct BiquadPair
{
    BiquadPair (const BiquadSection& left, const BiquadSection& right) noexcept
        : c (left.c)
        , s1 { left.s1, right.s1 }
        , s2 { left.s2, right.s2 }
    {
    }

    void storeTo (BiquadSection& left, BiquadSection& right) const noexcept
    {
        left.s1 = s1[0];
        left.s2 = s2[0];
        right.s1 = s1[1];
        right.s2 = s2[1];
    }

    Double2 process (const Double2& x) noexcept
    {
        const Double2 y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    BiquadCoefficients c;
    Double2 s1, s2;
};
} // namespace rvl
