#pragma once

#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

namespace rvl
{
/** The two gain curves of the custom compressor, shared by the audio path, the automatic
    makeup and the editor's transfer curve so that what is drawn is what is heard. */
namespace compressorcurve
{
/** The leveler's reduction in dB for a level `over` dB above its reference (threshold - 6 dB):
    nothing up to -7 dB, a quadratic knee to +7 dB, then the slope. */
template <typename T>
[[gnu::always_inline]] inline void levelerGainDb (const T& over, double slope, T& gain) noexcept
{
    // In ?: form, so that four lanes of the audio path take the same curve. The lanes come
    // back through a reference: a 32-byte vector passed by value has another ABI with AVX.
    const T quadratic = (over + 7.0) * (over + 7.0) * (slope / 28.0);
    gain = over <= -7.0 ? T {} : (over < 7.0 ? quadratic : over * slope);
}

inline double levelerGainDb (double over, double slope) noexcept
{
    double gain = 0.0;
    levelerGainDb (over, slope, gain);
    return gain;
}

/** The fast stage's soft-knee reduction in dB for a level `over` dB above the threshold. */
inline double kneeGainDb (double over, double knee, double slope) noexcept
{
    // Nothing depends on `over` but the last term, so a loop can hoist the divisions.
    const double halfKnee = knee / 2.0, factor = slope / (2.0 * knee);
    if (over <= -halfKnee)
        return 0.0;
    if (over >= halfKnee)
        return over * slope;
    return (over + halfKnee) * (over + halfKnee) * factor;
}

/** The leveler's slope for a leveler amount in percent. */
inline double levelerSlope (double levelerPercent) noexcept { return 1.0 - 1.0 / (1.0 + 0.02 * levelerPercent); }
} // namespace compressorcurve

/** The makeup in dB (0..18, unrounded) that keeps ordinary speech, about -13 dBFS into the
    fast stage, about as loud as before compression. Pure. [any thread] */
double compressorAutoMakeupDb (const fx2::CompState& state) noexcept;

/** The static output level in dB for a steady input level in dB: both stages, range,
    blend and makeup. Pure. [any thread] */
double compressorTransferDb (const fx2::CompState& state, double inputDb) noexcept;

/** The compressor of the custom voiceComp words: a slow leveler, a soft-knee compressor
    with an 8 ms hold, auto release, a detector low cut, range, blend and makeup. Threshold,
    ratio, knee, leveler, makeup, blend and range glide over 15 ms at the 16-sample update
    rate; attack, release and the detector filter change at once. Mono. [audio thread] */
class CustomCompressor
{
public:
    /** Time constants, settings taken at once, then cleared. */
    void prepare (double sampleRate, const fx2::CompState& state) noexcept;

    /** Replaces the settings in place; the smoothed values glide there. */
    void setState (const fx2::CompState& state) noexcept;

    /** Attack, release and detector filter from the settings. */
    void setTimes() noexcept;

    /** In place; returns the block's largest total reduction in dB. */
    float process (float* samples, int count) noexcept;

    void clear() noexcept;

    float getReadout() const noexcept { return readout; }

private:
    void update() noexcept;
    static constexpr int chunkMost = 256;
    double processChunk (float* samples, int count) noexcept;
    double processRun (float* samples, int count, const float* peakLogs, const double* detectorDb, const double* powers30) noexcept;
    void derive() noexcept;

    double sampleRate = 48000.0;
    double c10 = 0, c30 = 0, c250 = 0, c80 = 0, c500 = 0, c4s = 0, c450 = 0, c700 = 0;
    double attack = 0, release = 0;
    double glide = 0;
    fx2::CompState settings;

    // Smoothed values and what they derive.
    double threshold = -24, slope = 0, knee = 8, levelerAmount = 0, makeupDb = 0, blendValue = 1, range = 24;
    double levelerReference = -30, levelerSlope = 0, pauseLevel = 0;
    double derivedThreshold = 0, derivedLevelerAmount = 0; // what the three above come from

    SvfSection detector;
    double power10 = 0, power30 = 0, peakPower = 0;
    double reductionDb = 0, attackedDb = 0, autoReleaseDb = 0, levelerDb = 0;
    double makeupGain = 1, makeupStep = 0, blend = 1, blendStep = 0;
    int holdCounter = 0, holdSamples = 0;
    int updateCountdown = 0;
    float readout = 0.0f;
};
} // namespace rvl
