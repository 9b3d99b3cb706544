#pragma once

#include "dsp/MixLevelControl.h"
#include "dsp/PeakMeter.h"
#include "dsp/StereoFrameRing.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace rvl
{
/** One Shared FX Return: a parallel effect bus fed by sends of the Stream voice, of the
    four captured-application lanes (before their Insert FX), of the music player and of
    the pads. Its wet output goes into the Stream after its Stream fader and into the
    headphones after its Headphones fader and a route guard. Every gain glides over 20 ms.
    A Return never passes its raw input on: when its chain did not run, the wet output
    fades to silence. */
class ReturnLane
{
public:
    static constexpr int maxFrames = 256;
    static constexpr int numApps = 4;
    using SafeFlags = std::array<bool, numApps>;

    ReturnLane() noexcept = default;

    // Controls written by the message thread ------------------------------------------
    MixLevelControl vocalSend { 0.0f };
    MixLevelControl streamLevel { 1.0f };
    MixLevelControl headphonesLevel { 1.0f };
    MixLevelControl musicSend { 0.0f };
    MixLevelControl padsSend { 0.0f };
    MixLevelControl returnLevel { 1.0f }; // its mute flag is ignored
    std::array<MixLevelControl, numApps> appSend { MixLevelControl (0.0f), MixLevelControl (0.0f),
                                                   MixLevelControl (0.0f), MixLevelControl (0.0f) };

    std::atomic<std::uint8_t> present { 0 };
    std::atomic<std::uint8_t> enabled { 0 };
    std::atomic<std::uint8_t> idle { 1 };
    std::atomic<std::uint8_t> suspended { 0 };

    /** Takes a lane that is absent and faded out (or any absent lane while audio is
        stopped): switched off, faders and return level at 1, sends reset, then present.
        The caller clears the lane's chain first. [message thread] */
    bool tryAdd (bool audioStopped) noexcept;

    /** Asks the next callback to start every glided gain at its target and to clear the
        meters, so levels set now apply from that block on. [message thread] */
    void applyLevelsAtNextBlock() noexcept { snapRequested.store (1, std::memory_order_release); }

    /** Clears present; the lane fades out and marks itself idle. [message thread] */
    void remove() noexcept { present.store (0); }

    // Audio thread --------------------------------------------------------------------
    /** Ramp step 1/(20 ms), every glided gain and flag cleared, meters reset. [device preparation] */
    void prepare (double rate) noexcept;

    /** Reads the controls once per callback; false when the lane is absent and idle. */
    bool isActive() noexcept;

    /** Sets the input frame from the voice and application sends (before Insert FX). */
    void addSends (int index, StereoFrame voice, const std::array<StereoFrame, numApps>& apps, const SafeFlags& safe) noexcept;

    /** Adds the music and pads sends (interleaved stereo taps) after the media engine. */
    void renderInput (int numFrames, const float* musicTap, const float* padsTap) noexcept;

    /** Planar input blocks that the Return's chain processes in place. */
    float* getInputLeft() noexcept { return inputLeft; }
    float* getInputRight() noexcept { return inputRight; }

    /** Whether the input has carried signal since the lane last went idle (the chain runs only then). */
    bool hasInputSignal() const noexcept { return hasInput; }

    /** Adds the wet output to the monitor bus (interleaved) and the Stream bus (planar);
        `processed` says whether the chain ran its effects on the input block. */
    void mixOutput (int numFrames, bool processed, const SafeFlags& safe, float* monitorBus,
                    float* streamLeft, float* streamRight) noexcept;

    /** Drops application lane k's send at once (its send source changed). */
    void zeroAppSend (int k) noexcept;

    bool isRouteBlocked() const noexcept { return routeBlocked.load (std::memory_order_relaxed) != 0; }
    PeakMeter& getStreamMeter() noexcept { return streamMeter; }
    PeakMeter& getHeadphonesMeter() noexcept { return headphonesMeter; }
    /** The gains as the last block left them, readable from any thread. */
    float getSendEnable() const noexcept { return shownSendEnable.load (std::memory_order_relaxed); }
    float getCurrentStream() const noexcept { return shownStream.load (std::memory_order_relaxed); }
    float getCurrentHeadphones() const noexcept { return shownHeadphones.load (std::memory_order_relaxed); }

private:
    void publishGains() noexcept;

    PeakMeter streamMeter;
    PeakMeter headphonesMeter;
    std::atomic<std::uint8_t> routeBlocked { 0 };
    std::atomic<std::uint8_t> snapRequested { 0 };
    // The ramps stay plain floats in the per-frame loops; a copy goes out once a block.
    std::atomic<float> shownSendEnable { 0.0f }, shownStream { 0.0f }, shownHeadphones { 0.0f };

    float inputLeft[maxFrames] {};
    float inputRight[maxFrames] {};
    float currentVocal = 0.0f, currentMusic = 0.0f, currentPads = 0.0f;
    float targetVocal = 0.0f, targetMusic = 0.0f, targetPads = 0.0f;
    std::array<float, numApps> currentApp {}, targetApp {};
    float frameEnable[maxFrames] {};
    std::array<bool, numApps> appAudible {};
    float lastLeft = 0.0f, lastRight = 0.0f;
    float step = 1.0f / 960.0f;
    float sendEnable = 0.0f;
    float currentStream = 0.0f, currentHeadphones = 0.0f;
    float targetStream = 0.0f, targetHeadphones = 0.0f;
    float currentReturn = 1.0f, targetReturn = 1.0f;
    bool sendEnableTarget = false;
    bool wetActive = false;
    bool removed = false;
    bool unsafeSend = false;
    bool hasInput = false;
};
} // namespace rvl
