#pragma once

#include "dsp/StereoFrameRing.h"

#include <cstdint>

namespace rvl
{
/** Converts one captured application's 48 kHz ring to the device rate: a 32-tap
    windowed-sinc interpolator with 256 phases. It waits for a prefill of 1,536 frames
    (32 ms), fades in over 200 output frames, decays by 0.97 per frame on an underrun,
    and follows the capture clock by nudging its step from the ring's fill level, by at
    most 0.5 % (5,000 ppm). The capture thread is the ring's producer; this is its only
    consumer. */
class CaptureResampler
{
public:
    static constexpr int numTaps = 32;
    static constexpr int numPhases = 256;
    static constexpr int prefillFrames = 1536;
    static constexpr int overfillFrames = 4 * prefillFrames;
    static constexpr double maxDrift = 0.005;
    static constexpr double captureRate = 48000.0;

    CaptureResampler() noexcept { prepare (captureRate); }

    /** Builds the filter for the rate (clamped to 8000..192000, 48000 when not finite) and
        clears the state and counters. [device preparation or lane creation] */
    void prepare (double rate) noexcept;

    /** Restarts the prefill, fade and drift estimate for a new capture stream, keeping the
        filter and the counters. [audio thread] */
    void restart (const CaptureRing& ring) noexcept;

    /** Once per callback before reading: discards the ring after a producer drop, cuts an
        overfull ring back to one prefill, and updates the drift estimate. [audio thread] */
    void updateDrift (CaptureRing& ring) noexcept;

    /** One output frame at the device rate. [audio thread] */
    StereoFrame readFrame (CaptureRing& ring) noexcept;

    bool isStarted() const noexcept { return started; }
    double getStep() const noexcept { return step; }
    double getDrift() const noexcept { return drift; }
    double getPhase() const noexcept { return phase; }
    float getFade() const noexcept { return fade; }
    std::uint64_t getUnderruns() const noexcept { return underruns; }
    std::uint64_t getResyncs() const noexcept { return resyncs; }

    /** One row of the filter, for tests and reports. */
    const float* getTapRow (int row) const noexcept { return taps[row & (numPhases - 1)]; }

private:
    StereoFrame decayed() noexcept;
    bool pullFrame (CaptureRing& ring) noexcept;
    [[gnu::noinline]] bool tryStart (CaptureRing& ring) noexcept;

    float taps[numPhases][numTaps] {};
    // The last 32 input frames, planar and written twice (at p and p + 32) so that the
    // window starting at the oldest frame is always contiguous for the filter loop.
    float historyLeft[2 * numTaps] {};
    float historyRight[2 * numTaps] {};
    std::int64_t historyPos = 0;
    bool started = false;
    double step = 1.0;
    double phase = 0.0;
    double fillError = 0.0;
    double drift = 0.0;
    float fade = 0.0f;
    StereoFrame last;
    std::uint64_t underruns = 0;
    std::uint64_t resyncs = 0;
    std::uint64_t ringDropsSeen = 0;
};
} // namespace rvl
