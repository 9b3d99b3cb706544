/*
 * Reads a whole WAV file into memory and records what its headers declare, so tests can compare
 * those claims with the bytes present. read() fills the fields in one walk over the chunks;
 * frames() and sample() then work from them.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rvl::test
{
/** A WAV file read chunk by chunk, as a strict reader would. */
struct WavWalk
{
    bool riffOk = false; // "RIFF" ... "WAVE" with the size of the rest of the file
    juce::StringArray chunkIds;
    int formatTag = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;
    std::uint32_t sampleRate = 0, byteRate = 0;
    // Kept as declared, not cut to the file, so a header that claims too much can be noticed.
    std::int64_t dataBytes = -1; // the data chunk's declared size
    std::int64_t dataOffset = -1;
    std::int64_t fileBytes = 0;
    juce::MemoryBlock bytes;

    std::int64_t frames() const { return blockAlign > 0 ? dataBytes / blockAlign : -1; }

    /** One 24-bit sample of the data chunk as a float. */
    float sample (std::int64_t frame, int channel) const
    {
        const auto* p = static_cast<const std::uint8_t*> (bytes.getData()) + dataOffset + frame * blockAlign + channel * 3;
        // The three little-endian bytes go into the top of 32 bits, and the shift back extends the
        // sign: 00 00 C0 becomes -4194304, or -0.5. Needs a data chunk found by read() and a frame
        // below frames().
        const auto v = (std::int32_t) ((std::uint32_t)p[0] << 8 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 24) >> 8;
        return (float)v / 8388608.0f;
    }

    static WavWalk read (const juce::File& file)
    {
        WavWalk w;
        file.loadFileAsData (w.bytes);
        w.fileBytes = (std::int64_t)w.bytes.getSize();
        const auto* b = static_cast<const std::uint8_t*> (w.bytes.getData());
        const auto u32 = [&] (std::int64_t at)
        {
            return (std::uint32_t)b[at] | (std::uint32_t)b[at + 1] << 8 | (std::uint32_t)b[at + 2] << 16 | (std::uint32_t)b[at + 3] << 24;
        };
        const auto u16 = [&] (std::int64_t at)
        {
            return (int)(b[at] | b[at + 1] << 8);
        };
        const auto id = [&] (std::int64_t at)
        {
            return juce::String (juce::CharPointer_ASCII ((const char*)b + at), 4);
        };
        // Must precede any access through b, since an empty file has no bytes to point to.
        if (w.fileBytes < 12)
            return w;
        w.riffOk = id (0) == "RIFF" && id (8) == "WAVE" && (std::int64_t)u32 (4) == w.fileBytes - 8;
        for (std::int64_t at = 12; at + 8 <= w.fileBytes;)
        {
            const auto size = (std::int64_t)u32 (at + 4);
            w.chunkIds.add (id (at));
            if (id (at) == "fmt " && size >= 16 && at + 24 <= w.fileBytes)
            {
                w.formatTag = u16 (at + 8);
                w.channels = u16 (at + 10);
                w.sampleRate = u32 (at + 12);
                w.byteRate = u32 (at + 16);
                w.blockAlign = u16 (at + 20);
                w.bitsPerSample = u16 (at + 22);
            }
            if (id (at) == "data")
            {
                w.dataBytes = size;
                w.dataOffset = at + 8;
            }
            // Chunks are padded to even length: a size of 5 advances 14 bytes. The 64-bit offset
            // cannot wrap on a huge size, so the loop simply ends.
            at += 8 + size + (size & 1);
        }
        return w;
    }
};
} // namespace rvl::test
