#pragma once

#include "dsp/VoiceFxRecords.h"

#include <cstdint>

namespace rvl
{
/** 24-band noise suppressor for one mono signal, without latency. A band-pass bank splits
    the signal; every 16 samples each band's level is compared with its noise floor (learned
    as it runs, or a stored room profile), a speech detector decides how much to keep, and
    per-band gains ramp linearly over the next 16 samples. All storage is inside the object.
    [audio thread] except where noted. */
class NoiseReducer
{
public:
    static constexpr int numBands = 24;

    NoiseReducer() noexcept;

    /** Designs the bank and the time constants, seeds the floors and starts the 0.6 s
        fast-learn period. Allocates nothing. [any thread that owns the reducer] */
    void prepare (double sampleRate, const fx2::DenoiseState& settings) noexcept;

    /** Replaces the settings without clearing running state; a removed profile hands its
        levels to the adaptive floors. */
    void updateSettings (const fx2::DenoiseState& settings) noexcept;

    /** Clears the running state; keeps the floors and the settings. */
    void reset() noexcept;

    /** In place; removed (may be null) receives input minus output. */
    void process (float* samples, int count, float* removed) noexcept;

    float getBandLevelDb (int band) const noexcept { return levelDb[band]; }
    /** The floor in use: the profile when one is learned, else the adaptive floor. */
    float getBandFloorDb (int band) const noexcept;
    float getBandGainDb (int band) const noexcept { return gainDb[band]; }
    /** Mean reduction over the speech bands, dB, positive. */
    float getAverageReductionDb() const noexcept { return averageReductionDb; }

    double getBandCentreHz (int band) const noexcept { return centreHz[band]; }

    /** The bank's prewarped band frequency (tan of pi f / rate) and centre in Hz at a rate:
        24 bands from 40 Hz to min(16 kHz, 0.45 x rate). Pure. [any thread] */
    static double bandWarp (int band, double sampleRate) noexcept;
    static double bandCentreHz (int band, double sampleRate) noexcept;
    int getFirstSpeechBand() const noexcept { return firstSpeechBand; }
    int getLastSpeechBand() const noexcept { return lastSpeechBand; }
    int getDecimation() const noexcept { return decimation; }
    bool isSpeechDetected() const noexcept { return speech; }
    bool areGainsActive() const noexcept { return gainsActive; }
    const fx2::DenoiseState& getSettings() const noexcept { return settings; }

private:
    static constexpr int ringLength = 160;

    void designBank() noexcept;
    void refineWeights() noexcept;
    void deriveSettingCoefficients() noexcept;
    template <bool active>
    void runBank (float* samples, int begin, int end, float* removed) noexcept;
    void updateBlock() noexcept;
    void detectVoicing() noexcept;

    double sampleRate = 48000.0;
    double ringRate = 3000.0;
    fx2::DenoiseState settings;

    // Per band, laid out so the per-sample loop runs across bands in vector lanes.
    // The bank's memories (z1, z2) step in state-space form: z1' = m11 z1 + cross (x - z2),
    // z2' = m22 z2 + cross z1 + input2 x.
    alignas (16) float memory11[numBands] {};
    alignas (16) float memoryCross[numBands] {};
    alignas (16) float memory22[numBands] {};
    alignas (16) float memoryInput2[numBands] {};
    alignas (16) float weight[numBands] {};
    alignas (16) float halfWeight[numBands] {};
    alignas (16) float state1[numBands] {};
    alignas (16) float state2[numBands] {};
    alignas (16) float energy[numBands] {};
    alignas (16) float gain[numBands] {};
    alignas (16) float gainStep[numBands] {};
    // The last band targets in dB and their linear gains (0 dB is exactly 1).
    alignas (16) float targetGainDb[numBands] {};
    alignas (16) float targetGain[numBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                              1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) std::int32_t speechBandMask[numBands] {}; // -1 for the bands the speech decision reads
    float floorDb[numBands] {};
    float levelDb[numBands] {};
    float gainDb[numBands] {};
    float smoothedEnergy[numBands] {};
    double centreHz[numBands] {};
    double warped[numBands] {};

    float ring[ringLength] {};
    int ringWrite = 0;
    int decimation = 1;
    int decimationCounter = 0;
    int shortestLag = 6;
    int longestLag = 42;

    float energyAttack = 0, energyRelease = 0;
    float gainRise = 0, gainFall = 0;
    float floorFall = 0, peakDecay = 0;
    float riseQuiet = 0, riseVoiced = 0, riseUnvoiced = 0, riseFastLearn = 0;

    bool speech = false;
    int holdCounter = 0;
    int maximumHold = 0;
    int loudCount = 0;
    int fastLearnCounter = 0;
    std::int32_t blocksSinceVoiced = 0;
    float peakTracker = 0;
    int firstSpeechBand = 24;
    int lastSpeechBand = 0;

    float lastResidualDb = 0.0f, lastResidualGain = 1.0f;
    float residualGain = 1.0f;
    float residualStep = 0.0f;
    int sampleCounter = 0;
    float blockInputSum = 0.0f;
    bool gainsActive = false;
    float averageReductionDb = 0.0f;
};
} // namespace rvl
