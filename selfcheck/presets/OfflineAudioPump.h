#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace rvl
{
class AudioEngine;

/** Stands in for the device thread, a captured music application and the Stream tap's
    reader of an engine on an offline fixture device, so that a suite can drive the window
    or switch presets while audio runs: 256-frame blocks about once a millisecond, the
    music lane kept fed at 0.08, the Stream tap drained, and, once warmed up, the blocks
    whose Stream went missing or whose first Stream effect did not run exactly once
    counted, with the largest distance of the left Stream channel from 0.04. The engine
    must outlive the pump, its Stream chain must hold an effect, and nothing else may call
    its callback, feed its music lane or read its Stream tap while the pump runs. */
class OfflineAudioPump
{
public:
    static constexpr float feedLevel = 0.08f;
    static constexpr float expectedStreamLevel = 0.04f;
    static constexpr int blockFrames = 256;
    static constexpr std::uint64_t ringFillFrames = 2560;
    static constexpr std::uint64_t warmUpBlocks = 50;
    static constexpr double warmUpLimitMs = 2000.0;

    /** Starts the pump thread; std::system_error when it cannot be created. [message thread,
        the fixture device attached and the engine running] */
    explicit OfflineAudioPump (AudioEngine& engine);
    /** As stop; a thread still joinable afterwards ends the process. */
    ~OfflineAudioPump();

    /** Waits up to 2,000 ms for 50 blocks, then turns checking on (after a time-out too);
        whether the 50 blocks were reached. [any thread but the pump's] */
    bool waitForWarmUp();

    /** Ends and joins the thread; nothing once joined. std::system_error when called on the
        pump thread itself or when the join fails. [any thread but the pump's] */
    void stop();

    // Read at any time.
    std::atomic<float> maxPcmError { 0.0f };
    std::atomic<std::uint64_t> missedCalls { 0 };
    std::atomic<std::uint64_t> blocks { 0 };

    OfflineAudioPump (const OfflineAudioPump&) = delete;
    OfflineAudioPump& operator= (const OfflineAudioPump&) = delete;

private:
    void run() noexcept;

    AudioEngine& engine;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> checking { false };
    std::thread thread; // last: it starts once everything it reads is constructed
};
} // namespace rvl
