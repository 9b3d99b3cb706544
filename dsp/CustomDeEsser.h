#pragma once

#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

namespace rvl
{
/** The de-esser of the custom voiceDeEss word: a 24 dB/octave detector above 0.8 x the
    S frequency against the full band, a reduction recomputed every 4 samples and applied
    as a high shelf (everything above) or a bell (focused), the two shapes crossfaded over
    500 samples. What it removes goes to a listen buffer. Mono. [audio thread] */
class CustomDeEsser
{
public:
    void prepare (double sampleRate, const fx2::DeEssState& state) noexcept;

    /** Replaces the settings in place: the S frequency glides, the shape crossfades, the
        other values act at once. */
    void setState (const fx2::DeEssState& state) noexcept;

    /** In place; removed (may be null) receives input minus output. */
    void process (float* samples, int count, float* removed) noexcept;

    void designDetector() noexcept;

    /** Shelf and bell sections for a reduction of R dB. */
    void designReduction (double reductionDb, SvfCoefficients& shelf, SvfCoefficients& bell) const noexcept;

    void clear() noexcept;

    float getReadout() const noexcept { return readout; }

    /** 0: the everything-above shelf, 1: the focused bell; between while crossfading. */
    float getShapeMix() const noexcept { return shapeMix; }

private:
    /** The reduction an update aims at for the detector's two envelopes, dB. */
    float targetReduction (float band, float full) noexcept;
    /** targetReduction of `count` updates' envelopes; the arrays are padded to a whole eight. */
    void targetReductions (float* bands, float* fulls, int count, float* targets) noexcept;
    /** One update of the reduction towards c; true when it designed new section targets. */
    bool moveReduction (float c) noexcept;

    double sampleRate = 48000.0;
    double frequency = 6500.0, frequencyTarget = 6500.0;
    double shelfWarp = 0.0, bellWarp = 0.0; // of frequency, set with the detector
    double glide = 0.0;
    float bandAttack = 0, bandRelease = 0, fullAttack = 0, fullRelease = 0;
    float reductionAttack = 0, reductionRelease = 0;
    float bandEnvelope = 0, fullEnvelope = 0;
    float reductionDb = 0, lastDesignedDb = 0;
    float readout = 0;
    float shapeMix = 0;
    fx2::DeEssState settings;
    SvfSection detector1, detector2;
    SvfSection shelf, bell;
    SvfCoefficients shelfTarget, bellTarget;
    double shelfStep[6] {}, bellStep[6] {};
    int updateCountdown = 0, gainCountdown = 0, glideSamples = 0;
    bool redesign = false;
    double footSensitivity = -1.0; // what footRatio was computed for
    float footRatio = 0.0f; // band over full level surely below the knee's foot
};
} // namespace rvl
