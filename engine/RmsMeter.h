#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace rvl
{
/** A 20 ms RMS and sample-peak reading. */
struct RmsReading
{
    float peak = 0.0f;
    float rms = 0.0f;
    bool clip = false;
};

/** Stereo RMS and sample peak over consecutive 20 ms windows; the audio thread adds frames
    and publishes each complete window as one atomic word. */
class RmsMeter
{
public:
    RmsMeter() noexcept = default;

    /** Window = 20 ms of the rate (non-finite: 48000; clamped to 8000..192000); clears
        everything. [device preparation] */
    void prepare (double rate) noexcept;

    /** Adds one frame; values are clamped to +-16 and non-finite ones count as 0. [audio thread] */
    void addFrame (float left, float right, bool clipFlag) noexcept
    {
        const auto l = conditioned (left);
        const auto r = conditioned (right);
        const auto p = std::max (std::fabs (l), std::fabs (r));
        windowPeak = std::max (windowPeak, p);
        sumSquares += (double)l * (double)l + (double)r * (double)r;
        if (clipFlag || p >= 1.0f)
            clip.store (1);
        if (++count >= window)
            publishWindow();
    }

    /** The last window with the peak raised to the held maximum; takes the hold and the clip
        flag. [any thread] */
    RmsReading takeReading() noexcept;

    /** The same without taking anything (for reports). [any thread] */
    RmsReading peekReading() const noexcept;

    int getWindowFrames() const noexcept { return window; }

private:
    static float conditioned (float x) noexcept { return std::isfinite (x) ? std::clamp (x, -16.0f, 16.0f) : 0.0f; }

    /** Publishes the complete window and starts the next. [audio thread] */
    void publishWindow() noexcept;

    std::atomic<std::uint64_t> word { 0 };
    std::atomic<float> peakHold { 0.0f };
    std::atomic<std::uint8_t> clip { 0 };
    int count = 0;
    int window = 960;
    double sumSquares = 0.0;
    float windowPeak = 0.0f;
};
} // namespace rvl
