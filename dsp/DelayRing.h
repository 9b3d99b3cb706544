#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace rvl
{
/** A copy of n floats between arrays that do not overlap: the usual run of sixteen moves in
    registers, without the call a copy of variable length costs. */
inline void copyFloats (const float* from, int n, float* to) noexcept
{
    if (n == 16)
        std::memcpy (to, from, 16 * sizeof (float));
    else
        std::copy_n (from, n, to);
}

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

    /** The storage, for loops that hold the pointer and mask in registers. */
    float* samples() noexcept { return data; }

    /** The slot at an absolute index, masked. */
    float& at (std::uint32_t index) noexcept { return data[index & mask]; }

    /** Catmull-Rom read; read before the current sample is written, it returns the
        input of d + 1 samples ago. d is clamped to 1 .. size - 4. [audio thread] */
    float readCubic (double d) const noexcept { return readCubicAt (write, d); }

    /** readCubic as it would read with the write index at writePosition: for loops that
        hold back their pushes while they read. */
    float readCubicAt (std::uint32_t writePosition, double d) const noexcept
    {
        // Inline: the reverbs and echoes call this several times per sample.
        const double limit = (double)mask - 3.0;
        d = d < 1.0 ? 1.0 : (d > limit ? limit : d);
        const auto n = (std::uint32_t)d;
        const auto f = (float)(d - (double)n);
        const std::uint32_t base = writePosition - n;
        const float y0 = data[base & mask];
        const float y1 = data[(base - 1) & mask];
        const float y2 = data[(base - 2) & mask];
        const float y3 = data[(base - 3) & mask];
        return y1 + f * (0.5f * (y2 - y0) + f * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + f * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
    }

    /** readCubic (d) at each of the next count pushes, for a delay that reaches further
        back than count samples (so none of the reads sees one of those pushes): into out,
        in one pass before the pushes. Returns false, reading nothing, when d is shorter. */
    bool readCubicRun (double d, float* out, int count) const noexcept
    {
        const double limit = (double)mask - 3.0;
        d = d < 1.0 ? 1.0 : (d > limit ? limit : d);
        const auto n = (std::uint32_t)d;
        if (n < (std::uint32_t)count)
            return false;
        const auto f = (float)(d - (double)n);
        // Sample k reads points k .. k + 3 of the run from start, oldest first.
        const std::uint32_t start = (write - n - 3) & mask;
        auto cubic = [f] (float y3, float y2, float y1, float y0) noexcept
        {
            return y1 + f * (0.5f * (y2 - y0) + f * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + f * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
        };
        if (start + (std::uint32_t)count + 3 <= mask + 1)
        {
            const float* const p = data + start;
            for (int k = 0; k < count; ++k)
                out[k] = cubic (p[k], p[k + 1], p[k + 2], p[k + 3]);
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const std::uint32_t at = start + (std::uint32_t)k;
                out[k] = cubic (data[at & mask], data[(at + 1) & mask], data[(at + 2) & mask], data[(at + 3) & mask]);
            }
        }
        return true;
    }

    void push (float x) noexcept
    {
        data[write] = x;
        write = (write + 1) & mask;
    }

    /** n pushes at once. */
    void pushRun (const float* x, int n) noexcept
    {
        if (write + (std::uint32_t)n <= mask + 1)
        {
            copyFloats (x, n, data + write);
        }
        else if ((std::uint32_t)n <= mask + 1)
        {
            // Split once at the end of the ring.
            const int first = (int)(mask + 1 - write);
            std::copy_n (x, first, data + write);
            std::copy_n (x + first, n - first, data);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                data[(write + (std::uint32_t)i) & mask] = x[i];
        }
        write = (write + (std::uint32_t)n) & mask;
    }

    /** readInteger (n) before each of the next count pushes, for n >= count (so none of
        the reads sees one of those pushes): into out, in one pass before the pushes. */
    void readIntegerRun (std::uint32_t n, float* out, int count) const noexcept
    {
        const std::uint32_t start = (write - n) & mask;
        if (start + (std::uint32_t)count <= mask + 1)
        {
            copyFloats (data + start, count, out);
        }
        else if ((std::uint32_t)count <= mask + 1)
        {
            const int first = (int)(mask + 1 - start);
            std::copy_n (data + start, first, out);
            std::copy_n (data, count - first, out + first);
        }
        else
        {
            for (int k = 0; k < count; ++k)
                out[k] = data[(start + (std::uint32_t)k) & mask];
        }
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
