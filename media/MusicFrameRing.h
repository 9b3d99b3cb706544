#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace rvl
{
/** One device-rate music frame and where it came from. */
struct MusicFrame
{
    float left = 0.0f, right = 0.0f;
    std::uint64_t generation = 0;
    std::int32_t track = 0;
    double position = 0.0; // seconds into the track
    std::uint8_t end = 0; // the end-of-playlist entry, without audio
    std::uint8_t mono = 0;
    double duration = 0.0; // the track's length in seconds
};

/** Single-producer single-consumer ring from the decode thread to renderBlock. The writer
    never writes into a full ring, so there is no drop counter; only the reader moves the
    read index, also when it flushes. */
class MusicFrameRing
{
public:
    static constexpr std::uint64_t capacity = 16384;

    /** [decode thread] */
    bool push (const MusicFrame& frame) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        if (w - readIndex.load (std::memory_order_acquire) >= capacity)
            return false;
        entries[(size_t)(w % capacity)] = frame;
        writeIndex.store (w + 1, std::memory_order_release);
        return true;
    }

    /** [audio thread] */
    bool pop (MusicFrame& frame) noexcept
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            return false;
        frame = entries[(size_t)(r % capacity)];
        readIndex.store (r + 1, std::memory_order_release);
        return true;
    }

    /** Drops everything queued. [audio thread] */
    void flush() noexcept { readIndex.exchange (writeIndex.load (std::memory_order_acquire)); }

    /** [any thread] */
    std::uint64_t queued() const noexcept
    {
        const auto r = readIndex.load (std::memory_order_acquire);
        return writeIndex.load (std::memory_order_acquire) - r;
    }

private:
    std::array<MusicFrame, capacity> entries {};
    std::atomic<std::uint64_t> writeIndex { 0 }, readIndex { 0 };
};
} // namespace rvl
