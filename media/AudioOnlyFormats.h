#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace rvl
{
/** A read-only view of a RIFF (WAV, RF64) or AIFF/AIFC stream that holds only the chunks
    describing and carrying the audio, in their order, under a header sized for them.
    JUCE's WAV and AIFF readers parse every metadata chunk they meet, and crafted ones make
    them allocate up to 4 GiB, decode text and XML, or spend minutes on a few hundred bytes
    of note counts; the media engine needs none of that metadata. The formats below also
    refuse sample sizes JUCE's readers cannot step through. [one reader thread] */
class AudioOnlyChunkView final : public juce::InputStream
{
public:
    /** A view of source keeping the chunks whose ids are listed, or null when source is no
        such container or keeps none of them. The view owns source from then on. */
    static std::unique_ptr<AudioOnlyChunkView> make (juce::InputStream* source, std::initializer_list<const char*> keptChunks);

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

    const juce::InputStream& getSource() const noexcept { return *source; }

    /** Gives the source back unowned, for a caller that keeps it. */
    juce::InputStream* releaseSource() noexcept { return source.release(); }

private:
    struct Segment
    {
        juce::int64 start, length; // in the view
        juce::int64 sourceStart; // -1: bytes of the view's own, at inlineOffset
        size_t inlineOffset;
    };

    AudioOnlyChunkView() = default;

    std::unique_ptr<juce::InputStream> source;
    std::vector<Segment> segments;
    std::vector<std::uint8_t> inlineBytes; // the container header and the kept chunks' headers
    juce::int64 totalLength = 0, position = 0;
};

/** "WAV file", read through an AudioOnlyChunkView of "fmt ", "ds64" and "data"; a file whose
    format chunk is cut short, or names another sample format, a sample size other than 8,
    16, 24 or 32 bits or other than 1 to 64 channels, never reaches JUCE's reader. */
class AudioOnlyWavFormat final : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream*) override { return nullptr; }
};

/** "AIFF file", read through an AudioOnlyChunkView of "FVER", "COMM" and "SSND". */
class AudioOnlyAiffFormat final : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream*) override { return nullptr; }
};
} // namespace rvl
