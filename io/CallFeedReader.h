#pragma once

#include "dsp/CaptureResampler.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** Turns the engine's Call-mix ring into the cable's frames: the capture resampler at a
    nominal ratio of 1 absorbs the drift between the two clocks (a 1,536-frame target
    backlog), the level ramps to the call level in 10 ms, and a peak limiter keeps every
    sample at or below 0.891 (about -1 dBFS) with an 80 ms recovery. [call feed thread] */
class CallFeedReader
{
public:
    static constexpr float ceiling = 0.891f;

    /** Prepares for a cable running at rate: silent level, fade in, counters cleared. */
    void reset (double rate, const CallFeedRing& ring) noexcept;

    /** Renders frames interleaved stereo frames; allocates nothing and takes no lock. */
    void render (CallFeedRing& ring, float* interleaved, int frames) noexcept;

    /** Target gain of the Call mix. [any thread] */
    void setCallLevel (float level) noexcept { callLevel.store (level); }
    float getCallLevel() const noexcept { return callLevel.load(); }

    /** The last buffer's peak and the counters, published after every buffer. [any thread] */
    float getLastPeak() const noexcept { return lastPeak.load(); }
    std::uint64_t getUnderruns() const noexcept { return underruns.load(); }
    std::uint64_t getResyncs() const noexcept { return resyncs.load(); }

    const CaptureResampler& getResampler() const noexcept { return resampler; }

private:
    CaptureResampler resampler;
    std::atomic<float> callLevel { 1.0f };
    std::atomic<float> lastPeak { 0.0f };
    std::atomic<std::uint64_t> underruns { 0 }, resyncs { 0 };
    float currentLevel = 0.0f, rampStep = 0.0f, recovery = 0.0f, limiterGain = 1.0f;
};
} // namespace rvl
