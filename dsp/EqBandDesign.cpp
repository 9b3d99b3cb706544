/*
 * Designs a band in one pass: limit the inputs, place the poles from damping and frequency, then
 * solve the numerator from squared magnitudes at three frequencies. A notch leaves early with a
 * numerator of its own. A cut is designed as the opposite boost and inverted at the end.
 */
#include "dsp/EqBandDesign.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
BiquadCoefficients designEqBandBiquad (fx2::EqBand band, double fs) noexcept
{
    constexpr double pi = 3.141592653589793;

    double f = band.frequencyHz;
    if (f > 0.45 * fs)
        f = 0.45 * fs;
    else if (f < 10.0)
        f = 10.0;
    if (band.q > 10.0)
        band.q = 10.0;
    else if (band.q < 0.1)
        band.q = 0.1;
    band.frequencyHz = f;

    const bool shapedByGain = fx2::isGainShaped (band.type);
    const bool mirrored = shapedByGain && band.gainDb < 0.0;
    if (mirrored)
        band.gainDb = -band.gainDb;

    const double w0 = 2.0 * pi * f / fs;
    // The square root of the linear gain: +12 dB gives about 2, for a gain of about 4.
    const double a = std::pow (10.0, band.gainDb / 40.0);

    double zeta, w;
    if (band.type == fx2::EqBandType::bell)
    {
        zeta = 1.0 / (2.0 * band.q * a);
        w = w0;
    }
    else
    {
        zeta = 1.0 / (2.0 * band.q);
        w = band.type == fx2::EqBandType::lowShelf ? w0 / std::sqrt (a) : (band.type == fx2::EqBandType::highShelf ? w0 * std::sqrt (a) : w0);
    }

    double a1, a2;
    if (zeta < 1.0)
    {
        a2 = std::exp (-2.0 * zeta * w);
        // Damping below 1 gives a complex pole pair. A high shelf raises w by sqrt (a), so the
        // angle is capped at pi to keep it from folding back past Nyquist.
        a1 = -2.0 * std::exp (-zeta * w) * std::cos (std::min (pi, std::sqrt (1.0 - zeta * zeta) * w));
    }
    else
    {
        const double s = std::sqrt (zeta * zeta - 1.0);
        a1 = -(std::exp (-(zeta + s) * w) + std::exp ((s - zeta) * w));
        a2 = std::exp (-(zeta + s) * w) * std::exp ((s - zeta) * w);
    }

    BiquadCoefficients c;
    c.a1 = a1;
    c.a2 = a2;

    if (band.type == fx2::EqBandType::notch)
    {
        // Scales the numerator to unity gain at DC; its zeros sit on the unit circle at w0.
        const double g = (1.0 + a1 + a2) / (2.0 - 2.0 * std::cos (w0));
        c.b0 = g;
        c.b1 = -2.0 * std::cos (w0) * g;
        c.b2 = g;
        return c;
    }

    const double p1 = std::pow (std::sin (w0 / 2.0), 2.0);
    const double p0 = 1.0 - p1;
    const double p2 = 4.0 * p0 * p1;
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;

    const double B0 = band.magnitudeSquared (0.0) * A0;
    const double B1 = band.magnitudeSquared ((fs / 2.0) / f) * A1;
    // Solves for the one unknown left, so that the response at the band frequency matches once DC
    // and Nyquist are fixed.
    double B2 = (band.magnitudeSquared (1.0) * (A0 * p0 + A1 * p1 + A2 * p2) - B0 * p0 - B1 * p1) / p2;

    const double r0 = std::sqrt (std::max (B0, 0.0));
    const double r1 = std::sqrt (std::max (B1, 0.0));
    const double W = (r0 + r1) / 2.0;
    // Keeps the root below real: with -0.96 W^2 it becomes 0.2 W, and b0 comes out as 0.6 W.
    if (B2 + W * W < 0.0)
        B2 = -0.96 * W * W;

    c.b0 = (W + std::sqrt (W * W + B2)) / 2.0;
    c.b1 = (r0 - r1) / 2.0;
    c.b2 = -B2 / (4.0 * std::max (c.b0, 1e-12));

    if (mirrored)
    {
        const double b0 = c.b0;
        // Swaps numerator and denominator, then divides by b0 so that the leading denominator term
        // is 1 again.
        return { 1.0 / b0, a1 / b0, a2 / b0, c.b1 / b0, c.b2 / b0 };
    }
    return c;
}
} // namespace rvl
