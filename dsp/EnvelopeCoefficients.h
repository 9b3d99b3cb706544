#pragma once

#include <utility>

namespace rvl
{
/** Attack and release one-pole coefficients e^(-1 / (seconds x rate)); each is 0 when its
    time or the rate is not above 0. [any thread] */
std::pair<float, float> envelopeCoefficients (float attackSeconds, float releaseSeconds, double rate) noexcept;

/** e^(-1 / (seconds x rate)), or 0 when either is not above 0. */
float onePoleCoefficient (double seconds, double rate) noexcept;

/** One envelope step: follows the input with the attack coefficient while below it. */
inline float followEnvelope (float env, float input, float attack, float release) noexcept
{
    const float c = env < input ? attack : release;
    return (1.0f - c) * input + c * env;
}
} // namespace rvl
