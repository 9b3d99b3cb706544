#include "dsp/NoiseStage.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

/*  Implementation notes

    The expander compares its envelope with the threshold every sample (to load the hold
    counter) but works in dB only every 16 samples: the hold comparison uses the linear
    value of threshold + 3 dB taken at that update, so no logarithm runs per sample.
*/

namespace rvl
{
void NoiseStage::prepare (double fs, const fx2::DenoiseState& denoise, std::uint64_t voiceNoiseWord, float noiseFloorDb) noexcept
{
    sampleRate = fs;
    denoiseSettings = denoise;
    reducer.prepare (fs, denoise);

    const double fadeSamples = 0.02 * fs;
    step = fadeSamples > 1.0 ? (float) (1.0 / fadeSamples) : 1.0f;
    position = target = denoise.enabled ? 1.0f : 0.0f;

    envelopeAttack = onePoleCoefficient (0.001, fs);
    envelopeRelease = onePoleCoefficient (0.08, fs);
    thresholdCoefficient = onePoleCoefficient (0.02, fs);
    threshold = thresholdTarget = noiseFloorDb;
    holdThresholdGain = std::pow (10.0f, (threshold + 3.0f) / 20.0f);
    setExpanderWord (voiceNoiseWord);
    restartExpander();
    std::fill (std::begin (removed), std::end (removed), 0.0f);
}

void NoiseStage::setDenoiseSettings (const fx2::DenoiseState& denoise) noexcept
{
    const bool wasEnabled = denoiseSettings.enabled;
    if (denoise.enabled && ! wasEnabled && position == 0.0f)
        reducer.prepare (sampleRate, denoise);
    else
        reducer.updateSettings (denoise);

    target = denoise.enabled ? 1.0f : 0.0f;
    if (! denoise.enabled && wasEnabled && position == 1.0f)
        restartExpander();
    denoiseSettings = denoise;
}

void NoiseStage::setExpanderWord (std::uint64_t word) noexcept
{
    const bool custom = (word >> 63) != 0;
    double attackSeconds = 0.002, releaseSeconds = 0.08;
    holdLength = (int) (0.05 * sampleRate);
    rangeDb = 60.0f;
    if (custom)
    {
        const auto s = decodeVoiceNoiseWord (word);
        attackSeconds = s.attackMs * 0.001;
        releaseSeconds = s.releaseMs * 0.001;
        holdLength = (int) (s.holdMs * sampleRate * 0.001);
        rangeDb = (float) s.rangeDb;
    }
    gainAttack = onePoleCoefficient (attackSeconds, sampleRate);
    gainRelease = onePoleCoefficient (releaseSeconds, sampleRate);
    gentleSlope = custom;
    holdCounter = std::min (holdCounter, holdLength);
}

void NoiseStage::restartExpander() noexcept
{
    gain = targetGain = 1.0f;
    envelope = 0.0f;
    blockCounter = 0;
    holdCounter = 0;
}

void NoiseStage::reset() noexcept
{
    reducer.reset();
    restartExpander();
}

void NoiseStage::advanceThreshold() noexcept
{
    threshold = (1.0f - thresholdCoefficient) * thresholdTarget + thresholdCoefficient * threshold;
    if (std::abs (threshold - thresholdTarget) < 1e-6f)
        threshold = thresholdTarget;
}

void NoiseStage::processExpander (float* left, float* right, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float input = std::max (std::abs (left[k]), std::abs (right[k]));
        const float c = input > envelope ? envelopeAttack : envelopeRelease;
        envelope = (1.0f - c) * input + c * envelope;
        advanceThreshold();

        const bool update = blockCounter == 0;
        if (update)
            holdThresholdGain = std::pow (10.0f, (threshold + 3.0f) / 20.0f);

        if (envelope > holdThresholdGain)
            holdCounter = holdLength;
        else if (holdCounter > 0)
            --holdCounter;

        if (update)
        {
            const float level = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -150.0f) : -150.0f;
            const float slope = gentleSlope ? 1.0f : 1.5f;
            const float x = threshold - level;
            float gainDb = 0.0f;
            if (x > -3.0f && holdCounter <= 0)
                gainDb = x < 3.0f ? -slope * (x + 3.0f) * (x + 3.0f) / 12.0f : -slope * x;
            gainDb = std::max (gainDb, -rangeDb);
            targetGain = std::pow (10.0f, gainDb / 20.0f);
        }
        blockCounter = (blockCounter + 1) & 15;

        const float g = targetGain > gain ? gainAttack : gainRelease;
        gain = (1.0f - g) * targetGain + g * gain;
        left[k] *= gain;
        right[k] *= gain;
    }
}

void NoiseStage::process (float* left, float* right, int count) noexcept
{
    count = std::min (count, maxBlock);
    if (count <= 0)
        return;

    if (position == target && position == 0.0f)
    {
        processExpander (left, right, count);
        return;
    }

    if (position == target)
    {
        reducer.process (left, count, removed);
        std::memcpy (right, left, sizeof (float) * (size_t) count);
        for (int k = 0; k < count; ++k)
            advanceThreshold();
        return;
    }

    std::memcpy (scratch, left, sizeof (float) * (size_t) count);
    processExpander (left, right, count);
    reducer.process (scratch, count, removed);
    for (int k = 0; k < count; ++k)
    {
        position = target > position ? std::min (position + step, target) : std::max (position - step, target);
        left[k] += (scratch[k] - left[k]) * position;
        right[k] += (scratch[k] - right[k]) * position;
    }
}

void NoiseStage::advanceIdle (int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        position = target > position ? std::min (position + step, target) : std::max (position - step, target);
        advanceThreshold();
    }
}
} // namespace rvl
