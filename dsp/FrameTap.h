#pragma once

#include "dsp/StereoFrameRing.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace rvl
{
/** A tap of the final Stream (or the Call mix) towards a consumer thread: a heap ring,
    the consumer's gate byte, the sample rate and an epoch that tells the consumer the
    format changed. A ring that could not be allocated leaves the tap without effect. */
template <std::size_t N>
class FrameTap
{
public:
    FrameTap() noexcept
        : ring (makeStereoFrameRing<N>())
    {
    }

    /** Pushes while the consumer is attached; otherwise nothing, not even a drop. [audio thread] */
    void pushFrame (StereoFrame frame) noexcept
    {
        if (ring != nullptr && active.load (std::memory_order_acquire))
            ring->push (frame);
    }

    /** Skips stale audio, then opens the gate. [consumer] */
    void attach() noexcept
    {
        if (ring != nullptr)
            ring->skip();
        active.store (true, std::memory_order_release);
    }

    /** Closes the gate; nothing is queued until somebody listens again. [consumer] */
    void detach() noexcept { active.store (false, std::memory_order_release); }

    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    /** Stores the rate, moves the epoch so the consumer notices, and closes the gate: a
        consumer reads one format, so nothing of the new one reaches it until it attaches
        again. Called while no callback runs (device preparation). A consumer reads the
        epoch before the rate and checks it again after attach(). [message thread or worker] */
    void setSampleRate (int rate) noexcept
    {
        sampleRate.store (rate);
        formatEpoch.fetch_add (1);
        active.store (false, std::memory_order_release);
    }

    int getSampleRate() const noexcept { return sampleRate.load(); }
    std::uint64_t getFormatEpoch() const noexcept { return formatEpoch.load(); }

    /** The ring, or null when it could not be allocated. [consumer] */
    StereoFrameRing<N>* getRing() noexcept { return ring.get(); }

private:
    std::unique_ptr<StereoFrameRing<N>> ring;
    std::atomic<bool> active { false };
    std::atomic<int> sampleRate { 48000 };
    std::atomic<std::uint64_t> formatEpoch { 0 };
};

/** The recorder's 262,144-frame tap; its gate is the recording byte. */
using RecorderTap = FrameTap<recorderTapFrames>;

/** The call feed's 32,768-frame tap; its gate is the active byte. */
using CallFeedTap = FrameTap<callFeedFrames>;
} // namespace rvl
