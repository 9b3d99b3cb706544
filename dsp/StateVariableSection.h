#pragma once

#include <cmath>

namespace rvl
{
/** Coefficients of the trapezoidal state-variable filter: a1..a3 from g and k, and the
    output mix y = m0 x + m1 bp + m2 lp. The defaults pass the input through. */
struct SvfCoefficients
{
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double m0 = 1.0;
    double m1 = 0.0;
    double m2 = 0.0;

    static SvfCoefficients make (double g, double k, double m0, double m1, double m2) noexcept
    {
        SvfCoefficients c;
        c.a1 = 1.0 / (1.0 + g * (g + k));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
        c.m0 = m0;
        c.m1 = m1;
        c.m2 = m2;
        return c;
    }

    /** g = tan (pi f / fs) with f capped at 0.45 fs. */
    static double warp (double frequencyHz, double sampleRate) noexcept
    {
        const double f = std::fmin (frequencyHz, 0.45 * sampleRate);
        return std::tan (3.141592653589793 * f / sampleRate);
    }

    /** Second-order high-pass with damping k (sqrt 2 gives Butterworth). */
    static SvfCoefficients highPass (double frequencyHz, double sampleRate, double k = 1.4142135623730951) noexcept
    {
        return make (warp (frequencyHz, sampleRate), k, 1.0, -k, -1.0);
    }

    static SvfCoefficients lowPass (double frequencyHz, double sampleRate, double k = 1.4142135623730951) noexcept
    {
        return make (warp (frequencyHz, sampleRate), k, 0.0, 0.0, 1.0);
    }

    /** Band-pass with unity gain at its centre (output k bp). */
    static SvfCoefficients bandPass (double frequencyHz, double sampleRate, double k) noexcept
    {
        return make (warp (frequencyHz, sampleRate), k, 0.0, k, 0.0);
    }
};

/** One trapezoidal state-variable section with memories z1, z2, double precision. [audio thread] */
struct SvfSection
{
    SvfCoefficients c;
    double z1 = 0.0;
    double z2 = 0.0;

    double process (double x) noexcept
    {
        const double t = x - z2;
        const double bp = c.a1 * z1 + c.a2 * t;
        const double lp = z2 + c.a2 * z1 + c.a3 * t;
        z1 = 2.0 * bp - z1;
        z2 = 2.0 * lp - z2;
        return c.m0 * x + c.m1 * bp + c.m2 * lp;
    }

    void clearMemories() noexcept { z1 = z2 = 0.0; }
};
} // namespace rvl
