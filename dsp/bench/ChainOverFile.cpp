/*
 * Reads and writes 24-bit PCM WAV files and runs the voice chain from one to the other, so that a
 * whole process can be timed and its output checked. runChainOverFile parses the input header,
 * writes the output header, then streams block by block: bytes to floats, through the chain, and
 * back to 24-bit words. readWav24 uses the same header parser but loads a whole file into memory.
 * Both paths share the sample conversions, and makeChain builds the processor here as well as for
 * in-process callers, so outputs can be compared sample by sample.
 */
#include "dsp/bench/ChainOverFile.h"

#include "dsp/bench/EveryCustomEngine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rvl::bench
{
namespace
{
struct WavFormat
{
    int channels = 0;
    std::uint32_t dataBytes = 0;
};

std::uint32_t le32 (const unsigned char* p) noexcept
{
    // Each byte is widened to unsigned before its shift: a top byte of 0x80 or more shifted by 24
    // as a signed int would not fit.
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[3] << 24;
}

unsigned le16 (const unsigned char* p) noexcept { return (unsigned)p[0] | (unsigned)p[1] << 8; }

/** Reads the chunks up to the data chunk's samples; nothing unless the format is 24-bit
    PCM (plain or extensible) at 48 kHz. */
std::optional<WavFormat> readHeader (std::FILE* file)
{
    unsigned char riff[12];
    if (std::fread (riff, 1, sizeof (riff), file) != sizeof (riff) || std::memcmp (riff, "RIFF", 4) != 0
        || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<WavFormat> format;
    for (;;)
    {
        unsigned char chunk[8];
        if (std::fread (chunk, 1, sizeof (chunk), file) != sizeof (chunk))
            return std::nullopt;
        const auto size = le32 (chunk + 4);
        // RIFF chunks are padded to even length, so an odd size of 5 means 6 bytes to skip; the
        // size field leaves the pad byte out.
        long rest = (long)size + (long)(size & 1u);
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            unsigned char f[40] = {};
            const auto wanted = std::min<std::size_t> (size, sizeof (f));
            if (size < 16 || std::fread (f, 1, wanted, file) != wanted)
                return std::nullopt;
            rest -= (long)wanted;
            const auto tag = le16 (f);
            // The extensible tag 0xFFFE holds the real format in the first two bytes of its
            // sub-format field, at offset 24, which is there only when the chunk has 40 bytes.
            const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && le16 (f + 24) == 1);
            if (! pcm || le16 (f + 2) == 0 || le32 (f + 4) != (std::uint32_t)chainSampleRate || le16 (f + 14) != 24
                || le16 (f + 12) != 3 * le16 (f + 2))
                return std::nullopt;
            format = WavFormat { (int)le16 (f + 2), 0 };
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            // A data chunk ahead of any fmt chunk is refused, since its samples could not be
            // interpreted.
            if (! format)
                return std::nullopt;
            format->dataBytes = size;
            return format;
        }
        // Skips an unknown chunk, or what is left of fmt after the bytes already read. A seek
        // beyond the end can succeed; the next chunk header read then fails and ends the loop.
        if (std::fseek (file, rest, SEEK_CUR) != 0)
            return std::nullopt;
    }
}

void putLe32 (unsigned char* p, std::uint32_t v) noexcept
{
    for (int k = 0; k < 4; ++k)
        p[k] = (unsigned char)(v >> (8 * k));
}

void putLe16 (unsigned char* p, unsigned v) noexcept
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

std::array<unsigned char, 44> pcm24Header (int channels, std::uint32_t frames)
{
    std::array<unsigned char, 44> h {};
    const auto blockAlign = (unsigned)(3 * channels);
    const auto dataBytes = frames * blockAlign;
    std::memcpy (h.data(), "RIFF", 4);
    // The RIFF size counts everything after its own field: the 44 header bytes less 8, plus the
    // data.
    putLe32 (h.data() + 4, 36 + dataBytes);
    std::memcpy (h.data() + 8, "WAVEfmt ", 8);
    putLe32 (h.data() + 16, 16);
    putLe16 (h.data() + 20, 1);
    putLe16 (h.data() + 22, (unsigned)channels);
    putLe32 (h.data() + 24, (std::uint32_t)chainSampleRate);
    putLe32 (h.data() + 28, (std::uint32_t)chainSampleRate * blockAlign);
    putLe16 (h.data() + 32, blockAlign);
    putLe16 (h.data() + 34, 24);
    std::memcpy (h.data() + 36, "data", 4);
    putLe32 (h.data() + 40, dataBytes);
    return h;
}

// The bytes 00 00 80 become 0x80000000, and the shift back gives -8388608, which fromPcm24 maps to
// -1.0.
std::int32_t pcm24At (const unsigned char* p) noexcept
{
    // The top byte goes into the int's top byte, so the shift back extends the sign.
    return (std::int32_t) ((std::uint32_t)p[0] << 8 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 24) >> 8;
}

// Exact for every 24-bit value: a float's significand holds it, and the scale is a power of two.
constexpr float fromPcm24 (std::int32_t v) noexcept { return (float)v * (1.0f / 8388608.0f); }

// Full scale is clamped to the largest 24-bit step below 1, so that the scaled value
// rounds into range; rounding is to nearest, as lrint in the default mode.
constexpr float pcm24Top = 8388607.0f / 8388608.0f;

// 0.5 gives 4194304, -1.0 gives -8388608, and 1.0 is clamped to 8388607.
std::int32_t toPcm24 (float x) noexcept { return (std::int32_t)std::lrint (std::clamp (x, -1.0f, pcm24Top) * 8388608.0f); }

static_assert (std::endian::native == std::endian::little, "the 24-bit words are stored as the low bytes of ints");

/** Writes samples as packed little-endian 24-bit words; `bytes` has room for one byte
    more than three a sample, which the last four-byte store spills into. */
void writePcm24 (const float* samples, int count, unsigned char* bytes) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    const auto low = _mm_set1_ps (-1.0f), high = _mm_set1_ps (pcm24Top), scale = _mm_set1_ps (8388608.0f);
    for (; k + 4 <= count; k += 4)
    {
        alignas (16) std::int32_t v[4];
        const auto x = _mm_min_ps (_mm_max_ps (_mm_loadu_ps (samples + k), low), high);
        _mm_store_si128 (reinterpret_cast<__m128i*> (v), _mm_cvtps_epi32 (_mm_mul_ps (x, scale)));
        // Stores must go in ascending order: each writes four bytes, and the next sample
        // overwrites the surplus one. Sample 0 covers bytes 0 to 3, sample 1 bytes 3 to 6.
        for (int j = 0; j < 4; ++j)
            std::memcpy (bytes + 3 * (k + j), v + j, 4);
    }
#endif
    // Takes the up to three samples left by the vector loop, or all of them without SSE2. Both
    // loops round by the current rounding mode, so a sample's value does not depend on which one
    // handles it.
    for (; k < count; ++k)
    {
        const auto v = toPcm24 (samples[k]);
        std::memcpy (bytes + 3 * k, &v, 4);
    }
}

struct FileCloser
{
    void operator() (std::FILE* f) const noexcept { std::fclose (f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int fail (const char* what, const char* path)
{
    // Returns 1 so that callers can pass it on directly as their failure result.
    std::fprintf (stderr, "--chain-over-file: %s: %s\n", what, path);
    return 1;
}
} // namespace

std::unique_ptr<VocalProcessor> makeChain (bool everyCustomEngine)
{
    auto processor = std::make_unique<VocalProcessor>();
    processor->controls.applyBuiltInVoicePreset (1);
    if (everyCustomEngine)
        enableEveryCustomEngine (processor->controls);
    // The state is created from the controls, so the preset and the engine choices have to be in
    // place before this.
    auto candidate = processor->createState (chainSampleRate, processor->controls);
    processor->installState (candidate, processor->controls, (std::uint32_t)VocalMode::builtIn, false);
    return processor;
}

std::optional<Wav24> readWav24 (const std::string& path)
{
    File file (std::fopen (path.c_str(), "rb"));
    if (! file)
        return std::nullopt;
    const auto format = readHeader (file.get());
    if (! format)
        return std::nullopt;
    // Rounds down to whole three-byte samples: 8 data bytes give 6.
    std::vector<unsigned char> bytes (format->dataBytes / 3 * 3);
    if (std::fread (bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return std::nullopt;
    Wav24 wav;
    wav.channels = format->channels;
    wav.samples.resize (bytes.size() / 3);
    for (std::size_t k = 0; k < wav.samples.size(); ++k)
        wav.samples[k] = fromPcm24 (pcm24At (bytes.data() + 3 * k));
    return wav;
}

int runChainOverFile (const char* inputPath, const char* outputPath)
{
    File in (std::fopen (inputPath, "rb"));
    if (! in)
        return fail ("cannot open", inputPath);
    const auto format = readHeader (in.get());
    if (! format || format->channels != 1)
        return fail ("not a mono 24-bit 48 kHz WAV file", inputPath);
    File out (std::fopen (outputPath, "wb"));
    if (! out)
        return fail ("cannot create", outputPath);

    // Large stdio buffers: a read or write call per 64 KiB, not per 4 KiB.
    static char inBuffer[1 << 16], outBuffer[1 << 16];
    std::setvbuf (in.get(), inBuffer, _IOFBF, sizeof (inBuffer));
    std::setvbuf (out.get(), outBuffer, _IOFBF, sizeof (outBuffer));

    // One mono sample is one frame, so three bytes make a frame here.
    const auto frames = format->dataBytes / 3;
    // The header goes out first with the frame count the input declares; the loop below must
    // deliver exactly that many frames or fail.
    const auto header = pcm24Header (2, frames);
    if (std::fwrite (header.data(), 1, header.size(), out.get()) != header.size())
        return fail ("cannot write", outputPath);

    auto chain = makeChain (true);
    constexpr int n = chainBlockSize;
    std::array<unsigned char, 3 * n> inBytes;
    // Two channels of three bytes a frame, plus the one byte that writePcm24 spills.
    std::array<unsigned char, 6 * n + 1> outBytes;
    std::array<float, n> input, gain;
    std::array<float, 2 * n> monitor, stream;
    gain.fill (1.0f);
    for (std::uint32_t done = 0; done < frames;)
    {
        // The last block may be shorter: with blocks of 256, 1000 frames run as 256, 256, 256 and
        // 232.
        const auto count = (int)std::min<std::uint32_t> (n, frames - done);
        if (std::fread (inBytes.data(), 3, (std::size_t)count, in.get()) != (std::size_t)count)
            return fail ("short data chunk", inputPath);
        for (int k = 0; k < count; ++k)
            input[(std::size_t)k] = fromPcm24 (pcm24At (inBytes.data() + 3 * k));
        chain->process (input.data(), gain.data(), count, false, monitor.data(), stream.data(), nullptr, nullptr, nullptr);
        writePcm24 (stream.data(), 2 * count, outBytes.data());
        if (std::fwrite (outBytes.data(), 6, (std::size_t)count, out.get()) != (std::size_t)count)
            return fail ("cannot write", outputPath);
        done += (std::uint32_t)count;
    }
    // Closed by hand because buffered data may be written only now, and FileCloser would discard
    // the error. release() gives up ownership first, so the file is not closed twice.
    if (std::fclose (out.release()) != 0)
        return fail ("cannot write", outputPath);
    return 0;
}
} // namespace rvl::bench
