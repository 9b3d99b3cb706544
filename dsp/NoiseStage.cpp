#include "dsp/NoiseStage.h"

#include "dsp/CpuDispatch.h"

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
NoiseStage::ExpanderParameters NoiseStage::expanderParametersFor (std::uint64_t word, double fs) noexcept
{
    ExpanderParameters p;
    p.customSlope = (word >> 63) != 0;
    if (p.customSlope)
    {
        const auto n = decodeVoiceNoiseWord (word);
        p.attackCoefficient = onePoleCoefficient (n.attackMs * 0.001, fs);
        p.releaseCoefficient = onePoleCoefficient (n.releaseMs * 0.001, fs);
        p.holdSamples = (int)(n.holdMs * fs * 0.001);
        p.rangeDb = (float)n.rangeDb;
    }
    else
    {
        p.attackCoefficient = onePoleCoefficient (0.002, fs);
        p.releaseCoefficient = onePoleCoefficient (0.08, fs);
        p.holdSamples = (int)(0.05 * fs);
        p.rangeDb = 60.0f;
    }
    return p;
}

void NoiseStage::prepare (double fs, const fx2::DenoiseState& denoise) noexcept
{
    sampleRate = fs;
    reducer.prepare (fs, denoise);
    envelopeAttack = onePoleCoefficient (0.001, fs);
    envelopeRelease = onePoleCoefficient (0.08, fs);
    restartExpander();
}

void NoiseStage::applyDenoise (const fx2::DenoiseState& next, bool wasEnabled, FadeRamp& fade) noexcept
{
    if (next.enabled && ! wasEnabled && fade.value == 0.0f)
        reducer.prepare (sampleRate, next);
    else
        reducer.updateSettings (next);

    fade.target = next.enabled ? 1.0f : 0.0f;
    if (! next.enabled && wasEnabled && fade.value == 1.0f)
        restartExpander();
}

void NoiseStage::restartExpander() noexcept
{
    gain = targetGain = 1.0f;
    envelope = 0.0f;
    blockCounter = 0;
    holdCounter = 0;
}

void NoiseStage::limitHold (int holdSamples) noexcept
{
    holdCounter = std::min (holdCounter, holdSamples);
}

void NoiseStage::reset() noexcept
{
    reducer.reset();
    restartExpander();
}

RVL_AUDIO_CLONES void NoiseStage::processExpander (float* left, float* right, int count, Smoother& threshold, const ExpanderParameters& p) noexcept
{
    const float slope = p.customSlope ? 1.0f : 1.5f;
    for (int k = 0; k < count; ++k)
    {
        const float input = std::max (std::abs (left[k]), std::abs (right[k]));
        const float c = input > envelope ? envelopeAttack : envelopeRelease;
        envelope = (1.0f - c) * input + c * envelope;
        const float thresholdDb = threshold.advance();

        const bool update = blockCounter == 0;
        if (update)
            holdThresholdGain = std::pow (10.0f, (thresholdDb + 3.0f) / 20.0f);

        if (envelope > holdThresholdGain)
            holdCounter = p.holdSamples;
        else if (holdCounter > 0)
            --holdCounter;

        if (update)
        {
            const float level = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -150.0f) : -150.0f;
            const float x = thresholdDb - level;
            float gainDb = 0.0f;
            if (x > -3.0f && holdCounter <= 0)
                gainDb = x < 3.0f ? -slope * (x + 3.0f) * (x + 3.0f) / 12.0f : -slope * x;
            gainDb = std::max (gainDb, -p.rangeDb);
            targetGain = std::pow (10.0f, gainDb / 20.0f);
        }
        blockCounter = (blockCounter + 1) & 15;

        const float g = targetGain > gain ? p.attackCoefficient : p.releaseCoefficient;
        gain = (1.0f - g) * targetGain + g * gain;
        left[k] *= gain;
        right[k] *= gain;
    }
}

RVL_AUDIO_CLONES void NoiseStage::process (float* left, float* right, int count, FadeRamp& fade, Smoother& threshold, const ExpanderParameters& p, float* removed) noexcept
{
    count = std::min (count, maxBlock);
    if (count <= 0)
        return;

    if (! fade.isMoving() && fade.value == 0.0f)
    {
        processExpander (left, right, count, threshold, p);
        return;
    }

    if (! fade.isMoving())
    {
        reducer.process (left, count, removed);
        std::memcpy (right, left, sizeof (float) * (size_t)count);
        for (int k = 0; k < count; ++k)
            threshold.advance();
        return;
    }

    std::memcpy (scratch, left, sizeof (float) * (size_t)count);
    processExpander (left, right, count, threshold, p);
    reducer.process (scratch, count, removed);
    for (int k = 0; k < count; ++k)
    {
        const float position = fade.advance();
        left[k] += (scratch[k] - left[k]) * position;
        right[k] += (scratch[k] - right[k]) * position;
    }
}
} // namespace rvl
