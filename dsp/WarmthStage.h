#pragma once

#include "dsp/BlockRecursion.h"
#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

namespace rvl
{
/** The warmth stage of the voiceWarmth word: soft-clip harmonics of the band below the
    focus frequency (a blend of a symmetric and an asymmetric curve), a loudness match that
    keeps the output as loud as the input by trimming that band, a 210 Hz body shelf and an
    output gain. Controls glide over 15 ms, recomputed every 16 samples. Mono, in place.
    [audio thread] except prepare. */
class WarmthStage
{
public:
    void prepare (double sampleRate, const fx2::WarmthState& state) noexcept;

    /** New targets; the current values glide towards them. */
    void setTargets (const fx2::WarmthState& state) noexcept;

    void process (float* samples, int count) noexcept;

    /** The control update, every 16 samples. */
    void update() noexcept;

    /** Low shelf of gainDb below 210 Hz (Q 0.6). */
    SvfCoefficients designBodyShelf (double gainDb) const noexcept;

    /** The chain reset: memories, sums and the loudness match; targets and values stay. */
    void clear() noexcept;

    /** Largest normalised saturator input of the last block. */
    float getPeakDisplay() const noexcept { return peakDisplay; }
    float getCompensation() const noexcept { return compensation; }
    float getDrive() const noexcept { return drive; }
    float getWet() const noexcept { return wet; }

private:
    void designFocus() noexcept;
    void processRun (float* samples, int count, float& peak) noexcept;

    double sampleRate = 48000.0;
    float drive = 1, character = 0, wet = 0, bodyGainDb = 0, focusHz = 2600, outputGain = 1;
    float driveTarget = 1, characterTarget = 0, wetTarget = 0, bodyGainTarget = 0, focusTarget = 2600, outputGainTarget = 1;

    SvfSection body;
    SvfCoefficients bodyTarget;
    double bodyStep[6] {};
    SvfSection focus;
    // The focus band, the harmonics filters and the body shelf as block recursions, for runs
    // where their coefficients hold; the focus and shelf ones are designed when next needed
    // after their coefficients move.
    BlockRecursion8<1> focusBlock, harmonicsBlock, bodyBlock;
    bool focusBlockStale = true, bodyBlockStale = true;

    float glide = 0;
    float envelopeAttack = 0, envelopeRelease = 0, envelope = 0.05f;
    float dcCoefficient = 0, dcPreviousIn = 0, dcPreviousOut = 0;
    float harmonicsCoefficient = 0, harmonicsState = 0;
    float normaliser = 1.0f;
    float peakDisplay = 0;

    float inputSum = 0, outputSum = 0;
    float smoothedInput = 0.002f, smoothedOutput = 0.002f;
    float powerSmoothing = 0, compensationRate = 0;
    float compensation = 0;

    int updateCountdown = 0, glideSamples = 0;
};
} // namespace rvl
