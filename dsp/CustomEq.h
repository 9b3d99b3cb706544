#pragma once

#include "dsp/StateSpaceBlock.h"
#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

#include <array>

namespace rvl
{
/** One band of the custom EQ: up to two state-variable sections whose frequency, Q and
    gain glide over 15 ms (updated every 16 samples, coefficients interpolated linearly
    over those 16 samples), with its own 10 ms on/off fade; a type change fades the old
    filter out and the new one in. Mono. [audio thread] */
class CustomEqBand
{
public:
    void prepare (double sampleRate, const fx2::EqBand& band) noexcept;

    /** New target parameters; they glide (a type change goes through the fade). */
    void setTarget (const fx2::EqBand& band) noexcept { target = band; }

    void process (float* samples, int count) noexcept;

    void update() noexcept;

    /** Memories and counters 0, bypass and snap re-armed. */
    void clear() noexcept;

    const fx2::EqBand& getActive() const noexcept { return active; }
    float getFade() const noexcept { return fade; }

    /** The block's bypass check: true when the band has nothing to do this block. */
    bool skipsBlock() noexcept;

    /** A block once skipsBlock said false for it: sample by sample where an update starts a
        glide, a glide or fade runs or the type changes, else in steady runs that only filter. */
    void run (float* samples, int count) noexcept;

private:
    void design() noexcept;
    float processSample (float input) noexcept;
    int steadyRun (int limit) noexcept;
    void filterSteady (float* samples, int count) noexcept;

    double sampleRate = 48000.0;
    double glide = 0.0;
    float fadeStep = 1.0f;
    float fade = 0.0f;
    fx2::EqBand target, active;
    fx2::EqBandType activeType = fx2::EqBandType::bell;
    SvfSection sections[2];
    StateSpaceBlock blocks[2]; // the sections' steady form, worked out on their first steady run
    SvfCoefficients targetCoeffs[2];
    double coeffSteps[2][6] {};
    int updateCountdown = 0;
    int glideSamples = 0;
    bool dirty = true, bypassed = true, snap = true;
    bool blocksReady = false;
};

/** Bands 1 to 5 of the custom EQ and its output gain (linear ramp, a change of 1.0 in 30 ms);
    band 0, the low cut, is run separately by the low-cut slot. [audio thread] */
class CustomEq
{
public:
    void prepare (double sampleRate, const std::array<fx2::EqBand, 6>& bands, double outputGainDb) noexcept;

    /** New band targets and output gain target; everything glides. */
    void setTargets (const std::array<fx2::EqBand, 6>& bands, double outputGainDb) noexcept;

    void processBands (float* samples, int count) noexcept;

    /** Every band's memories cleared, output gain at its target. */
    void clear() noexcept;

    CustomEqBand& band (int index) noexcept { return bands[(size_t)index]; }

private:
    std::array<CustomEqBand, 6> bands;
    float outputGain = 1.0f, outputTarget = 1.0f, outputStep = 0.0f;
};
} // namespace rvl
