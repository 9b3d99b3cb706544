#pragma once

#include "dsp/StereoFrameRing.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** Figures of headphone protection as published at the end of a callback. */
struct HeadphoneProtectionFigures
{
    bool enabled = false;
    float stagePeak = 0.0f;
    float sumPeak = 0.0f;
    float outputPeak = 0.0f;
    float effectiveGain = 1.0f;
    float mode = 0.0f;
    std::uint64_t overloadFrames = 0;
    std::uint64_t legacyWouldClipFrames = 0;
    std::uint64_t hardClipFrames = 0;
    std::uint64_t hardClippedChannelSamples = 0;
};

/** The optional overload guard of the headphone mix. On: a gain follows the summed peak
    so it stays at or below 0.98 (-0.18 dBFS), with an instant attack and 60 ms recovery
    and no added delay. Off ("Legacy"): the mix is hard-clipped. Switching crossfades
    between the two over 5 ms. */
class HeadphoneProtection
{
public:
    static constexpr float ceiling = 0.98f;

    HeadphoneProtection() noexcept { prepare (48000.0); }

    /** The user's choice. [message thread] */
    void setEnabled (bool on) noexcept { enabled.store (on ? 1 : 0); }
    bool isEnabled() const noexcept { return enabled.load() != 0; }

    /** Release, 5 ms mode step, gain 1, mode at its target, peaks and counters cleared,
        published figures refreshed. Non-finite or out-of-range rates count as 48000.
        [device preparation] */
    void prepare (double rate) noexcept;

    /** Takes the mode target from the user's choice and clears the callback peaks. [audio thread] */
    void beginCallback() noexcept;

    /** Protects one frame of the monitor bus A plus the media headphone output B. [audio thread] */
    StereoFrame processFrame (StereoFrame monitor, StereoFrame media) noexcept;

    /** processFrame for n frames of interleaved monitor and media into interleaved out; frame
        i's lastFrameOverloaded() goes to overloadedFrames[i]. [audio thread] */
    void processBlock (const float* monitor, const float* media, float* out, bool* overloadedFrames, int n) noexcept;
    /** Whether the last frame was over the ceiling (the headphones meter shows it as a clip). */
    bool lastFrameOverloaded() const noexcept { return overloaded; }

    /** Stores the published figures. [audio thread, end of callback] */
    void publish() noexcept;

    /** The last published figures. [any thread] */
    HeadphoneProtectionFigures getPublished() const noexcept;

    float getMode() const noexcept { return mode; }
    float getGain() const noexcept { return gain; }
    std::uint32_t getLegacyClipBits() const noexcept { return legacyClipBits; }

private:
    /** One frame's step on the running figures of `state` (this object, or a copy held in
        registers across a block). */
    template <class State>
    static StereoFrame step (State& state, StereoFrame monitor, StereoFrame media, float modeTarget, float release,
                             float modeStep) noexcept;

    std::atomic<std::uint8_t> enabled { 0 };
    float gain = 1.0f;
    float mode = 0.0f;
    float modeTarget = 0.0f;
    float release = 0.0f;
    float modeStep = 0.0f;
    float stagePeak = 0.0f;
    float sumPeak = 0.0f;
    float outputPeak = 0.0f;
    std::uint32_t legacyClipBits = 0;
    bool overloaded = false;
    std::uint64_t overloadFrames = 0;
    std::uint64_t legacyWouldClipFrames = 0;
    std::uint64_t hardClipFrames = 0;
    std::uint64_t hardClippedChannelSamples = 0;

    struct Published
    {
        std::atomic<float> stagePeak { 0.0f }, sumPeak { 0.0f }, outputPeak { 0.0f };
        std::atomic<float> effectiveGain { 1.0f }, mode { 0.0f };
        std::atomic<std::uint64_t> overloadFrames { 0 }, legacyWouldClipFrames { 0 };
        std::atomic<std::uint64_t> hardClipFrames { 0 }, hardClippedChannelSamples { 0 };
    } published;
};
} // namespace rvl
