/*
 * Opens the shared memory section by name and size, then works on it at raw byte offsets: 64-bit
 * words atomically, the rest through plain reads. open() must succeed before any read or write,
 * since each starts from the mapped address.
 */
#pragma once

#include "dsp/PerformanceClock.h"
#include "platform/ProcessIdentity.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace rvl::test
{
/** A consumer of the OBS bridge section written from its published byte layout (offsets
    as the format fixes them), not from the producer's code: what the OBS source plug-in
    would do. */
class ObsConsumer
{
public:
    static constexpr std::size_t size = 0x20400;

    static std::string sectionName (const std::string& suffix)
    {
        return "Velquist.Ravelinthorpe.Audio.v1." + platform::currentUserIdText() + suffix;
    }

    bool open (const std::string& suffix) { return memory.open (sectionName (suffix), size, false) != platform::SharedMemorySection::Outcome::failed; }

    // The offset must be a multiple of 8, because atomic_ref needs an aligned word.
    std::uint64_t word (std::size_t offset) const
    {
        return std::atomic_ref<std::uint64_t> (*reinterpret_cast<std::uint64_t*> (bytes() + offset)).load();
    }
    void setWord (std::size_t offset, std::uint64_t value)
    {
        std::atomic_ref<std::uint64_t> (*reinterpret_cast<std::uint64_t*> (bytes() + offset)).store (value);
    }
    std::uint32_t word32 (std::size_t offset) const
    {
        std::uint32_t v;
        std::memcpy (&v, bytes() + offset, 4);
        return v;
    }

    /** Heartbeat now (plus an offset), protocol 1 and "receiving". */
    void beat (std::int64_t offsetNs = 0, std::uint64_t protocol = 1)
    {
        // The signed sum lets a negative offsetNs date the heartbeat in the past: -5000000000
        // makes it five seconds old.
        setWord (0x90, (std::uint64_t) ((std::int64_t)getPerformanceCounterNanoseconds() + offsetNs));
        setWord (0xB8, protocol);
        setWord (0xC0, 2);
    }

    struct Slot
    {
        std::uint64_t generation = 0, timestamp = 0;
        std::uint32_t rate = 0, frames = 0;
        float firstLeft = 0.0f;
        double energy = 0.0;
    };

    Slot slot (std::uint64_t sequence) const
    {
        // The sequence wraps at 32, and a slot is 24 header bytes plus 512 stereo float frames (24
        // + 512 * 8 = 4120). Sequence 33 therefore reads slot 1, at byte 224 + 4120 = 4344.
        const auto* s = bytes() + 0xE0 + (sequence % 32) * 4120;
        Slot out;
        std::memcpy (&out.generation, s, 8);
        std::memcpy (&out.timestamp, s + 8, 8);
        std::memcpy (&out.rate, s + 16, 4);
        std::memcpy (&out.frames, s + 20, 4);
        const auto* f = reinterpret_cast<const float*> (s + 24);
        out.firstLeft = f[0];
        // The bound of 512 keeps the sum inside the slot whatever count is stored there;
        // out.frames still reports that count unchanged.
        for (std::uint32_t i = 0; i < out.frames && i < 512; ++i)
            out.energy += (double)f[2 * i] * (double)f[2 * i] + (double)f[2 * i + 1] * (double)f[2 * i + 1];
        return out;
    }

    unsigned char* bytes() const { return static_cast<unsigned char*> (memory.data()); }

private:
    platform::SharedMemorySection memory;
};
} // namespace rvl::test
