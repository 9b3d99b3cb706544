/*
 * Turns one chunk of the microphone channel into the gained voice, its headphone copy and its peak
 * figures. Settings are atomics read once per chunk; the ramps then move towards them sample by
 * sample and carry over to the next chunk, which avoids steps at chunk borders. prepare must not
 * run during process, as both write the same plain members.
 */
#include "engine/MicrophoneStage.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
float approach (float current, float target, float maxStep) noexcept
{
    return current + std::clamp (target - current, -maxStep, maxStep);
}
} // namespace

void MicrophoneStage::prepare (double rate) noexcept
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;
    // 480 frames at 48000. At least 1, because process divides by it.
    rampFrames = std::max (1, (int)(rate * 0.01));
    currentGain = 0.0f;
    currentLevel = 0.0f;
    currentHold = 0.0f;
    peakHold.store (0.0f, std::memory_order_relaxed);
    checkPeak.store (0.0f);
    clipped.store (0, std::memory_order_relaxed);
    meter.reset (true);
}

void MicrophoneStage::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                               int numFrames, float* processed, float* levelRamp) noexcept
{
    if (numFrames < 1)
        return;

    const float gainTarget = inputGain.load (std::memory_order_relaxed);
    const float levelTarget = level.load().target();
    const float holdTarget = isStatusHeld (status.load()) ? 0.0f : 1.0f;
    const auto n = (float)rampFrames;
    // The top gain of +12 dB is about 3.98, so a step of 4 / n covers the whole range in one ramp.
    const float gainStep = 4.0f / n;
    const float rampStep = 1.0f / n;

    const float* input = (inputs != nullptr && numInputs >= 1) ? inputs[0] : nullptr;
    float blockPeak = 0.0f;
    bool blockClipped = false;

    for (int i = 0; i < numFrames; ++i)
    {
        currentGain = approach (currentGain, gainTarget, gainStep);
        currentLevel = approach (currentLevel, levelTarget, rampStep);
        currentHold = approach (currentHold, holdTarget, rampStep);

        float x = input != nullptr ? input[i] : 0.0f;
        x = std::isfinite (x) ? std::clamp (x, -16.0f, 16.0f) : 0.0f;

        const float s = x * currentGain;
        const float magnitude = std::fabs (s);
        // Measured before the hold and without the headphone level, so neither of them lowers the
        // meter, the peaks or the clip flag.
        blockPeak = std::max (blockPeak, magnitude);
        blockClipped = blockClipped || magnitude >= 1.0f;

        const float v = s * currentHold;
        // processed is not clamped and can exceed 1; the clamp and the headphone level apply to
        // the outputs only.
        if (processed != nullptr)
            processed[i] = v;
        if (levelRamp != nullptr)
            levelRamp[i] = currentLevel;
        if (outputs != nullptr)
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = std::clamp (v * currentLevel, -1.0f, 1.0f);
    }

    if (blockPeak > peakHold.load (std::memory_order_relaxed))
        peakHold.store (blockPeak, std::memory_order_relaxed);
    // A compare-exchange rather than a load and a store, so that a peak raised while the
    // message thread takes the latch is never lost; the loop ends once the latch is at least
    // this block's peak.
    for (auto latched = checkPeak.load(); blockPeak > latched && ! checkPeak.compare_exchange_weak (latched, blockPeak);)
    {
    }
    if (blockClipped)
        clipped.store (1, std::memory_order_relaxed);
    meter.addFrame (blockPeak, 0.0f);
    meter.publish();
}

void MicrophoneStage::setInputGainDb (float db) noexcept
{
    if (! std::isfinite (db))
        return;
    db = std::clamp (db, minGainDb, maxGainDb);
    // -6 dB gives about 0.501. The clamp keeps the gain at 0.063 or more, so getInputGainDb takes
    // no logarithm of zero.
    inputGain.store (std::pow (10.0f, db / 20.0f), std::memory_order_relaxed);
}

float MicrophoneStage::getInputGainDb() const noexcept
{
    return 20.0f * std::log10 (inputGain.load (std::memory_order_relaxed));
}
} // namespace rvl
