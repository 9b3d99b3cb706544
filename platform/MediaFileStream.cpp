/*
 * Checks and opens a regular file, then hands its descriptor to a stream that reads with pread at
 * a position of its own. The length is fixed at opening, so data appended later is not read. A
 * failed read is remembered, and every later read gives 0 bytes even after a seek.
 */
#include "platform/MediaFileStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvl::platform
{
MediaFileStream::MediaFileStream (int fdToOwn, std::int64_t length) noexcept
    : fd (fdToOwn)
    , totalLength (length)
{
}

MediaFileStream::~MediaFileStream() { ::close (fd); }

bool MediaFileStream::setPosition (juce::int64 newPosition)
{
    // Out-of-range seeks are clamped and still succeed: with length 1000, 1200 becomes 1000 and -5
    // becomes 0.
    position = juce::jlimit<juce::int64> (0, totalLength, newPosition);
    return true;
}

int MediaFileStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0 || failed)
        return 0;
    auto* out = static_cast<char*> (destination);
    // Cut to what is left, so that a normal end never reaches pread: at 900 of 1000, a request for
    // 256 becomes 100. A 0 from pread below therefore means missing data.
    const auto wanted = (int)std::min<std::int64_t> (maxBytes, totalLength - position);
    int done = 0;
    while (done < wanted)
    {
        const auto n = ::pread (fd, out + done, (size_t)(wanted - done), (off_t)position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failed = true; // an I/O error, or the file shrank since it was opened
            break;
        }
        done += (int)n;
        position += n;
    }
    // Bytes read before a failure are still delivered.
    return done;
}

std::unique_ptr<juce::InputStream> openMediaFileStream (const juce::File& file, std::int64_t maxBytes, MediaOpenError& error)
{
    error = MediaOpenError::none;

    // Looked at first so that a device node is never even opened; fstat below rules out a swap.
    struct stat before
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &before) != 0 || ! S_ISREG (before.st_mode))
    {
        error = MediaOpenError::notRegularFile;
        return nullptr;
    }

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        // ELOOP is how O_NOFOLLOW reports a link put there after the lstat.
        error = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EISDIR || errno == ENXIO)
                    ? MediaOpenError::notRegularFile
                    : MediaOpenError::openFailed;
        return nullptr;
    }

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        error = MediaOpenError::notRegularFile;
        ::close (fd);
        return nullptr;
    }
    // A file of exactly maxBytes is accepted.
    if ((std::int64_t)info.st_size > maxBytes)
    {
        error = MediaOpenError::tooLarge;
        ::close (fd);
        return nullptr;
    }

    // A regular file never blocks; reads go back to the ordinary blocking form.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    // The stream's destructor closes fd from here on; the failing paths above close it themselves.
    return std::make_unique<MediaFileStream> (fd, (std::int64_t)info.st_size);
}
} // namespace rvl::platform
