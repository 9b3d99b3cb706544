/*
 * Turns times in seconds into one-pole feedback coefficients, which approach 1 as the time grows.
 */
#include "dsp/EnvelopeCoefficients.h"

#include <cmath>

namespace rvl
{
float onePoleCoefficient (double seconds, double rate) noexcept
{
    // Written as negated tests so that NaN also gives 0, which makes followEnvelope jump straight
    // to its input.
    if (! (seconds > 0.0) || ! (rate > 0.0))
        return 0.0f;
    return (float)std::exp (-1.0 / (seconds * rate));
}

std::pair<float, float> envelopeCoefficients (float attackSeconds, float releaseSeconds, double rate) noexcept
{
    return { onePoleCoefficient ((double)attackSeconds, rate), onePoleCoefficient ((double)releaseSeconds, rate) };
}
} // namespace rvl
