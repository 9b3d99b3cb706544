/*
 * Opens local media files as JUCE readers and reports on their reads. A manager has to go through
 * registerMediaFormats before openMediaReader can find a format with it. The reader made there
 * owns a platform file stream, and mediaReadFailed digs down to that stream to tell real silence
 * from a failed read.
 */
#include "media/MediaFormats.h"
#include "media/AudioOnlyFormats.h"
#include "media/Mp3AudioFormat.h"

#include "platform/MediaFileStream.h"

#include <cmath>

namespace rvl
{
void registerMediaFormats (juce::AudioFormatManager& formats)
{
    // JUCE's basic set would bring its own MP3 decoder, which crafted files overrun, and WAV
    // and AIFF readers that parse every metadata chunk; they see the audio chunks only.
    formats.registerFormat (new AudioOnlyWavFormat(), true);
    // The manager owns the formats it is given; the flag makes WAV the default.
    formats.registerFormat (new AudioOnlyAiffFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mp3AudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> openMediaReader (juce::AudioFormatManager& formats, const juce::String& path,
                                                          std::int64_t maxBytes, bool* fileExists)
{
    if (fileExists != nullptr)
        *fileExists = false;
    if (! juce::File::isAbsolutePath (path))
        return nullptr;

    platform::MediaOpenError error;
    auto stream = platform::openMediaFileStream (juce::File (path), maxBytes, error);
    // Everything but notRegularFile counts as existing, so a null reader together with true means
    // a file that is there but could not be used.
    if (fileExists != nullptr)
        *fileExists = error != platform::MediaOpenError::notRegularFile;
    if (stream == nullptr)
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}

bool mediaReadFailed (const juce::AudioFormatReader& reader) noexcept
{
    const juce::InputStream* input = reader.input;
    // A reader working on a chunk view has the file stream one level deeper.
    if (const auto* view = dynamic_cast<const AudioOnlyChunkView*> (input))
        input = &view->getSource();
    const auto* stream = dynamic_cast<const platform::MediaFileStream*> (input);
    return stream != nullptr && stream->hasFailed();
}

bool isMediaRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= 8000.0 && rate <= 192000.0;
}
} // namespace rvl
