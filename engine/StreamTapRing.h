#pragma once

#include "dsp/StereoFrameRing.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The final Stream on its way to the OBS publisher. The state word's bit 0 says the
    device is live; bits 1-63 are a generation that grows at every stop or failed start,
    so a consumer never delivers frames of a stream that has stopped. */
class StreamTapRing
{
public:
    StreamTapRing() noexcept = default;

    /** Pushes while the stream is live and a consumer streams. [audio thread] */
    void pushFrame (StereoFrame frame) noexcept;

    /** Copies up to count frames of the current stream; 0 when inactive, when the stream
        stopped during the copy, or for a null destination. [consumer] */
    int read (StereoFrame* destination, int count) noexcept;

    /** Discards what is buffered and adopts the current generation. [consumer] */
    void resync() noexcept;

    /** Skips stale audio, then sets consumerActive. [consumer] */
    void attach() noexcept;
    void detach() noexcept;

    /** A stop or failed start: new generation, inactive. [any thread] */
    void markStopped() noexcept;

    /** The state word, to be read when a device start begins. [any thread] */
    std::uint64_t getState() const noexcept { return state.load(); }

    /** Sets the active bit only if no stop happened since `stateAtStart` was read. */
    bool activate (std::uint64_t stateAtStart) noexcept;

    /** Frames buffered, at most 16,384 ("streamFifoFrames"). [any thread] */
    std::size_t getFill() const noexcept { return ring.available(); }

    StreamTapFrames& getRing() noexcept { return ring; }

private:
    StreamTapFrames ring;
    std::atomic<bool> consumerActive { false };
    std::atomic<std::uint64_t> state { 0 };
    std::uint64_t syncedGeneration = 0; // consumer's own
};
} // namespace rvl
