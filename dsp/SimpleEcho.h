#pragma once

#include "dsp/Biquad.h"
#include "dsp/DelayRing.h"
#include "dsp/Ramps.h"

namespace rvl
{
/** The echo of the simple controls: two lines of at least 0.6 s that bounce between the
    channels (ping-pong amount), band-limited to 500 Hz .. 2.8 kHz by the band-limit amount,
    DC-blocked at 10 Hz and soft-limited below 1.0. Time changes crossfade the old and new
    taps over 50 ms; input gain, feedback and band-limit glide over 30 ms, ping-pong over 50 ms. */
class SimpleEcho
{
public:
    /** Sizes the rings and resets. Allocates. [message or worker thread] */
    void prepare (double sampleRate);

    /** Releases the ring storage. [any thread] */
    void release() noexcept;

    void reset() noexcept;

    /** Writes the returns (overwrites). [audio thread] */
    void process (const float* sendLeft, const float* sendRight, float* returnLeft, float* returnRight, int count) noexcept;

    /** Delay target in seconds; clamped to 1 .. ring size - 8 samples. */
    void setDelaySeconds (double seconds) noexcept;

    void setInputGainTarget (float g) noexcept { inputGain.target = g; }
    void setFeedbackTarget (float f) noexcept { feedback.target = f; }
    void setBandLimitTarget (float a) noexcept { bandLimit.target = a; }
    void setPingPongTarget (float a) noexcept { pingPong.target = a; }

    float getDelayTarget() const noexcept { return targetDelay; }
    bool isIdle() const noexcept { return idle; }
    int ringSize() const noexcept { return (int)left.size(); }

private:
    struct Channel
    {
        BiquadSection highPass, lowPass;
        float dcIn = 0.0f, dcOut = 0.0f;
    };

    float dcBlockAndLimit (Channel& ch, float x) noexcept;
    void processSteady (const float* sendLeft, const float* sendRight, const float* tapLeft, const float* tapRight, float* returnLeft, float* returnRight,
                        int count, float& peak) noexcept;
    void processCrossfading (const float* sendLeft, const float* sendRight, float* returnLeft, float* returnRight, int count, float& peak) noexcept;

    double sampleRate = 48000.0;
    Smoother inputGain { 0.0f, 1.0f, 1.0f }, feedback, bandLimit, pingPong;
    DelayRing left, right;
    Channel channels[2];
    float dcCoefficient = 0.0f;
    float currentDelay = 1.0f, newDelay = 1.0f, targetDelay = 1.0f;
    float crossfadePosition = 0.0f, crossfadeStep = 1.0f;
    bool crossfading = false;
    bool idle = true;
    long silentSamples = 0;
};
} // namespace rvl
