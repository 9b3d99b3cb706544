#pragma once

#include "dsp/MixLevelControl.h"
#include "dsp/PeakMeter.h"
#include "engine/StreamLimiter.h"

#include <atomic>

namespace rvl
{
/** One frame of the Stream mixer's bus sums and glided levels. */
struct MixFrame
{
    StereoFrame monitor;
    StereoFrame stream;
    StereoFrame preview;
    float selector = -1.0f;
    float master = 0.0f;
    StereoFrame phonesMusic; // level 0 x its input
    StereoFrame streamMusic; // level 1 x its input
    StereoFrame streamVoice; // level 2 x its input
};

/** Sums the headphone (monitor) bus and the Stream bus per frame with four user levels
    that glide (10 ms for a full step), owns the Stream limiter and the selector by which
    the headphones may preview the final Stream; a preview switch passes through silence. */
class StreamMixer
{
public:
    enum Level
    {
        phonesMusicLevel = 0,
        streamMusicLevel = 1,
        streamVoiceLevel = 2,
        masterLevel = 3
    };

    StreamMixer() noexcept = default;

    /** Levels 0, 1, 2 for those indices; the master for any other. [any thread] */
    MixLevelControl& getLevelControl (int index) noexcept;

    /** Restores Stream music, voice and master to their defaults; mute flags stay. [message thread] */
    void resetStreamLevels() noexcept;

    /** Limiter, glided levels and selector for the rate. [device preparation] */
    void prepare (double rate) noexcept;

    /** Targets from the level words, read once per callback; the headphone music target is
        0 while none of the selected applications may be heard. [audio thread] */
    void refreshTargets (bool phonesMusicAudible) noexcept;
    void setTarget (int index, float target) noexcept;

    /** +1 to preview the final Stream, else -1. [audio thread] */
    void setSelectorTarget (float value) noexcept { selectorTarget = value > 0.0f ? 1.0f : -1.0f; }

    /** Previewing became disallowed: clear the flag and leave the Stream side at once. [audio thread] */
    void disallowPreview() noexcept;

    MixFrame mixFrame (StereoFrame monitorVoice, StereoFrame streamVoice, StereoFrame streamMusic,
                       bool useLimiter, StereoFrame phonesMusic, bool sumsOnly, bool keepMonitorUnclamped) noexcept;

    /** A chunk's inputs (interleaved), where its bus sums go and the meters of the three
        level-scaled inputs (phones music, Stream music, Stream voice). */
    struct SumsBlock
    {
        const float *monitorVoice, *streamVoice, *streamMusic, *phonesMusic;
        float *monitor, *streamLeft, *streamRight, *selector, *master; // monitor interleaved
        PeakMeter *phonesMusicMeter, *streamMusicMeter, *streamVoiceMeter;
    };

    /** mixFrame with sumsOnly and keepMonitorUnclamped for n frames, with the glides held in
        registers across the chunk; the scaled inputs are max-merged into their meters frame
        by frame. [audio thread] */
    void mixSums (const SumsBlock& block, int n) noexcept;

    /** The user's preview choice ("listenToStream"). [any thread] */
    void setListenToStream (bool listen) noexcept { listenToStream.store (listen ? 1 : 0); }
    bool getListenToStream() const noexcept { return listenToStream.load() != 0; }

    StreamLimiter& getLimiter() noexcept { return limiter; }
    float getCurrentLevel (int index) const noexcept { return current[index & 3]; }
    float getSelector() const noexcept { return selector; }
    float getRampStep() const noexcept { return rampStep; }

private:
    StreamLimiter limiter;
    MixLevelControl levels[4] { MixLevelControl (0.70f), MixLevelControl (0.75f), MixLevelControl (0.85f), MixLevelControl (0.80f) };
    std::atomic<std::uint8_t> listenToStream { 0 };
    float current[4] {};
    float rampStep = 1.0f / 480.0f;
    float target[4] {};
    float selector = -1.0f;
    float selectorTarget = -1.0f;
};
} // namespace rvl
