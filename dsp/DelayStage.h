#pragma once

#include "dsp/DelayRing.h"
#include "dsp/Phasor.h"
#include "dsp/SendDucker.h"
#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

#include <cstdint>

namespace rvl
{
/** The time of one echo locked to a tempo: 60000 / bpm times the note factor of a division
    (0.25, 1/3, 0.5, 0.75, 1, 1.5 or 2 quarter notes for divisions 0..6, clamped), halved
    while above 2000 ms. Pure. [any thread] */
double delayNoteTimeMs (double tempoBpm, int division) noexcept;

/** The custom delay of the voiceDelay words: two lines (left, right) with "Clean", "Tape"
    or "Radio" colour in the feedback path, "Center", "Ping-pong" or "Wide" stereo, tempo
    sync, wobble and ducking under the voice ("Clear words"). Time changes crossfade old and
    new taps over 50 ms; the other controls glide over 20 ms, recomputed every 16 samples.
    Goes idle by itself once its tail has died away. [audio thread] except prepare. */
class DelayStage
{
public:
    static constexpr int numParameters = 12;

    /** Sizes both lines for 2017 ms plus the wobble, then snaps and clears. Allocates.
        [message or worker thread] */
    void prepare (double sampleRate, const fx2::DelayState& state);

    void release() noexcept;

    /** Copies the record and sets the parameter targets. */
    void setParameters (const fx2::DelayState& state) noexcept;

    /** Adds into the returns. [audio thread] */
    void process (const float* input, const float* key, float* returnLeft, float* returnRight, int count) noexcept;

    void snapToTargets() noexcept;
    void clear() noexcept;

    /** Left and right delays in ms for a record, as computeDelayTimes sets them. */
    static void computeDelayTimesMs (const fx2::DelayState& state, double& leftMs, double& rightMs) noexcept;
    /** The gain both returns get for a record's stereo mode ("Wide" sums two lines). */
    static double returnLevel (const fx2::DelayState& state) noexcept;

    bool isIdle() const noexcept { return idle; }
    /** The ducking applied at the last update, dB. */
    float getDuckingDb() const noexcept { return ducker.duckingDb; }
    float getDuckGain() const noexcept { return ducker.gain; }
    float getCurrentDelaySamples (int line) const noexcept { return delay[line]; }
    int ringSize() const noexcept { return (int)lines[0].size(); }

private:
    enum Parameter
    {
        feedback,
        lowCut,
        highCut,
        wobbleDepth,
        width,
        clearWords,
        tapeAmount,
        radioAmount,
        crossFeed,
        rightInput,
        rightToOutput,
        outputLevel
    };

    struct LineFilters
    {
        SvfSection lowCut, highCut, radioHigh, radioLow;
        float tapeState = 0.0f;
    };

    void computeDelayTimes (float& left, float& right) const noexcept;
    void updateControl() noexcept;
    void stepWobble() noexcept;
    void designToneFilters() noexcept;
    void designSaturation() noexcept;
    template <bool checkAge>
    float readTap (int line, float d) const noexcept;
    void readSteadyTaps (int line, std::uint32_t firstIndex, float* taps, int count) noexcept;
    template <bool checkAge>
    void run (const float* input, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept;
    template <bool checkAge>
    int runSegment (const float* input, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept;
    int longRunLength (int count) const noexcept;
    int runLong (const float* input, const float* key, float* returnLeft, float* returnRight, int length, float& peak) noexcept;
    void readLongTaps (int line, std::uint32_t firstIndex, const float* positions, float* taps, int length) noexcept;
    template <int most, typename Ducking>
    void shapeAndWrite (const float* input, float* returnLeft, float* returnRight, float* leftTaps, float* rightTaps, const float* gains,
                        Ducking&& ducking, std::uint32_t firstIndex, int count, float& peak) noexcept;

    static constexpr int longRun = 256; // the work arrays of one long run sit on the audio thread's stack

    double sampleRate = 48000.0;
    Phasor wobblePhasors[2][2];
    fx2::DelayState record;

    DelayRing lines[2];
    std::uint32_t writeIndex = 0;
    std::uint32_t written = 0;

    float recordDelay[2] { 1.0f, 1.0f }; // the record's delays in samples
    float delay[2] { 1.0f, 1.0f }, delayTarget[2] { 1.0f, 1.0f };
    float crossfadePosition = 0.0f, crossfadeStep = 1.0f;
    bool crossfading = false;
    float wobbleOffset[2] {}, wobbleStep[2] {};

    float values[numParameters] {}, targets[numParameters] {};
    float smoothing = 0.0f;

    SvfCoefficients lowCutCoefficients, highCutCoefficients, radioHighCoefficients, radioLowCoefficients;
    LineFilters filters[2];
    float tapeCoefficient = 0.0f, tapeDrive = 1.0f, tapeMix = 0.0f, tapeMakeup = 1.0f;

    SendDucker ducker;

    int stepCounter = 0;
    int silentSamples = 0;
    bool idle = true;
};
} // namespace rvl
