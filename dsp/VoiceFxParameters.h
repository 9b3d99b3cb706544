#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rvl
{
/** One band of the studio tone control, decoded. */
struct StudioEqBand
{
    double frequencyHz = 0.0;
    double q = 0.0;
    double gainDb = 0.0;

    bool operator== (const StudioEqBand&) const = default;
};

/** The studio compressor, decoded; its on switch (bit 63 of the word) is not part of it. */
struct StudioCompressorSettings
{
    double thresholdDb = 0.0;
    double ratio = 0.0;
    double attackMs = 0.0;
    double releaseMs = 0.0;

    bool operator== (const StudioCompressorSettings&) const = default;
};

/** The whole parameter set of the built-in voice chain: 27 packed words in document
    order, the order of storage, comparison and XML attributes. A plain value: copied and
    compared as raw words. Default construction gives the default block. */
struct VoiceFxParameters
{
    static constexpr std::size_t numWords = 27;

    // First document word of each group.
    static constexpr std::size_t studioEq = 0; // four band words
    static constexpr std::size_t studioCompressor = 4;
    static constexpr std::size_t voiceColor = 5;
    static constexpr std::size_t voiceNoise = 6;
    static constexpr std::size_t voiceEq = 7; // header, then bands 0 to 5
    static constexpr std::size_t voiceComp = 14; // two words
    static constexpr std::size_t voiceDeEss = 16;
    static constexpr std::size_t voiceDenoise = 17; // header, then three profile words
    static constexpr std::size_t voiceWarmth = 21;
    static constexpr std::size_t voiceAir = 22;
    static constexpr std::size_t voiceReverb = 23; // two words
    static constexpr std::size_t voiceDelay = 25; // two words

    std::array<std::uint64_t, numWords> words {};

    VoiceFxParameters() noexcept;

    /** The group of `count` words starting at document word `first`. */
    template <std::size_t count>
    std::array<std::uint64_t, count> group (std::size_t first) const noexcept
    {
        std::array<std::uint64_t, count> out {};
        for (std::size_t i = 0; i < count; ++i)
            out[i] = words[first + i];
        return out;
    }

    template <std::size_t count>
    void setGroup (std::size_t first, const std::array<std::uint64_t, count>& groupWords) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            words[first + i] = groupWords[i];
    }

    /** All 27 words equal; no decoding and no tolerance. */
    bool operator== (const VoiceFxParameters& other) const noexcept { return words == other.words; }
    bool operator!= (const VoiceFxParameters& other) const noexcept { return ! operator== (other); }

    /** True when the first word of any extended group is non-zero. */
    bool usesCustomFx() const noexcept;

    /** Feature level 1..12, stored beside the words as "voiceFxVersion". */
    int voiceFxVersion() const noexcept;

    /** Whether words 5 to 26 are exactly what their encoders would write. */
    bool isCanonical() const noexcept;

    /** The test every stored or published block must pass: studio words in range and
        free of reserved bits, extended words canonical. */
    bool isValid() const noexcept;
};

/** 180/1200/4500/12000 Hz studio bands at 0 dB, -18 dB 3:1 10 ms 100 ms compressor,
    studio tone and compressor off, every extended effect absent. */
VoiceFxParameters makeDefaultVoiceFx() noexcept;

/** Engine position i holds document word engineToDocument[i]; the permutation moves
    whole words and never changes one. */
constexpr std::array<std::size_t, VoiceFxParameters::numWords> engineToDocument {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    23, 24, 25, 26, 16, 21, 22, 17, 18, 19, 20
};

constexpr int studioToneEnabledBit = 63; // band 0 only
constexpr int studioCompressorEnabledBit = 63;

/** Encoders clamp and round half away from zero; a NaN field stores 0. The band encoder
    never sets bit 63: whoever stores band 0 keeps the studio tone switch itself. */
std::uint64_t encodeEqBandWord (const StudioEqBand&) noexcept;
StudioEqBand decodeEqBandWord (std::uint64_t) noexcept;

/** Leaves bit 63 (the compressor's switch) clear; the decoder ignores it. */
std::uint64_t encodeStudioCompressorWord (const StudioCompressorSettings&) noexcept;
StudioCompressorSettings decodeStudioCompressorWord (std::uint64_t) noexcept;
} // namespace rvl
