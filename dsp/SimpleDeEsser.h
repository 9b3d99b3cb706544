#pragma once

#include "dsp/Biquad.h"
#include "dsp/Ramps.h"

namespace rvl
{
/** The de-esser of the simple controls: a dynamic bell cut at 7 kHz whose depth (at most
    14 x amount dB) follows how far the 7 kHz band stands out of the full-band level.
    The amount glides with a 30 ms smoother at the 16-sample update rate. [audio thread] */
class SimpleDeEsser
{
public:
    void prepare (double sampleRate) noexcept;

    /** Amount target 0..1. */
    void setAmount (float newAmount) noexcept { amountTarget = newAmount; }

    void process (float* left, float* right, int count) noexcept;

    /** Sections to identity, memories, envelopes and smoothed values to 0. */
    void clear() noexcept;

    /** Depth of the cut after the last block, dB. */
    float getReadout() const noexcept { return readout; }

private:
    void update() noexcept;
    /** The detector's two sections over mid, the band's output into band. */
    void runDetector (const float* mid, float* band, int count) noexcept;

    double sampleRate = 48000.0;
    int updateCountdown = 0;
    float amountCoefficient = 0.0f, amount = 0.0f, amountTarget = 0.0f;
    BiquadSection detectorHighPass, detectorBandPass;
    float envelopeAttack = 0.0f, envelopeRelease = 0.0f, bandEnvelope = 0.0f, fullEnvelope = 0.0f;
    float reductionAttack = 0.0f, reductionRelease = 0.0f, reductionDb = 0.0f;
    BiquadSection cutLeft, cutRight;
    float appliedDb = 0.0f;
    float footAmount = -1.0f, footRatio = 0.0f; // band over full level surely below the knee's foot
    float readout = 0.0f;
    bool needsClear = false;
};
} // namespace rvl
