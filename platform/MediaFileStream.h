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

/** A media file held open by its descriptor. A read error, or a file that shrank below
    its size at open, marks it failed: the readers above pad such reads with silence and
    would otherwise report success. [one reader thread] */
class MediaFileStream final : public juce::InputStream
{
public:
    MediaFileStream (int fdToOwn, std::int64_t length) noexcept;
    ~MediaFileStream() override;

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

    bool hasFailed() const noexcept { return failed; }

private:
    int fd;
    std::int64_t totalLength;
    std::int64_t position = 0;
    bool failed = false;
};

/** Opens a regular file for reading without following a link at its last component and
    without blocking on a special file (O_NONBLOCK|O_NOFOLLOW, then fstat S_ISREG). The
    stream reads that very file even if the path is replaced meanwhile; it is seekable,
    so every audio format can try it. Null with the reason in error on failure.
    [any thread but the audio thread] */
std::unique_ptr<juce::InputStream> openMediaFileStream (const juce::File& file, std::int64_t maxBytes, MediaOpenError& error);
} // namespace rvl::platform
