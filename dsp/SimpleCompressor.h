#pragma once

#include "dsp/Ramps.h"

namespace rvl
{
/** The one-knob compressor of the simple controls: a leveler (4:1 at full amount above
    -30 dB), a compressor (-10 .. -28 dB, 1:1 .. 5:1), a -1.5 dB limiter and a soft clipper,
    all following one amount 0..1 that glides with a 50 ms smoother at the 16-sample
    update rate; gains reach each update's target linearly over 16 samples. [audio thread] */
class SimpleCompressor
{
public:
    void prepare (double sampleRate) noexcept;

    /** Amount target 0..1. */
    void setAmount (float newAmount) noexcept { amountTarget = newAmount; }

    /** Processes in place; returns the limiter's smallest gain of the block in dB (<= 0). */
    float process (float* left, float* right, int count) noexcept;

    void clear() noexcept;

    /** Largest compressor reduction of the last block minus the limiter's gain, in dB. */
    float getReadout() const noexcept { return readout; }

private:
    struct GainRamp
    {
        float current = 1.0f, step = 0.0f, target = 1.0f;
    };

    struct Extremes
    {
        float largestReduction = 0.0f, smallestGain = 1.0f;
    };

    void update() noexcept;

    template <bool mono>
    Extremes run (float* left, float* right, int count) noexcept;

    float amountCoefficient = 0.0f, amount = 0.0f, amountTarget = 0.0f;
    int updateCountdown = 0;
    float levelerRatio = 1.0f, levelerMix = 0.0f;
    float compressorThreshold = -10.0f, compressorRatio = 1.0f;
    float wet = 0.0f;
    float levelerMakeup = 0.0f, compressorMakeup = 0.0f;
    float levelerAttack = 0.0f, levelerRelease = 0.0f, powerEnvelope = 0.0f;
    float detectorAttack = 0.0f, detectorRelease = 0.0f, peakEnvelope = 0.0f;
    float limiterAttack = 0.0f, limiterRelease = 0.0f, limiterEnvelope = 0.0f;
    GainRamp levelerGain, compressorGain;
    float compressorReductionDb = 0.0f;
    float readout = 0.0f;
};
} // namespace rvl
