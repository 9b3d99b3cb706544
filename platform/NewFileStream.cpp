/*
 * Gathers small writes in memory and passes them to a newly created file through its descriptor.
 * write() fills the buffer; flushing, moving to another position, truncating and destruction write
 * it out first. Until then position runs ahead of the descriptor's offset by the bytes still
 * buffered. Failures meet in fail(), which keeps the first errno.
 */
#include "platform/NewFileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rvl::platform
{
std::unique_ptr<NewFileOutputStream> NewFileOutputStream::create (const juce::File& file, size_t bufferBytes, int& error)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<NewFileOutputStream> (new NewFileOutputStream (fd, bufferBytes));
}

NewFileOutputStream::NewFileOutputStream (int descriptor, size_t bufferBytes)
    : fd (descriptor)
    , buffer (std::max<size_t> (bufferBytes, 16))
{
}

NewFileOutputStream::~NewFileOutputStream()
{
    // Destruction writes out what is left but does not fsync, and its errors can no longer be
    // asked for; call flush() and getError() before it.
    writeOut();
    ::close (fd);
}

void NewFileOutputStream::fail (int code) noexcept
{
    if (error == 0)
        error = code != 0 ? code : EIO;
}

bool NewFileOutputStream::writeAll (const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that stores nothing without an error only happens on a full device.
            fail (n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        numBytes -= (size_t)n;
    }
    return true;
}

bool NewFileOutputStream::writeOut()
{
    // The buffer counts as empty even if the write fails, so lost bytes are not sent again later
    // at another place.
    const auto n = std::exchange (buffered, 0);
    return n == 0 || writeAll (buffer.data(), n);
}

void NewFileOutputStream::flush()
{
    if (writeOut() && ::fsync (fd) != 0)
        fail (errno);
}

bool NewFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;
    // The seek goes ahead even after a failed write-out, so later writes land where the caller
    // wants them; the result still tells of the failure.
    const bool written = writeOut();
    const auto p = ::lseek (fd, (off_t)newPosition, SEEK_SET);
    if (p < 0)
    {
        fail (errno);
        return false;
    }
    position = p;
    return written;
}

bool NewFileOutputStream::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    position += (juce::int64)numBytes;
    // With a 16-byte buffer holding 10, a write of 4 is just copied, a write of 8 empties the
    // buffer and becomes its new content, and a write of 20 empties it and goes straight to the
    // file.
    if (buffered + numBytes <= buffer.size())
    {
        std::memcpy (buffer.data() + buffered, bytes, numBytes);
        buffered += numBytes;
        return true;
    }
    if (! writeOut() || (numBytes >= buffer.size() && ! writeAll (bytes, numBytes)))
    {
        // What follows goes where the file really ends, not where the lost bytes would have.
        const auto p = ::lseek (fd, 0, SEEK_CUR);
        position = p < 0 ? position : p;
        return false;
    }
    if (numBytes >= buffer.size())
        return true;
    std::memcpy (buffer.data(), bytes, numBytes);
    buffered = numBytes;
    return true;
}

bool NewFileOutputStream::truncateTo (std::int64_t size)
{
    writeOut();
    // ftruncate leaves the offset alone: writing on beyond the new end leaves a gap that reads as
    // zeros.
    if (::ftruncate (fd, (off_t)size) != 0)
    {
        fail (errno);
        return false;
    }
    return true;
}

std::int64_t NewFileOutputStream::sizeOnDisk() const noexcept
{
    struct stat st
    {
    };
    return ::fstat (fd, &st) == 0 ? (std::int64_t)st.st_size : -1;
}
} // namespace rvl::platform
