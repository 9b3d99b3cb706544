#pragma once

#include <atomic>

namespace rvl
{
/** The delays chosen for one callback: captured music and its sends, media and its sends,
    or the Stream voice; never both sides. */
struct AlignmentDelays
{
    int appDelay = 0;
    int mediaDelay = 0;
    int voiceDelay = 0;
};

/** The engine's Stream timing: a manual offset, the Voice chain's latency when alignment
    is on, and the device latency when automatic timing is on, so that captured music and
    media land in the Stream together with the voice. Headphones are never delayed. */
class StreamAlignment
{
public:
    static constexpr float maxOffsetMs = 40.0f;

    /** Offset clamped to -40..+40 ms, a non-finite one stored as 0. [message thread] */
    void setStreamMusicTiming (bool enabled, float offsetMs) noexcept;
    void setStreamAuto (bool on) noexcept { streamAuto.store (on); }

    /** The device latency, measured at preparation and again at each connection check while
        the device runs (see validDeviceLatency). */
    void setDeviceLatencySamples (int frames) noexcept { deviceLatencySamples.store (frames); }

    bool isEnabled() const noexcept { return streamAlignmentEnabled.load(); }
    float getOffsetMs() const noexcept { return streamOffsetMs.load(); }
    bool isAuto() const noexcept { return streamAuto.load(); }
    int getDeviceLatencySamples() const noexcept { return deviceLatencySamples.load(); }

    /** Once per callback; autoAppsAllowed is false while the first lane's music is held or
        its route is unverified. [audio thread] */
    AlignmentDelays computeDelays (int rate, int pluginLatencySamples, bool autoAppsAllowed) noexcept;

    /** What the last callback chose ("streamAlignmentSamples", "streamVoiceDelaySamples",
        "streamAutoApps"). [any thread] */
    int getAppDelay() const noexcept { return appDelay.load (std::memory_order_relaxed); }
    int getVoiceDelay() const noexcept { return voiceDelay.load (std::memory_order_relaxed); }
    bool getAutoApps() const noexcept { return streamAutoApps.load (std::memory_order_relaxed); }

    /** Device preparation restarts both delays at 0. */
    void resetDelays() noexcept;

private:
    std::atomic<bool> streamAlignmentEnabled { false };
    std::atomic<float> streamOffsetMs { 0.0f };
    std::atomic<bool> streamAuto { false };
    std::atomic<bool> streamAutoApps { false };
    std::atomic<int> deviceLatencySamples { 0 };
    std::atomic<int> appDelay { 0 };
    std::atomic<int> voiceDelay { 0 };
};
} // namespace rvl
