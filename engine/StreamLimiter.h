#pragma once

#include "dsp/StereoFrameRing.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The Stream master limiter: sample-peak, stereo-linked, 1 ms look-ahead, instant attack,
    60 ms release, ceiling -1 dBFS (0.8912509). The look-ahead window includes the frame
    that leaves, so no output sample exceeds the ceiling. Not true-peak. */
class StreamLimiter
{
public:
    static constexpr float ceiling = 0.8912509f;
    static constexpr int ringFrames = 512;

    StreamLimiter() noexcept { prepare (48000.0); }

    /** Look-ahead ceil(1 ms), release 1 - e^(-1/(0.06 rate)); clears the delay and window.
        A rate that is not finite or lies outside 8000..192000 counts as 48000.
        [device preparation] */
    void prepare (double rate) noexcept;

    /** Limits one frame; the output lags the input by the look-ahead. [audio thread] */
    StereoFrame processFrame (StereoFrame frame) noexcept;

    /** processFrame for n interleaved frames in place; the published gain is the last
        frame's at the end. [audio thread] */
    void processBlock (float* interleaved, int n) noexcept;

    int getLookahead() const noexcept { return lookahead; }
    float getGain() const noexcept { return gain; }

    /** For the reports: "streamLimiterLatencySamples" and the last frame's gain. [any thread] */
    int getPublishedLookahead() const noexcept { return publishedLookahead.load (std::memory_order_relaxed); }
    float getPublishedGain() const noexcept { return publishedGain.load (std::memory_order_relaxed); }

private:
    /** One frame on the running figures of `state` (this object, or a copy held in
        registers across a block). */
    template <class State>
    StereoFrame step (State& state, StereoFrame frame) noexcept;

    StereoFrame delay[ringFrames] {};
    float windowPeaks[ringFrames] {};
    std::uint64_t windowTimes[ringFrames] {};
    std::uint64_t written = 0;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    int lookahead = 48;
    float gain = 1.0f;
    float release = 0.000347f;
    std::atomic<int> publishedLookahead { 48 };
    std::atomic<float> publishedGain { 1.0f };
};
} // namespace rvl
