#include "platform/MediaFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream (int fdToOwn, std::int64_t length)
        : fd (fdToOwn)
        , totalLength (length)
    {
    }

    ~DescriptorInputStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64> (0, totalLength, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0 || failed)
            return 0;
        auto* out = static_cast<char*> (destination);
        int done = 0;
        while (done < maxBytes)
        {
            const auto n = ::pread (fd, out + done, (size_t)(maxBytes - done), (off_t)position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                failed = n < 0;
                break;
            }
            done += (int)n;
            position += n;
        }
        return done;
    }

private:
    int fd;
    std::int64_t totalLength;
    std::int64_t position = 0;
    bool failed = false;
};
} // namespace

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
    if ((std::int64_t)info.st_size > maxBytes)
    {
        error = MediaOpenError::tooLarge;
        ::close (fd);
        return nullptr;
    }

    // A regular file never blocks; reads go back to the ordinary blocking form.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<DescriptorInputStream> (fd, (std::int64_t)info.st_size);
}
} // namespace rvl::platform
