#include "media/AudioOnlyFormats.h"

#include <algorithm>
#include <cstring>
#include <functional>

/*  Implementation notes: the chunk walk reads only chunk headers (and the RF64 size record)
    and jumps by the declared lengths, at most maxChunks times, so its cost does not grow
    with what a chunk claims to hold. A kept chunk keeps its own header and pad byte; a
    chunk whose end lies past the end of the stream ends the walk and is cut to what the
    stream holds (its header still tells its full size: JUCE's readers give the missing
    audio of a truncated data chunk as silence). */

namespace rvl
{
namespace
{
constexpr int maxChunks = 4096;

std::uint32_t readU32 (const std::uint8_t* p, bool bigEndian) noexcept
{
    return bigEndian ? (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3]
                     : (std::uint32_t)p[3] << 24 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[1] << 8 | p[0];
}

void writeU32 (std::uint8_t* p, std::uint32_t v, bool bigEndian) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = (std::uint8_t) (v >> (8 * i));
}

bool readExactly (juce::InputStream& in, juce::int64 at, void* into, int bytes)
{
    return in.setPosition (at) && in.read (into, bytes) == bytes;
}

bool isId (const std::uint8_t* p, const char* id) noexcept { return std::memcmp (p, id, 4) == 0; }

/** The data chunk's size from the first 16 bytes of an RF64 size record. */
juce::int64 rf64DataLengthOf (const std::uint8_t* sizes) noexcept
{
    return (juce::int64) (((std::uint64_t)readU32 (sizes + 12, false) << 32 | readU32 (sizes + 8, false)) & 0x7fffffffffffffff);
}

/** JUCE's PCM readers copy through a buffer of 5,760 bytes a round, as many frames as fit:
    a frame larger than that (an AIFF of 65,535 bits per sample) never moves them on, and
    sizes other than these they do not convert at all. */
bool readsAsPcm (const juce::AudioFormatReader& reader) noexcept
{
    const auto bits = reader.bitsPerSample;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && reader.numChannels >= 1 && reader.numChannels <= 64;
}

/** True when every format chunk of a WAV view is whole and names PCM or float samples of a
    size the readers convert, in 1 to 64 channels. JUCE's reader takes the counts as they
    stand: 32,510 channels made it name channel types past the end of their enumeration. */
bool wavFormatChunksAreReadable (juce::InputStream& view)
{
    const auto total = view.getTotalLength();
    std::uint8_t header[4];
    const bool rf64 = readExactly (view, 0, header, 4) && isId (header, "RF64");
    juce::int64 rf64DataLength = -1;
    bool found = false;
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        std::uint8_t chunk[8];
        if (! readExactly (view, at, chunk, 8))
            return false;
        auto length = (juce::int64)readU32 (chunk + 4, false);
        // JUCE's reader steps over an RF64 data chunk by its size record, as the view does.
        std::uint8_t sizes[16];
        if (rf64 && isId (chunk, "ds64") && length >= 28 && readExactly (view, at + 8, sizes, 16))
            rf64DataLength = rf64DataLengthOf (sizes);
        if (rf64 && isId (chunk, "data") && length == 0xffffffff && rf64DataLength >= 0)
            length = rf64DataLength;
        if (isId (chunk, "fmt "))
        {
            std::uint8_t format[16];
            if (length < 16 || length > total - at - 8 || ! readExactly (view, at + 8, format, 16))
                return false;
            const auto tag = (std::uint32_t)format[0] | (std::uint32_t)format[1] << 8;
            const auto channels = (std::uint32_t)format[2] | (std::uint32_t)format[3] << 8;
            const auto bits = (std::uint32_t)format[14] | (std::uint32_t)format[15] << 8;
            if ((tag != 1 && tag != 3 && tag != 0xfffe) || (tag == 0xfffe && length < 40) || channels < 1 || channels > 64
                || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return false;
            found = true;
        }
        at += 8 + length + (length & 1);
    }
    view.setPosition (0);
    return found;
}

/** Opens a reader of the base format over the view, or gives the stream back as it was. */
juce::AudioFormatReader* readThroughView (juce::InputStream* stream, bool deleteStreamIfOpeningFails, std::initializer_list<const char*> kept,
                                          const std::function<juce::AudioFormatReader*(juce::InputStream*)>& open)
{
    if (stream == nullptr)
        return nullptr;
    const auto start = stream->getPosition();
    if (auto view = AudioOnlyChunkView::make (stream, kept))
    {
        if (auto* reader = open (view.get()))
        {
            if (readsAsPcm (*reader))
            {
                view.release(); // the reader owns it now
                return reader;
            }
            reader->input = nullptr; // the view stays ours
            delete reader;
        }
        view->releaseSource();
    }
    stream->setPosition (start);
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}
} // namespace

std::unique_ptr<AudioOnlyChunkView> AudioOnlyChunkView::make (juce::InputStream* stream, std::initializer_list<const char*> keptChunks)
{
    std::unique_ptr<AudioOnlyChunkView> view (new AudioOnlyChunkView());
    view->source.reset (stream);
    auto& in = *view->source;
    const auto sourceLength = in.getTotalLength();
    const auto base = in.getPosition();

    std::uint8_t header[12];
    const bool read = sourceLength >= base + 12 && readExactly (in, base, header, 12);
    const bool rf64 = read && isId (header, "RF64");
    const bool riff = read && (isId (header, "RIFF") || rf64) && isId (header + 8, "WAVE");
    const bool aiff = read && isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC"));
    if (! riff && ! aiff)
    {
        view->releaseSource();
        return nullptr;
    }
    const bool bigEndian = aiff;
    const auto kept = [&keptChunks] (const std::uint8_t* id)
    {
        return std::any_of (keptChunks.begin(), keptChunks.end(), [id] (const char* k)
                            {
                                return isId (id, k);
                            });
    };

    auto& bytes = view->inlineBytes;
    bytes.assign (header, header + 12);
    view->segments.push_back ({ 0, 12, -1, 0 });
    juce::int64 rf64DataLength = -1;

    auto at = base + 12;
    for (int n = 0; n < maxChunks && at + 8 <= sourceLength; ++n)
    {
        std::uint8_t chunk[8];
        if (! readExactly (in, at, chunk, 8))
            break;
        auto length = (juce::int64)readU32 (chunk + 4, bigEndian);
        if (rf64 && isId (chunk, "ds64") && length >= 28)
        {
            std::uint8_t sizes[16];
            if (readExactly (in, at + 8, sizes, 16))
                rf64DataLength = rf64DataLengthOf (sizes);
        }
        if (rf64 && isId (chunk, "data") && length == 0xffffffff && rf64DataLength >= 0)
            length = rf64DataLength;
        const auto body = length + (length & 1);

        if (kept (chunk))
        {
            const auto viewStart = view->segments.back().start + view->segments.back().length;
            view->segments.push_back ({ viewStart, 8, -1, bytes.size() });
            bytes.insert (bytes.end(), chunk, chunk + 8);
            // The view never claims bytes the source lacks: a reader that skips towards
            // them would wait for ever on a stream that is not exhausted.
            view->segments.push_back ({ viewStart + 8, std::min (body, std::max<juce::int64> (0, sourceLength - at - 8)), at + 8, 0 });
        }
        at += 8 + body;
    }

    if (view->segments.size() == 1)
    {
        view->releaseSource();
        return nullptr;
    }
    view->totalLength = view->segments.back().start + view->segments.back().length;
    // The container's own size counts what follows its size field; RF64 keeps its -1.
    if (! rf64)
        writeU32 (bytes.data() + 4, (std::uint32_t)std::min<juce::int64> (view->totalLength - 8, 0xffffffff), bigEndian);
    return view;
}

bool AudioOnlyChunkView::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit<juce::int64> (0, totalLength, newPosition);
    return true;
}

int AudioOnlyChunkView::read (void* destination, int maxBytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;
    // The segment holding the position: they are sorted and touch each other.
    auto segment = std::upper_bound (segments.begin(), segments.end(), position, [] (juce::int64 p, const Segment& s)
                                     {
                                         return p < s.start;
                                     });
    if (segment != segments.begin())
        --segment;
    while (done < maxBytes && position < totalLength && segment != segments.end())
    {
        const auto within = position - segment->start;
        const auto count = (int)std::min<juce::int64> (maxBytes - done, segment->length - within);
        int got = 0;
        if (segment->sourceStart < 0)
        {
            std::memcpy (out + done, inlineBytes.data() + segment->inlineOffset + (size_t)within, (size_t)count);
            got = count;
        }
        else if (source->setPosition (segment->sourceStart + within))
        {
            got = source->read (out + done, count);
        }
        done += std::max (got, 0);
        position += std::max (got, 0);
        if (got < count)
        {
            position = totalLength; // the source failed or shrank: nothing more comes
            break;
        }
        ++segment;
    }
    return done;
}

juce::AudioFormatReader* AudioOnlyWavFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return readThroughView (stream, deleteStreamIfOpeningFails, { "fmt ", "ds64", "data" }, [this] (juce::InputStream* view)
                            {
                                return wavFormatChunksAreReadable (*view) ? juce::WavAudioFormat::createReaderFor (view, false) : nullptr;
                            });
}

juce::AudioFormatReader* AudioOnlyAiffFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return readThroughView (stream, deleteStreamIfOpeningFails, { "FVER", "COMM", "SSND" }, [this] (juce::InputStream* view)
                            {
                                return juce::AiffAudioFormat::createReaderFor (view, false);
                            });
}
} // namespace rvl
