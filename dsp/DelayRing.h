#pragma once

#include <cstdint>
#include <memory>

namespace rvl
{
/** A float ring whose size is a power of two, with a write index and a four-point
    Catmull-Rom fractional read. Storage is sized off the audio thread. */
class DelayRing
{
public:
    /** Sizes the ring to the smallest power of two, from minimumPow2, not below
        minimumSize, and wipes it. Allocates. [message or worker thread] */
    void allocate (std::uint32_t minimumSize, std::uint32_t minimumPow2 = 4);

    /** Releases the storage. [message or worker thread] */
    void release() noexcept;

    void clear() noexcept;

    std::uint32_t size() const noexcept { return mask + 1; }
    std::uint32_t getMask() const noexcept { return mask; }
    std::uint32_t writeIndex() const noexcept { return write; }

    /** The sample written n writes ago (n = 1 is the newest). [audio thread] */
    float readInteger (std::uint32_t n) const noexcept { return data[(write - n) & mask]; }

    /** The slot at an absolute index, masked. */
    float& at (std::uint32_t index) noexcept { return data[index & mask]; }

    /** Catmull-Rom read; read before the current sample is written, it returns the
        input of d + 1 samples ago. d is clamped to 1 .. size - 4. [audio thread] */
    float readCubic (double d) const noexcept;

    void push (float x) noexcept
    {
        data[write] = x;
        write = (write + 1) & mask;
    }

    DelayRing() = default;
    DelayRing (const DelayRing&) = delete;
    DelayRing& operator= (const DelayRing&) = delete;

private:
    // Until storage is allocated the ring is one silent slot, so reads stay defined.
    std::unique_ptr<float[]> storage;
    float fallback = 0.0f;
    float* data = &fallback;
    std::uint32_t mask = 0;
    std::uint32_t write = 0;
};
} // namespace rvl
