/*  Fuzz target over the music and pad decoders. The bytes become a file that every format
    the media engine opens may claim (WAV, AIFF, FLAC, Ogg Vorbis and MP3, in the engine's
    order), opened through the same descriptor-checked stream; then it is read as the music
    decode thread reads a track (windows of 6,402 frames from before its start, its start,
    its middle and across its end) and decoded whole as a sound pad is, under the pad limits.
    A file at the device rate (48 kHz) is also loaded as a pad through the engine; other
    rates would spend the run in the pad resampler, which is no decoder. The same entry
    point is replayed over the seed corpus by a normal test, so a crash found here stays
    found; the corpus holds an MP3 whose intensity-stereo frames overran JUCE's own MP3
    decoder.
*/

#include "media/MediaEngine.h"
#include "media/MediaFormats.h"

#include <cstdint>

namespace
{
constexpr int windowFrames = 6402;

/** A private folder for the one input file, removed at exit. */
struct InputFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("rvl-media-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    InputFolder() { folder.createDirectory(); }
    ~InputFolder() { folder.deleteRecursively (false); }
};

void read (juce::AudioFormatManager& formats, const juce::File& file, bool& atDeviceRate)
{
    auto reader = rvl::openMediaReader (formats, file.getFullPathName(), rvl::MediaEngine::maxMusicFileBytes);
    if (reader == nullptr || ! rvl::isMediaRate (reader->sampleRate) || reader->numChannels < 1 || reader->numChannels > 2
        || reader->lengthInSamples < 1)
        return;
    juce::AudioBuffer<float> window (2, windowFrames);
    const auto length = reader->lengthInSamples;
    for (const auto first : { (juce::int64)-3000, (juce::int64)0, length / 2, length - 3000 })
    {
        window.clear();
        const auto from = std::max<juce::int64> (first, 0);
        const auto to = std::min<juce::int64> (first + windowFrames, length);
        if (to > from)
            reader->read (&window, (int)(from - first), (int)(to - from), from, true, reader->numChannels == 2);
        if (rvl::mediaReadFailed (*reader))
            return;
    }

    // The pad decode: the whole file at once, within the pad limits.
    if ((double)length <= reader->sampleRate * 10.0 && length * 8 <= 6291456)
    {
        juce::AudioBuffer<float> whole (2, (int)length);
        reader->read (&whole, 0, (int)length, 0, true, reader->numChannels == 2);
    }
    atDeviceRate = reader->sampleRate == 48000.0;
}

void loadAsPad (const juce::File& file)
{
    static rvl::MediaEngine media;
    static const bool prepared = media.prepareToPlay (48000.0);
    if (! prepared)
        return;
    rvl::MediaLibrary library;
    library.pads[0].path = file.getFullPathName();
    library.pads[0].name = "fuzz";
    rvl::PreparedMediaLibrary out;
    (void)media.loadLibrary (library, out);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const InputFolder input;
    const auto file = input.folder.getChildFile ("input");
    if (! file.replaceWithData (data, size))
        return 0;

    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        rvl::registerMediaFormats (formats);

    bool atDeviceRate = false;
    read (formats, file, atDeviceRate);
    if (atDeviceRate)
        loadAsPad (file);
    return 0;
}
