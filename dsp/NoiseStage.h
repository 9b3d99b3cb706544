#pragma once

#include "dsp/NoiseReducer.h"
#include "dsp/Ramps.h"
#include "dsp/VoiceFxRecords.h"

#include <cstdint>
#include <limits>

namespace rvl
{
/** Slot 1 of the vocal chain: the simple downward expander (voiceNoise word, threshold at
    the simple controls' noise floor) and the custom NoiseReducer (voiceDenoise words),
    crossfaded by the owner's 20 ms fade (0 expander, 1 reducer). The owner also keeps the
    threshold glide (20 ms) and the expander's time constants. While the reducer runs its
    removed part goes to the owner's "Hear removed" listen buffer. [audio thread] except prepare. */
class NoiseStage
{
public:
    static constexpr int maxBlock = 256;

    /** The expander's time constants: attack and release one-pole coefficients of its gain,
        hold in samples, largest attenuation and the gentler custom slope. */
    struct ExpanderParameters
    {
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
        int holdSamples = 0;
        float rangeDb = 60.0f;
        bool customSlope = false;
    };

    /** From a voiceNoise word: bit 63 selects its own times, else 2 ms, 50 ms hold, 80 ms, 60 dB. */
    static ExpanderParameters expanderParametersFor (std::uint64_t voiceNoiseWord, double sampleRate) noexcept;

    /** Designs the reducer and the expander's envelope and restarts the expander.
        Allocates nothing. */
    void prepare (double sampleRate, const fx2::DenoiseState& denoise) noexcept;

    /** A changed voiceDenoise group: a fresh reducer when switched on while the fade rests
        at 0, else a glide; sets the fade target; switched off from fully on, the expander
        restarts clean. */
    void applyDenoise (const fx2::DenoiseState& next, bool wasEnabled, FadeRamp& fade) noexcept;

    /** Both buffers in place, count at most maxBlock; removed (may be null) receives what
        the reducer took out whenever it runs. */
    void process (float* left, float* right, int count, FadeRamp& fade, Smoother& threshold, const ExpanderParameters& p, float* removed) noexcept;

    /** The expander alone, both buffers in place. */
    void processExpander (float* left, float* right, int count, Smoother& threshold, const ExpanderParameters& p) noexcept;

    /** Gain and target 1, envelope 0, block and hold counters 0. */
    void restartExpander() noexcept;

    /** Cuts a running hold to a new, shorter hold length. */
    void limitHold (int holdSamples) noexcept;

    /** The chain reset: the reducer's running state and a clean expander. */
    void reset() noexcept;

    NoiseReducer& getReducer() noexcept { return reducer; }
    const NoiseReducer& getReducer() const noexcept { return reducer; }
    float getExpanderGain() const noexcept { return gain; }

private:
    template <bool mono>
    void runExpander (float* left, float* right, int count, Smoother& threshold, const ExpanderParameters& p) noexcept;

    NoiseReducer reducer;
    double sampleRate = 48000.0;

    float envelope = 0.0f;
    float envelopeAttack = 0.0f, envelopeRelease = 0.0f;
    float holdThresholdGain = 0.0f;
    float holdThresholdDb = std::numeric_limits<float>::quiet_NaN(); // what holdThresholdGain is for
    int holdCounter = 0;
    int blockCounter = 0;
    float targetGain = 1.0f, gain = 1.0f;
    float targetGainDb = 0.0f; // what targetGain is for

    float scratch[maxBlock] {};
};
} // namespace rvl
