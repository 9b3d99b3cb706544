#pragma once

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
} // namespace rvl
