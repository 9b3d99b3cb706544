#include "media/Mp3AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

/*  Implementation notes: libmpg123 reads the file through our juce::InputStream (its reader
    callbacks), so the descriptor checks of the media stream hold for MP3 as for every other
    format. The whole stream is scanned once at open: the reader's length is then the exact
    decoded length, and seeks are sample-accurate, which the decode thread's sliding window
    and loop-one wrap rely on. The output format is fixed to the first frame's rate and
    channel count as 32-bit float; a later frame of another kind is converted by libmpg123,
    so the reader's format never changes under its caller. */

namespace rvl
{
namespace
{
mpg123_ssize_t readStream (void* handle, void* buffer, size_t bytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    const auto wanted = (int)std::min<size_t> (bytes, (size_t)INT_MAX);
    const auto got = stream->read (buffer, wanted);
    return got < 0 ? -1 : (mpg123_ssize_t)got;
}

off_t seekStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 base = 0;
    if (whence == SEEK_CUR)
        base = stream->getPosition();
    else if (whence == SEEK_END)
        base = stream->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;
    const auto target = base + (juce::int64)offset;
    if (base < 0 || target < 0 || ! stream->setPosition (target))
        return -1;
    return (off_t)stream->getPosition();
}

struct HandleDeleter
{
    void operator() (mpg123_handle* h) const noexcept { mpg123_delete (h); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

/** An open, scanned decoder over stream, or null when it holds no MP3 audio. */
Handle openDecoder (juce::InputStream& stream, long& rate, int& channels, juce::int64& frames)
{
    static std::once_flag initialised;
    std::call_once (initialised, []
                    {
                        mpg123_init();
                    });

    int error = MPG123_OK;
    Handle h (mpg123_new (nullptr, &error));
    if (h == nullptr)
        return nullptr;

    // Hostile files must not print to our standard error. After a seek, layer III needs the
    // bit reservoir of up to 511 bytes (255 for MPEG-2) before the target: at the lowest
    // bit rates that is 11 frames back.
    if (mpg123_param (h.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) != MPG123_OK
        || mpg123_param (h.get(), MPG123_PREFRAMES, 12, 0.0) != MPG123_OK || mpg123_format_none (h.get()) != MPG123_OK)
        return nullptr;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format (h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (h.get(), readStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (h.get(), &stream) != MPG123_OK)
        return nullptr;

    int encoding = 0;
    if (mpg123_getformat (h.get(), &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
        || (channels != 1 && channels != 2) || rate <= 0)
        return nullptr;
    if (mpg123_format_none (h.get()) != MPG123_OK || mpg123_format (h.get(), rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return nullptr;

    if (mpg123_scan (h.get()) != MPG123_OK)
        return nullptr;
    frames = (juce::int64)mpg123_length (h.get());
    if (frames <= 0)
        return nullptr;
    return h;
}

class Mp3Reader final : public juce::AudioFormatReader
{
public:
    Mp3Reader (juce::InputStream* stream, Handle h, long rate, int channels, juce::int64 frames)
        : juce::AudioFormatReader (stream, "MP3 file")
        , handle (std::move (h))
    {
        sampleRate = (double)rate;
        numChannels = (unsigned int)channels;
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        decoded.resize ((size_t)channels * blockFrames);
    }

    ~Mp3Reader() override { handle.reset(); } // before the base deletes the stream it reads

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (startSampleInFile != nextFrame && ! rewindTo (startSampleInFile) && ! seekTo (startSampleInFile))
            return silence (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, false);

        const auto channels = (int)numChannels;
        while (numSamples > 0)
        {
            if (decodedFrames == usedFrames)
            {
                const auto refill = decodeMore();
                if (refill != Refill::more)
                    return silence (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, refill == Refill::end);
            }

            const auto n = std::min (numSamples, decodedFrames - usedFrames);
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                const auto source = std::min (c, channels - 1);
                const auto* in = decoded.data() + (size_t)usedFrames * (size_t)channels + (size_t)source;
                for (int i = 0; i < n; ++i)
                    out[i] = in[(size_t)i * (size_t)channels];
            }
            usedFrames += n;
            nextFrame += n;
            startOffsetInDestBuffer += n;
            numSamples -= n;
        }
        return true;
    }

private:
    // The decode thread's windows overlap by its resampler's taps (at most 2,304 frames), so
    // every refill keeps the last keptFrames decoded frames and such a step back needs no seek.
    static constexpr int keptFrames = 4608;
    static constexpr int blockFrames = 2 * keptFrames;

    enum class Refill
    {
        more,
        end,
        failed
    };

    bool silence (int* const* destChannels, int numDestChannels, int offset, int numSamples, bool result) noexcept
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + offset, numSamples, 0.0f);
        return result;
    }

    Refill decodeMore()
    {
        const auto channels = (size_t)numChannels;
        const auto keep = std::min (decodedFrames, keptFrames);
        std::copy (decoded.begin() + (std::ptrdiff_t) ((size_t)(decodedFrames - keep) * channels),
                   decoded.begin() + (std::ptrdiff_t) ((size_t)decodedFrames * channels), decoded.begin());
        usedFrames = decodedFrames = keep;
        // A new-format notice without audio may come first; the format itself is fixed.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            size_t bytes = 0;
            auto* free = decoded.data() + (size_t)keep * channels;
            const auto code = mpg123_read (handle.get(), free, (size_t)(blockFrames - keep) * channels * sizeof (float), &bytes);
            decodedFrames = keep + (int)(bytes / (sizeof (float) * channels));
            if (decodedFrames > keep)
                return Refill::more;
            if (code == MPG123_DONE)
                return Refill::end;
            if (code != MPG123_OK && code != MPG123_NEW_FORMAT)
                return Refill::failed;
        }
        return Refill::failed;
    }

    /** Moves back or ahead within the frames still decoded. */
    bool rewindTo (juce::int64 frame) noexcept
    {
        const auto firstHeld = nextFrame - usedFrames;
        if (frame < firstHeld || frame >= nextFrame - usedFrames + decodedFrames)
            return false;
        usedFrames = (int)(frame - firstHeld);
        nextFrame = frame;
        return true;
    }

    bool seekTo (juce::int64 frame)
    {
        usedFrames = decodedFrames = 0;
        const auto reached = (juce::int64)mpg123_seek (handle.get(), (off_t)frame, SEEK_SET);
        if (reached < 0 || reached > frame)
            return false;
        nextFrame = reached;
        // Decode forward to the frame when the library stopped short of it.
        while (nextFrame < frame)
        {
            if (decodedFrames == usedFrames && decodeMore() != Refill::more)
                return false;
            const auto skip = (int)std::min<juce::int64> (frame - nextFrame, decodedFrames - usedFrames);
            usedFrames += skip;
            nextFrame += skip;
        }
        return true;
    }

    Handle handle;
    std::vector<float> decoded; // interleaved frames of the last decoded block
    int decodedFrames = 0, usedFrames = 0;
    juce::int64 nextFrame = 0; // the file frame that decoded[usedFrames] holds
};
} // namespace

Mp3AudioFormat::Mp3AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    long rate = 0;
    int channels = 0;
    juce::int64 frames = 0;
    if (auto h = openDecoder (*stream, rate, channels, frames))
        return new Mp3Reader (stream, std::move (h), rate, channels, frames);
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}
} // namespace rvl
