#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace rvl
{
/** One stereo sample pair. */
struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

/** A lock-free single-producer single-consumer ring of stereo frames. A full ring drops
    the new frame and counts it; unread frames are never overwritten. `written` moves only
    on the producer side and `read` only on the consumer side; both are 64-bit counts that
    never wrap in practice, and frame k lives at index k mod N. */
template <std::size_t N>
class StereoFrameRing
{
    static_assert (N > 0 && (N & (N - 1)) == 0, "ring size must be a power of two");

public:
    static constexpr std::size_t numFrames = N;

    StereoFrameRing() noexcept = default;
    StereoFrameRing (const StereoFrameRing&) = delete;
    StereoFrameRing& operator= (const StereoFrameRing&) = delete;

    /** Stores one frame, or counts a drop when the ring is full. [producer] */
    bool push (StereoFrame frame) noexcept
    {
        const auto w = written.load (std::memory_order_relaxed);
        if (w - read.load (std::memory_order_acquire) >= N)
        {
            dropped.fetch_add (1);
            return false;
        }
        frames[w & mask] = frame;
        written.store (w + 1, std::memory_order_release);
        return true;
    }

    /** Pushes interleaved frames one by one; returns how many were stored. [producer] */
    std::size_t pushInterleaved (const float* interleaved, std::size_t count) noexcept
    {
        std::size_t stored = 0;
        for (std::size_t i = 0; i < count; ++i)
            stored += push ({ interleaved[2 * i], interleaved[2 * i + 1] }) ? 1 : 0;
        return stored;
    }

    /** Takes the oldest frame; false when the ring is empty. [consumer] */
    bool pop (StereoFrame& frame) noexcept
    {
        const auto r = read.load (std::memory_order_relaxed);
        if (r == written.load (std::memory_order_acquire))
            return false;
        frame = frames[r & mask];
        read.store (r + 1, std::memory_order_release);
        return true;
    }

    /** Takes up to count frames into destination; returns how many. [consumer] */
    std::size_t pop (StereoFrame* destination, std::size_t count) noexcept
    {
        if (destination == nullptr)
            return 0;
        const auto r = read.load (std::memory_order_relaxed);
        const auto available = written.load (std::memory_order_acquire) - r;
        const auto n = available < count ? available : count;
        for (std::size_t i = 0; i < n; ++i)
            destination[i] = frames[(r + i) & mask];
        read.store (r + n, std::memory_order_release);
        return n;
    }

    /** Discards everything buffered. [consumer] */
    void skip() noexcept { read.store (written.load (std::memory_order_acquire), std::memory_order_release); }

    /** Moves the read position forward to `position`, never past what was written and
        never backwards. [consumer] */
    void skipTo (std::uint64_t position) noexcept
    {
        const auto w = written.load (std::memory_order_acquire);
        const auto r = read.load (std::memory_order_relaxed);
        position = position > w ? w : position;
        if (position > r)
            read.store (position, std::memory_order_release);
    }

    /** Frames buffered now, at most N. [either side; exact on the consumer side] */
    std::size_t available() const noexcept
    {
        const auto r = read.load (std::memory_order_acquire);
        const auto w = written.load (std::memory_order_acquire);
        const auto fill = w > r ? w - r : 0;
        return fill > N ? N : (std::size_t)fill;
    }

    std::uint64_t getWritten() const noexcept { return written.load (std::memory_order_acquire); }
    std::uint64_t getRead() const noexcept { return read.load (std::memory_order_acquire); }
    std::uint64_t getDropped() const noexcept { return dropped.load(); }

private:
    static constexpr std::uint64_t mask = N - 1;

    // Padding keeps the producer's and the consumer's counters on separate cache lines
    // without making the type over-aligned (plain new and nothrow new both serve it).
    StereoFrame frames[N] {};
    std::atomic<std::uint64_t> written { 0 };
    char padWritten[64] {};
    std::atomic<std::uint64_t> read { 0 };
    char padRead[64] {};
    std::atomic<std::uint64_t> dropped { 0 };
};

/** Allocates a zeroed ring on the heap; null when memory is short. [not audio thread] */
template <std::size_t N>
std::unique_ptr<StereoFrameRing<N>> makeStereoFrameRing() noexcept
{
    return std::unique_ptr<StereoFrameRing<N>> (new (std::nothrow) StereoFrameRing<N>());
}

constexpr std::size_t captureRingFrames = 32768;
constexpr std::size_t streamTapFrames = 16384;
constexpr std::size_t recorderTapFrames = 262144;
constexpr std::size_t callFeedFrames = 32768;
constexpr std::size_t musicRingFrames = 16384;

using CaptureRing = StereoFrameRing<captureRingFrames>;
using StreamTapFrames = StereoFrameRing<streamTapFrames>;
using RecorderRing = StereoFrameRing<recorderTapFrames>;
using CallFeedRing = StereoFrameRing<callFeedFrames>;
using MusicRing = StereoFrameRing<musicRingFrames>;

/** The call feed's 32,768-frame ring, zeroed; null when the allocation fails. */
inline std::unique_ptr<CallFeedRing> makeCallFeedRing() noexcept { return makeStereoFrameRing<callFeedFrames>(); }
} // namespace rvl
