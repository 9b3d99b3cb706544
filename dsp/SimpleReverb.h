#pragma once

#include "dsp/Biquad.h"
#include "dsp/DelayRing.h"

namespace rvl
{
/** The fixed hall of the simple controls: 24 ms pre-delay, four series all-passes and an
    eight-line feedback delay network with a Householder matrix, damped at 6 kHz and tuned to
    decay by 60 dB in 2.8 s at 1 kHz, band-limited to 120 Hz .. 9 kHz. It goes idle by itself
    once its tail is below 1e-6. */
class SimpleReverb
{
public:
    /** Builds the rings from the fixed record and resets. Allocates. [message or worker thread] */
    void prepare (double sampleRate);

    void release() noexcept;

    void reset() noexcept;

    /** Adds into the returns. [audio thread] */
    void process (const float* send, float* returnLeft, float* returnRight, int count) noexcept;

    bool isIdle() const noexcept { return idle; }

    static constexpr int numLines = 8;
    static constexpr int numAllPasses = 4;

private:
    static constexpr int maxRun = 128; // the work arrays of one run sit on the audio thread's stack

    void render (const float* send, float* returnLeft, float* returnRight, int count, double& u, double& c, float& peak) noexcept;

    double sampleRate = 48000.0;
    DelayRing preDelayRing;
    int preDelay = 1;
    DelayRing allPassRings[numAllPasses];
    int allPassDelays[numAllPasses] {};
    DelayRing lineRings[numLines];
    float lineDelays[numLines] {};
    float lineGains[numLines] {};
    float damping[numLines] {};
    float dampingCoefficient = 0.0f;
    float modulationDepth = 0.0f;
    double phaseIncrement = 0.0, phase = 0.0;
    double turnCosines[maxRun + 1] {}, turnSines[maxRun + 1] {}; // the modulation turned by k phase increments
    BiquadSection highPass[2], lowPass[2];
    long longestPath = 0;
    long silentSamples = 0;
    bool idle = true;
};
} // namespace rvl
