#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace rvl::io
{
/** Sums the monitor streams of one process tree into one stereo stream. Each stream
    arrives at its own pace: frames leave once every stream has delivered them, or once the
    leading stream is lagFrames ahead, when the streams that are behind count as silent for
    the difference (a paused stream must not hold back the others). NaN and infinite samples
    become 0 and the sum is clamped to +-16. Allocates only in its constructor. [one thread] */
class CaptureMixer
{
public:
    static constexpr int maxStreams = 16;
    static constexpr int fifoFrames = 9600; // 200 ms at 48 kHz
    static constexpr int outputChunk = 256;

    /** out receives interleaved frames, at most outputChunk per call. */
    using Output = std::function<void (const float* interleaved, int numFrames)>;

    CaptureMixer (int lagFrames, Output out);

    /** Frames of one stream; null data is silence. False when the stream could not get a
        slot (more than maxStreams at once): its frames are left out. */
    bool add (std::uint32_t stream, const float* interleaved, int numFrames) noexcept;
    /** Drops a stream and what it still holds. */
    void remove (std::uint32_t stream) noexcept;
    void clear() noexcept;
    int getNumStreams() const noexcept;
    std::uint64_t getDroppedFrames() const noexcept { return dropped; }

    static float sanitise (float sample) noexcept;

private:
    struct Slot
    {
        bool used = false;
        std::uint32_t key = 0;
        int fill = 0;
        std::vector<float> frames;
    };

    Slot* slotFor (std::uint32_t stream) noexcept;
    void emit() noexcept;

    int lag;
    Output output;
    std::array<Slot, maxStreams> slots;
    std::array<float, 2 * outputChunk> chunk {};
    std::uint64_t dropped = 0;
};
} // namespace rvl::io
