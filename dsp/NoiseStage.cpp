#include "dsp/NoiseStage.h"

#include "dsp/CpuDispatch.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/MonoPair.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

/*  Implementation notes

    The expander compares its envelope with the threshold every sample (to load the hold
    counter) but works in dB only every 16 samples: the hold comparison uses the linear
    value of threshold + 3 dB taken at that update, so no logarithm runs per sample. The
    powers of ten run only when their dB value changes, and the level's logarithm only when
    the hold has run out (while it runs, the gain target is 0 dB whatever the level).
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
    targetGainDb = 0.0f;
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
    // One signal on both channels: max (|l|, |r|) is |l| and both take the same gain.
    if (isMonoPair (left, right, count))
    {
        runExpander<true> (left, right, count, threshold, p);
        std::memcpy (right, left, sizeof (float) * (size_t)count);
        return;
    }
    runExpander<false> (left, right, count, threshold, p);
}

template <bool mono>
[[gnu::always_inline]] inline void NoiseStage::runExpander (float* left, float* right, int count, Smoother& threshold, const ExpanderParameters& p) noexcept
{
    const float slope = p.customSlope ? 1.0f : 1.5f;
    // The running state in locals: the sample stores could alias the members.
    Smoother thresholdRamp = threshold;
    const bool thresholdStill = thresholdRamp.staysPut();
    float env = envelope, g = gain, target = targetGain;
    int hold = holdCounter;
    const float attack = envelopeAttack, release = envelopeRelease;
    float holdLevel = holdThresholdGain;
    int k = 0;
    while (k < count)
    {
        // The update sample: the hold level follows the threshold, the gain target the level.
        if (blockCounter == 0)
        {
            const float input = mono ? std::abs (left[k]) : std::max (std::abs (left[k]), std::abs (right[k]));
            const float c = input > env ? attack : release;
            env = (1.0f - c) * input + c * env;
            const float thresholdDb = thresholdStill ? thresholdRamp.value : thresholdRamp.advance();
            if (thresholdDb != holdThresholdDb)
            {
                holdThresholdDb = thresholdDb;
                holdThresholdGain = std::pow (10.0f, (thresholdDb + 3.0f) / 20.0f);
            }
            holdLevel = holdThresholdGain;

            if (env > holdLevel)
                hold = p.holdSamples;
            else if (hold > 0)
                --hold;

            // While the hold runs the level does not matter, so no logarithm.
            float gainDb = 0.0f;
            if (hold <= 0)
            {
                const float level = env > 0.0f ? std::max (20.0f * std::log10 (env), -150.0f) : -150.0f;
                const float x = thresholdDb - level;
                if (x > -3.0f)
                    gainDb = x < 3.0f ? -slope * (x + 3.0f) * (x + 3.0f) / 12.0f : -slope * x;
            }
            gainDb = std::max (gainDb, -p.rangeDb);
            if (gainDb != targetGainDb)
            {
                targetGainDb = gainDb;
                targetGain = std::pow (10.0f, gainDb / 20.0f);
            }
            target = targetGain;
            blockCounter = 1;

            const float gc = target > g ? p.attackCoefficient : p.releaseCoefficient;
            g = (1.0f - gc) * target + gc * g;
            left[k] *= g;
            if (! mono)
                right[k] *= g;
            ++k;
            continue;
        }

        // The samples up to the next update: envelope, hold and gain only.
        const int end = std::min (count, k + 16 - blockCounter);
        blockCounter = (blockCounter + end - k) & 15;
        for (; k < end; ++k)
        {
            const float input = mono ? std::abs (left[k]) : std::max (std::abs (left[k]), std::abs (right[k]));
            const float c = input > env ? attack : release;
            env = (1.0f - c) * input + c * env;
            if (! thresholdStill)
                thresholdRamp.advance();

            if (env > holdLevel)
                hold = p.holdSamples;
            else if (hold > 0)
                --hold;

            const float gc = target > g ? p.attackCoefficient : p.releaseCoefficient;
            g = (1.0f - gc) * target + gc * g;
            left[k] *= g;
            if (! mono)
                right[k] *= g;
        }
    }
    threshold = thresholdRamp;
    envelope = env;
    gain = g;
    holdCounter = hold;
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
        // The expander's threshold keeps gliding while the reducer runs; once it stays put
        // its steps would change nothing.
        if (! threshold.staysPut())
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
