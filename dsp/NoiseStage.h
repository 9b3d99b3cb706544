#pragma once

#include "dsp/NoiseReducer.h"
#include "dsp/VoiceFxRecords.h"

#include <cstdint>

namespace rvl
{
/** Slot 1 of the vocal chain: the simple downward expander (voiceNoise word, threshold at
    the simple controls' noise floor) and the custom NoiseReducer (voiceDenoise words), with
    a 20 ms crossfade between them. While the reducer runs, its removed part is kept for the
    "Hear removed" listen. The expander's threshold glides over 20 ms. [audio thread] except
    prepare. */
class NoiseStage
{
public:
    static constexpr int maxBlock = 256;

    /** Designs both processors; the crossfade rests on the enabled one. Allocates nothing. */
    void prepare (double sampleRate, const fx2::DenoiseState& denoise, std::uint64_t voiceNoiseWord, float noiseFloorDb) noexcept;

    /** A changed voiceDenoise group: a fresh reducer when switched on from rest, else a glide. */
    void setDenoiseSettings (const fx2::DenoiseState& denoise) noexcept;

    /** The expander's time constants from the voiceNoise word (bit 63: custom times). */
    void setExpanderWord (std::uint64_t voiceNoiseWord) noexcept;

    void setNoiseFloorTarget (float noiseFloorDb) noexcept { thresholdTarget = noiseFloorDb; }

    /** Both buffers in place, count at most maxBlock. */
    void process (float* left, float* right, int count) noexcept;

    /** The expander alone, both buffers in place. */
    void processExpander (float* left, float* right, int count) noexcept;

    /** Moves the crossfade and the threshold glide without processing (idle chain). */
    void advanceIdle (int count) noexcept;

    /** Clears the running state of both processors; parameters and the crossfade stay. */
    void reset() noexcept;

    NoiseReducer& getReducer() noexcept { return reducer; }
    const NoiseReducer& getReducer() const noexcept { return reducer; }
    const float* getRemoved() const noexcept { return removed; }
    float getExpanderGain() const noexcept { return gain; }
    float getFadePosition() const noexcept { return position; }
    float getFadeTarget() const noexcept { return target; }
    float getThresholdDb() const noexcept { return threshold; }

private:
    void restartExpander() noexcept;
    void advanceThreshold() noexcept;

    NoiseReducer reducer;
    fx2::DenoiseState denoiseSettings;
    double sampleRate = 48000.0;

    float position = 0.0f, target = 0.0f, step = 1.0f;

    float envelope = 0.0f;
    float envelopeAttack = 0.0f, envelopeRelease = 0.0f;
    float threshold = 0.0f, thresholdTarget = 0.0f, thresholdCoefficient = 0.0f;
    float holdThresholdGain = 0.0f;
    float gainAttack = 0.0f, gainRelease = 0.0f;
    int holdLength = 0, holdCounter = 0;
    int blockCounter = 0;
    bool gentleSlope = false;
    float rangeDb = 60.0f;
    float targetGain = 1.0f, gain = 1.0f;

    float scratch[maxBlock] {};
    float removed[maxBlock] {};
};
} // namespace rvl
