#pragma once

#include "dsp/DelayRing.h"
#include "dsp/Phasor.h"
#include "dsp/SendDucker.h"
#include "dsp/StateVariableSection.h"
#include "dsp/VoiceFxRecords.h"

#include <cstdint>

namespace rvl
{
/** One early reflection: its time after the pre-delay in ms at size 100 %, and its left
    and right gains. */
struct ReverbReflection
{
    double ms;
    float left, right;
};

inline constexpr ReverbReflection reverbReflections[10] = {
    { 5.1, 0.8f, 0.3f },
    { 7.9, 0.28f, 0.74f },
    { 11.3, -0.62f, 0.22f },
    { 15.7, 0.2f, -0.6f },
    { 20.9, 0.52f, 0.34f },
    { 26.3, -0.3f, 0.48f },
    { 33.1, 0.4f, -0.26f },
    { 41.9, 0.22f, 0.34f },
    { 52.3, -0.28f, 0.16f },
    { 64.7, 0.14f, -0.22f },
};

/** The early-reflection level of a space: Room 0.75, Plate 0, Hall 0.3, Space 0. [any thread] */
double reverbEarlyReflectionLevel (fx2::ReverbType type) noexcept;

/** The decay in seconds the stage's loops give a record at a frequency: each line's loss
    through its damping and bass filters, as the stage designs them at 48 kHz, averaged over
    the lines. What the page draws. Pure. [any thread] */
double reverbDecayAt (const fx2::ReverbState& state, double hz) noexcept;

/** The custom reverb of the voiceReverb words: pre-delay, ten early reflections, four
    series diffusers and an eight-line feedback delay network (Householder matrix, a loop
    all-pass, damping and a bass factor per line) for the spaces "Room", "Plate", "Hall" and
    "Space", with line motion, width, low and high cut and ducking under the voice ("Clear
    words"). Size changes blend old and new delays over 60 ms; the other controls glide over
    30 ms, recomputed every 16 samples. Goes idle by itself once its tail is below 1e-6.
    [audio thread] except prepare. */
class ReverbStage
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    static constexpr int numEarly = 10;

    /** Sizes the rings for the largest size and pre-delay, then setState. Allocates.
        [message or worker thread] */
    void prepare (double sampleRate, const fx2::ReverbState& state);

    void release() noexcept;

    /** Takes a record at once: geometry and parameters snap, the tail is cleared. */
    void setState (const fx2::ReverbState& state) noexcept;

    /** A change while running: geometry and parameters glide towards the record. */
    void setTargets (const fx2::ReverbState& state) noexcept;

    /** Adds into the returns. [audio thread] */
    void process (const float* send, const float* key, float* returnLeft, float* returnRight, int count) noexcept;

    void clear() noexcept;

    bool isIdle() const noexcept { return idle; }
    float getDuckingDb() const noexcept { return ducker.duckingDb; }
    float getDuckGain() const noexcept { return ducker.gain; }
    float getLoopGain (int line) const noexcept { return loopGain[line]; }
    float getBassFactor (int line) const noexcept { return bassFactor[line]; }
    float getLineDelaySamples (int line) const noexcept { return current.lines[line]; }
    int getPreDelaySamples() const noexcept { return current.preDelay; }
    int getDiffuserDelaySamples (int i) const noexcept { return current.diffusers[i]; }
    int getEarlyTapSamples (int i) const noexcept { return current.early[i]; }

private:
    static constexpr int longRun = 128; // the work arrays of one run sit on the audio thread's stack

    struct Geometry
    {
        float lines[numLines] {};
        int loopAllPasses[numLines] {};
        int diffusers[numDiffusers] {};
        int early[numEarly] {};
        int preDelay = 1;

        bool operator== (const Geometry&) const = default;
    };

    enum Parameter
    {
        decay,
        damping,
        bass,
        lowCut,
        highCut,
        motion,
        width,
        clearWords,
        diffuserGain,
        loopAllPassGain,
        earlyLevel,
        lateLevel,
        outputLevel,
        decayScale,
        numParameters
    };

    Geometry computeGeometry() const noexcept;
    void computeTargets (float* into) const noexcept;
    void designLoop() noexcept;
    void designFilters() noexcept;
    void updateControl() noexcept;
    template <bool checkAge, bool blending>
    void run (const float* send, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept;
    int longestRun() const noexcept;
    bool isSettled() const noexcept;
    int runInRuns (const float* send, const float* key, float* returnLeft, float* returnRight, int length, float& peak) noexcept;
    template <bool checkAge, bool blending>
    int runSegment (const float* send, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept;

    double sampleRate = 48000.0;
    fx2::ReverbState record;

    DelayRing preDelayRing;
    DelayRing diffuserRings[numDiffusers];
    DelayRing lineRings[numLines];
    DelayRing loopAllPassRings[numLines];
    std::uint32_t writeIndex = 0;
    std::uint32_t written = 0;
    std::uint32_t freshLimit = 0;

    Geometry current, target;
    float crossfadePosition = 1.0f, crossfadeStep = 1.0f;
    bool crossfading = false, crossfadeRanLastStep = false;
    bool geometryChanged = false; // the record moved since the geometry was last computed

    float values[numParameters] {}, targets[numParameters] {};
    float smoothing = 0.0f;

    /** The lines' motion sines, stepped once per control step by rotation as Phasor does. */
    struct MotionPhasors
    {
        alignas (32) double sine[numLines] {}, cosine[numLines] {}, stepSine[numLines] {}, stepCosine[numLines] {};
    };
    MotionPhasors motionPhasors;
    float modulation[numLines] {}, modulationStep[numLines] {};
    float damping1[numLines] {}, damping2[numLines] {};
    float bassFactor[numLines] {}, loopGain[numLines] {};
    float dampingCoefficient = 0.0f, bassCoefficient = 0.0f, lateNormalisation = 0.0f;

    SvfSection lowCutFilters[2], highCutFilters[2];

    SendDucker ducker;

    int stepCounter = 0;
    int silentSamples = 0;
    bool idle = true;
};
} // namespace rvl
