/*
 * Computes second-order filter coefficients from a frequency, a width and, for shelves and bells,
 * a gain. Each design limits the frequency first, turns it into the angle w0 and derives alpha,
 * which sets the bandwidth. The results are divided by a0, through normalise for shelves and bells
 * and in place for the high-pass and low-pass. The functions keep no state, so a change of sample
 * rate means designing again.
 */
#include "dsp/FilterDesign.h"

#include <cmath>

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;

BiquadCoefficients normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // The result order is b0, b1, b2, a1, a2; a0 becomes 1 and is not stored.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}
} // namespace

double limitCookbookFrequency (double frequencyHz, double sampleRate) noexcept
{
    // Keeps w0 at or below 0.9 pi, so its sine stays positive: 30000 Hz at a rate of 48000 becomes
    // 21600 Hz.
    if (frequencyHz > 0.45 * sampleRate)
        return 0.45 * sampleRate;
    if (frequencyHz < 1.0)
        return 1.0;
    return frequencyHz;
}

BiquadCoefficients designPeakingBiquad (double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * limitCookbookFrequency (frequencyHz, sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cw = std::cos (w0);
    // The alpha terms set the gain at the centre to a squared: 6 dB gives a = 1.41 and a gain of
    // about 2. At 0 dB numerator and denominator are equal, so the signal passes unchanged.
    return normalise (1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
}

BiquadCoefficients designLowShelf (double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * limitCookbookFrequency (frequencyHz, sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cw = std::cos (w0);
    const double sa = 2.0 * std::sqrt (a) * alpha;
    // The coefficient sums give a gain of a squared at DC and exactly 1 at Nyquist, so only the
    // low side is raised or lowered.
    return normalise (a * ((a + 1.0) - (a - 1.0) * cw + sa),
                      2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
                      a * ((a + 1.0) - (a - 1.0) * cw - sa),
                      (a + 1.0) + (a - 1.0) * cw + sa,
                      -2.0 * ((a - 1.0) + (a + 1.0) * cw),
                      (a + 1.0) + (a - 1.0) * cw - sa);
}

BiquadCoefficients designHighShelf (double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * limitCookbookFrequency (frequencyHz, sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cw = std::cos (w0);
    const double sa = 2.0 * std::sqrt (a) * alpha;
    // The low shelf with the signs of the cosine terms turned round: unity at DC, a squared at
    // Nyquist.
    return normalise (a * ((a + 1.0) + (a - 1.0) * cw + sa),
                      -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
                      a * ((a + 1.0) + (a - 1.0) * cw - sa),
                      (a + 1.0) - (a - 1.0) * cw + sa,
                      2.0 * ((a - 1.0) - (a + 1.0) * cw),
                      (a + 1.0) - (a - 1.0) * cw - sa);
}

BiquadCoefficients designToneBiquad (int kind, double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    if (kind == 0)
        return designLowShelf (frequencyHz, q, gainDb, sampleRate);
    if (kind == 3)
        return designHighShelf (frequencyHz, q, gainDb, sampleRate);
    return designPeakingBiquad (frequencyHz, q, gainDb, sampleRate);
}

BiquadCoefficients designCookbookHighPass (double frequencyHz, double alphaDivisor, double sampleRate) noexcept
{
    const double w0 = 2.0 * pi * limitCookbookFrequency (frequencyHz, sampleRate) / sampleRate;
    // The divisor stands where the other designs have 2q, so 1.414 matches a q of 0.707. A larger
    // divisor gives a sharper, more resonant corner.
    const double alpha = std::sin (w0) / alphaDivisor;
    const double cw = std::cos (w0);
    const double a0 = 1.0 + alpha;
    // The three numerator terms add up to zero, which blocks DC completely, while the gain at
    // Nyquist is 1.
    return { (1.0 + cw) / (2.0 * a0), -(1.0 + cw) / a0, (1.0 + cw) / (2.0 * a0), -2.0 * cw / a0, (1.0 - alpha) / a0 };
}

BiquadCoefficients designCookbookLowPass (double frequencyHz, double alphaDivisor, double sampleRate) noexcept
{
    const double w0 = 2.0 * pi * limitCookbookFrequency (frequencyHz, sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / alphaDivisor;
    const double cw = std::cos (w0);
    const double a0 = 1.0 + alpha;
    // Here the numerator terms cancel at Nyquist instead, and the gain at DC is 1.
    return { (1.0 - cw) / (2.0 * a0), (1.0 - cw) / a0, (1.0 - cw) / (2.0 * a0), -2.0 * cw / a0, (1.0 - alpha) / a0 };
}
} // namespace rvl
