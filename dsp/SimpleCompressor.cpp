#include "dsp/SimpleCompressor.h"

#include "dsp/CpuDispatch.h"

#include "dsp/EnvelopeCoefficients.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace rvl
{
namespace
{
constexpr float ceiling = 0.84139514f; // 10^(-0.075), -1.5 dB

float kneeReduction12 (float x, float slope) noexcept
{
    if (2.0f * x <= -12.0f)
        return 0.0f;
    if (2.0f * x < 12.0f)
        return (x + 6.0f) * (x + 6.0f) * slope / 24.0f;
    return x * slope;
}

float kneeReduction8 (float x, float slope) noexcept
{
    if (2.0f * x <= -8.0f)
        return 0.0f;
    if (2.0f * x < 8.0f)
        return (x + 4.0f) * (x + 4.0f) * slope * 0.0625f;
    return x * slope;
}

float softClip (float v) noexcept
{
    const float m = std::abs (v);
    if (m <= 0.85f)
        return v;
    const float clipped = 0.85f + 0.15f * std::tanh ((m - 0.85f) / 0.15f);
    return v < 0.0f ? -clipped : clipped;
}
} // namespace

void SimpleCompressor::prepare (double fs) noexcept
{
    amountCoefficient = (float)std::exp (-1.0 / (fs / 16.0 * 0.05));
    std::tie (levelerAttack, levelerRelease) = envelopeCoefficients (0.02f, 0.2f, fs);
    std::tie (detectorAttack, detectorRelease) = envelopeCoefficients (0.003f, 0.08f, fs);
    limiterAttack = onePoleCoefficient (0.0003, fs);
    limiterRelease = onePoleCoefficient (0.05, fs);
    clear();
}

void SimpleCompressor::clear() noexcept
{
    amount = amountTarget;
    powerEnvelope = peakEnvelope = limiterEnvelope = 0.0f;
    compressorReductionDb = readout = 0.0f;
    updateCountdown = 0;
    update();
    levelerGain.current = levelerGain.target;
    compressorGain.current = compressorGain.target;
    levelerGain.step = compressorGain.step = 0.0f;
}

RVL_AUDIO_CLONES void SimpleCompressor::update() noexcept
{
    amount = (1.0f - amountCoefficient) * amountTarget + amountCoefficient * amount;
    if (std::abs (amount - amountTarget) < 0.000001f)
        amount = amountTarget;
    const float d = std::clamp (amount, 0.0f, 1.0f);
    levelerRatio = 1.0f + 3.0f * d;
    levelerMix = 0.5f * d;
    compressorThreshold = -10.0f - 18.0f * d;
    compressorRatio = 1.0f + 4.0f * d;
    wet = std::min (20.0f * d, 1.0f);

    const float levelerSlope = 1.0f / levelerRatio - 1.0f;
    levelerMakeup = -kneeReduction12 (12.0f, levelerSlope);
    const float compressorSlope = 1.0f / compressorRatio - 1.0f;
    compressorMakeup = -kneeReduction8 (-13.0f - compressorThreshold, compressorSlope);

    if (levelerMix == 0.0f)
    {
        levelerGain.target = 1.0f;
    }
    else
    {
        const float level = powerEnvelope > 1e-15f ? 10.0f * std::log10 (powerEnvelope) : -150.0f;
        const float gain = std::pow (10.0f, (levelerMakeup + kneeReduction12 (level + 30.0f, levelerSlope)) / 20.0f);
        levelerGain.target = 1.0f + (gain - 1.0f) * levelerMix;
    }

    if (compressorRatio <= 1.0f)
    {
        compressorGain.target = 1.0f;
        compressorReductionDb = 0.0f;
    }
    else
    {
        const float level = peakEnvelope > 0.0f ? std::max (20.0f * std::log10 (peakEnvelope), -150.0f) : -150.0f;
        const float k = kneeReduction8 (level - compressorThreshold, compressorSlope);
        compressorReductionDb = -k;
        compressorGain.target = std::pow (10.0f, (k + compressorMakeup) / 20.0f);
    }

    levelerGain.step = (levelerGain.target - levelerGain.current) * 0.0625f;
    compressorGain.step = (compressorGain.target - compressorGain.current) * 0.0625f;
}

RVL_AUDIO_CLONES float SimpleCompressor::process (float* left, float* right, int count) noexcept
{
    float largestReduction = 0.0f;
    float smallestGain = 1.0f;

    for (int k = 0; k < count; ++k)
    {
        if (updateCountdown == 0)
        {
            update();
            largestReduction = std::max (largestReduction, compressorReductionDb);
            updateCountdown = 15;
            levelerGain.current += levelerGain.step;
            compressorGain.current += compressorGain.step;
        }
        else
        {
            if (updateCountdown == 1)
            {
                levelerGain.current = levelerGain.target;
                compressorGain.current = compressorGain.target;
            }
            else
            {
                levelerGain.current += levelerGain.step;
                compressorGain.current += compressorGain.step;
            }
            --updateCountdown;
        }

        const float l = left[k], r = right[k];
        powerEnvelope = followEnvelope (powerEnvelope, (l * l + r * r) * 0.5f, levelerAttack, levelerRelease);
        const float lg = levelerGain.current;
        peakEnvelope = followEnvelope (peakEnvelope, std::max (std::abs (l * lg), std::abs (r * lg)), detectorAttack, detectorRelease);

        float a = l * lg * compressorGain.current;
        float b = r * lg * compressorGain.current;

        if (wet > 0.0f)
        {
            limiterEnvelope = followEnvelope (limiterEnvelope, std::max (std::abs (a), std::abs (b)), limiterAttack, limiterRelease);
            const float g = limiterEnvelope > ceiling ? ceiling / limiterEnvelope : 1.0f;
            smallestGain = std::min (smallestGain, g);
            const float ca = softClip (g * a);
            const float cb = softClip (g * b);
            a += (ca - a) * wet;
            b += (cb - b) * wet;
        }

        left[k] = a;
        right[k] = b;
    }

    const float limiterDb = smallestGain > 0.0f ? std::max (20.0f * std::log10 (smallestGain), -120.0f) : -120.0f;
    readout = largestReduction - limiterDb;
    return limiterDb;
}
} // namespace rvl
