#pragma once

#include "dsp/BlockRecursion.h"
#include "dsp/FloatLanes.h"
#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

namespace rvl
{
/** The Q of the air stage's presence bell and high shelf. */
inline constexpr double airBoostQ = 0.6;

/** The air stage's boost in dB at a frequency: its bell at midHz and its shelf at highHz
    with the given gains, from the bands' prototype magnitudes at the stage's warped
    frequencies (the stage's filters are bilinear, so this is their exact response). Pure.
    [any thread] */
double airBoostDb (double midHz, double highHz, double midGainDb, double highGainDb, double hz, double sampleRate) noexcept;

/** The air stage of the voiceAir word: a presence bell and a high shelf that open only while
    the voice is present and close within about 1.2 ms when sibilance is strong (the S guard),
    an exciter that adds harmonics of the 4.3 kHz band above 7.2 kHz, and an output gain.
    Controls are recomputed every 8 samples and glide over 15 ms; boosts open over about
    18 ms. Mono, in place. [audio thread] except prepare. */
class AirStage
{
public:
    AirStage() noexcept = default;

    void prepare (double sampleRate, const fx2::AirState& state) noexcept;

    /** Replaces the settings; the stage glides towards them at its next updates. */
    void setSettings (const fx2::AirState& state) noexcept;

    void clear() noexcept;

    void process (float* samples, int count) noexcept;

    /** The control update, every 8 samples; the boosts' new targets are designed by the
        caller, for the gains it leaves. */
    void update() noexcept;

    void designShelves (double midGainDb, double highGainDb) noexcept;
    void designDetectors() noexcept;

    double getMidGainDb() const noexcept { return midGainDb; }
    double getHighGainDb() const noexcept { return highGainDb; }
    float getPresence() const noexcept { return presence; }
    bool isExciterActive() const noexcept { return exciterActive; }

private:
    static constexpr int numShelfCoefficients = 12;
    static constexpr int chunkSize = 256;

    void designExciter() noexcept;
    /** The steps of a glide from the control coefficients to the targets. */
    void startGlide() noexcept;
    void advanceControl (int length) noexcept;
    /** The rest of update(), from the envelope levels in dB. */
    void updateFrom (float fullDb, float highDb, float midDb, bool frequencyMoved) noexcept;
    /** The detectors and their envelopes over count samples, sample by sample. */
    void followDetectors (const float* samples, int count) noexcept;
    /** The detectors and their envelopes over count samples in blocks, with the three levels
        (and, with band, the exciter's envelope) after each sample in levelsAfter, four floats
        a sample; with band, the exciter's band-pass pair into band and its envelopes into
        envelopes. */
    void followLevels (const float* samples, float* band, int count, float* levelsAfter, float* envelopes) noexcept;
    /** The detectors, and the exciter over the whole run with no gain applied. */
    void followAndExcite (const float* samples, int count, float* levelsAfter, float* excited) noexcept;
    void processChunk (float* samples, int count) noexcept;
    /** The exciter's added signal over a run where it is on, with the gain of each sample. */
    void runExciter (const float* samples, const float* gains, float* added, int count) noexcept;
    /** The exciter's shaping of its band, in place, and its high-pass into added. */
    void shapeAndFilter (float* band, float* envelopes, float* added, int count) noexcept;

    double sampleRate = 48000.0;
    double midFrequency = 5000.0, highFrequency = 10000.0;
    double midWarp = 0.0, highWarp = 0.0; // of the frequencies, set with the detectors
    double glide = 0.0;
    double midGainDb = 0.0, highGainDb = 0.0;
    double designedMidDb = 0.0, designedHighDb = 0.0; // what the boosts' targets were designed for
    float bandAttack = 0, bandRelease = 0, fullAttack = 0, fullRelease = 0;
    float gainRise = 0, gainFall = 0, presenceFall = 0;
    float midEnvelope = 0, highEnvelope = 0, fullEnvelope = 0, exciterEnvelope = 0;
    float presence = 0;
    float sparkleAmount = 0;
    float exciterGain = 0, exciterStep = 0;
    float outputGain = 1.0f;
    double outputGainTarget = 1.0;
    fx2::AirState settings;

    SvfSection bell, shelf;
    SvfCoefficients bellTarget, shelfTarget;
    double shelfSteps[numShelfCoefficients] {}; // of the last design
    double stepsInFlight[numShelfCoefficients] {}; // of the glide the boosts are in
    // Where the boosts' coefficients stand at the control updates, which run ahead of the
    // boosts over a block.
    SvfCoefficients controlBell, controlShelf;
    int controlGlide = 0;
    bool designedNow = false; // the last update moved the gains the boosts are designed for
    SvfSection midDetector, highDetector;
    SvfSection exciterBand1, exciterBand2, exciterHigh1, exciterHigh2;
    // The exciter's pairs and the detectors as block recursions; the detectors' is designed
    // when next needed after their frequencies move.
    BlockRecursion8<1> exciterBandBlock, exciterHighBlock;
    BlockRecursion8<2> detectorBlock;
    bool detectorBlockStale = true;

    // Samples between control updates, which is also how long a new design's coefficients
    // take to arrive.
    static constexpr int controlInterval = 8;

    int updateCountdown = 0, glideSamples = 0;
    bool exciterActive = false;
};
} // namespace rvl
