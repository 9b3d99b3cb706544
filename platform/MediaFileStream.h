#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace rvl::platform
{
/** Why a media file could not be opened for reading. */
enum class MediaOpenError
{
    none,
    notRegularFile, // missing, a folder, a link, a FIFO or a device node
    tooLarge, // above the caller's size limit
    openFailed // the file is there but open or fstat failed
};

/** Opens a regular file for reading without following a link at its last component and
    without blocking on a special file (O_NONBLOCK|O_NOFOLLOW, then fstat S_ISREG). The
    stream reads that very file even if the path is replaced meanwhile; it is seekable,
    so every audio format can try it. Null with the reason in error on failure.
    [any thread but the audio thread] */
std::unique_ptr<juce::InputStream> openMediaFileStream (const juce::File& file, std::int64_t maxBytes, MediaOpenError& error);
} // namespace rvl::platform
