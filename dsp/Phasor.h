#pragma once

#include <cmath>

namespace rvl
{
/** A sine at a fixed step, by rotation instead of a call to sin per step: the value after
    n steps is sin (2 pi (phase + n step)) to within about 1e-12 over hours, the magnitude
    held at 1 at every step. [audio thread] except start */
struct Phasor
{
    /** phase and step in cycles. */
    void start (double phase, double step) noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        sine = std::sin (twoPi * phase);
        cosine = std::cos (twoPi * phase);
        stepSine = std::sin (twoPi * step);
        stepCosine = std::cos (twoPi * step);
    }

    /** One step on; returns the new sine. */
    double advance() noexcept
    {
        const double s = sine * stepCosine + cosine * stepSine;
        const double c = cosine * stepCosine - sine * stepSine;
        const double norm = 1.5 - 0.5 * (s * s + c * c);
        sine = s * norm;
        cosine = c * norm;
        return sine;
    }

    double sine = 0.0, cosine = 1.0, stepSine = 0.0, stepCosine = 1.0;
};
} // namespace rvl
