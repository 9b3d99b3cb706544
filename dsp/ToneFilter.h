#pragma once

#include "dsp/Biquad.h"
#include "dsp/Ramps.h"

namespace rvl
{
/** The simple tone control: low shelf 180 Hz, bells at 1200 Hz (Q 0.9) and 4500 Hz (Q 0.8),
    high shelf at 12 kHz whose boost backs off while the voice is harsh. Gains glide with
    a 20 ms smoother evaluated every 16 samples. [audio thread unless noted] */
class ToneFilter
{
public:
    /** Designs the detector and clears everything. [any thread, before use] */
    void prepare (double sampleRate) noexcept;

    /** Target gains in dB of the four bands. */
    void setGains (float g0, float g1, float g2, float g3) noexcept;

    void process (float* left, float* right, int count) noexcept;

    /** Memories, envelopes and reduction to 0, gains snapped, every band redesigned next. */
    void clear() noexcept;

    /** Gain (dB) the high shelf is designed with now, after the harshness reduction. */
    float appliedHighShelfGain() const noexcept { return lastDesigned[3]; }

private:
    template <bool mono>
    void run (float* left, float* right, int count) noexcept;

    void update() noexcept;
    void design (int band, float gainDb) noexcept;

    double sampleRate = 48000.0;
    int updateCountdown = 0;
    Smoother gains[4];
    float lastDesigned[4] {};
    bool bandActive[4] {};
    BiquadSection left[4], right[4];
    BiquadSection detector;
    float highAttack = 0.0f, highRelease = 0.0f, highEnvelope = 0.0f;
    float fullAttack = 0.0f, fullRelease = 0.0f, fullEnvelope = 0.0f;
    float reductionAttack = 0.0f, reductionRelease = 0.0f, reductionDb = 0.0f;
};
} // namespace rvl
