/*  Implementation notes

    The atomic write follows the usual POSIX recipe: a temporary sibling created with
    O_CREAT | O_EXCL (so it can never be someone else's file), written, fsynced, given the
    mode the target had, renamed, then the folder fsynced so that the rename itself survives
    a power cut. A plain rename() would silently replace an existing file, so the
    "no replace" form uses renameat2 (RENAME_NOREPLACE) and falls back to link + unlink on
    file systems that lack it; both fail with EEXIST on an existing target.
*/

#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
class FileDescriptor
{
public:
    explicit FileDescriptor (int fdToOwn) noexcept
        : fd (fdToOwn)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor (const FileDescriptor&) = delete;
    FileDescriptor& operator= (const FileDescriptor&) = delete;

    int get() const noexcept { return fd; }
    bool isValid() const noexcept { return fd >= 0; }

    int reset() noexcept
    {
        int result = 0;
        if (fd >= 0)
            result = ::close (fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

juce::String randomHex (int digits)
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    juce::String text;
    while (text.length() < digits)
        text << juce::String::toHexString ((juce::int64) (generator() >> 1));
    return text.substring (0, digits);
}

mode_t modeForNewFile()
{
    // umask() cannot be read without changing it, which races with other threads.
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (auto line : juce::StringArray::fromLines (status))
    {
        if (line.startsWith ("Umask:"))
        {
            // The mask is written in octal.
            mode_t mask = 0;
            for (auto c : line.fromFirstOccurrenceOf (":", false, false).trim())
                if (c >= '0' && c <= '7')
                    mask = (mode_t)((mask << 3) | (mode_t)(c - '0'));
            return (mode_t)(0666 & ~mask);
        }
    }
    return 0600;
}

bool writeAll (int fd, const char* data, size_t numBytes, int& error)
{
    constexpr size_t chunk = 32768;
    size_t written = 0;
    while (written < numBytes)
    {
        const auto toWrite = std::min (chunk, numBytes - written);
        const auto n = ::write (fd, data + written, toWrite);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
        {
            error = EIO;
            return false;
        }
        written += (size_t)n;
    }
    return true;
}

int renameNoReplace (const char* from, const char* to)
{
#ifdef SYS_renameat2
    if (::syscall (SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    if (::link (from, to) != 0)
        return errno;
    ::unlink (from);
    return 0;
}

void syncFolder (const juce::File& folder)
{
    FileDescriptor dir (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isValid())
        ::fsync (dir.get());
}
} // namespace

BoundedReadOutcome readRegularFileBounded (const juce::File& file, std::int64_t limit, juce::MemoryBlock& out, bool followLinks)
{
    BoundedReadOutcome outcome;
    FileDescriptor fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW) | O_CLOEXEC));
    if (! fd.isValid())
        return outcome;

    struct stat info
    {
    };
    if (::fstat (fd.get(), &info) != 0 || ! S_ISREG (info.st_mode))
        return outcome;

    outcome.opened = true;
    outcome.lengthAtOpen = (std::int64_t)info.st_size;
    if (outcome.lengthAtOpen < 1 || outcome.lengthAtOpen > limit || limit < 1)
        return outcome;

    // One byte more than the limit shows a file that grew after the size test.
    const auto capacity = (size_t)limit + 1;
    juce::MemoryBlock buffer ((size_t)std::min<std::int64_t> (outcome.lengthAtOpen + 1, (std::int64_t)capacity));
    size_t used = 0;
    for (;;)
    {
        if (used == buffer.getSize())
        {
            if (used >= capacity)
                break;
            buffer.setSize (std::min (capacity, used * 2), false);
        }
        const auto n = ::read (fd.get(), static_cast<char*> (buffer.getData()) + used, buffer.getSize() - used);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            outcome.readFailed = true;
            return outcome;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    buffer.setSize (used, false);
    out.swapWith (buffer);
    return outcome;
}

AtomicWriteOutcome replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting)
{
    using Stage = AtomicWriteOutcome::Stage;
    const auto folder = target.getParentDirectory();
    struct stat folderInfo
    {
    };
    if (target.getFullPathName().isEmpty()
        || ::stat (folder.getFullPathName().toRawUTF8(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode))
        return { Stage::destinationInvalid, errno };

    struct stat targetInfo
    {
    };
    const bool targetExists = ::stat (target.getFullPathName().toRawUTF8(), &targetInfo) == 0;
    if (targetExists && S_ISDIR (targetInfo.st_mode))
        return { Stage::destinationInvalid, EISDIR };

    juce::File temporary;
    int fdValue = -1;
    int lastError = 0;
    for (int attempt = 0; attempt < 16 && fdValue < 0; ++attempt)
    {
        temporary = folder.getChildFile ("." + target.getFileName() + ".tmp-" + randomHex (12));
        fdValue = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        lastError = errno;
        if (fdValue < 0 && lastError != EEXIST)
            break;
    }
    if (fdValue < 0)
        return { Stage::temporaryNotCreated, lastError };

    FileDescriptor fd (fdValue);
    const auto path = temporary.getFullPathName();
    auto fail = [&] (Stage stage, int error)
    {
        fd.reset();
        ::unlink (path.toRawUTF8());
        return AtomicWriteOutcome { stage, error };
    };

    int error = 0;
    if (! writeAll (fd.get(), static_cast<const char*> (data), numBytes, error))
        return fail (Stage::writeFailed, error);

    const auto mode = targetExists ? (mode_t)(targetInfo.st_mode & 07777) : modeForNewFile();
    if (::fchmod (fd.get(), mode) != 0)
        return fail (Stage::writeFailed, errno);

    if (::fsync (fd.get()) != 0)
        return fail (Stage::flushFailed, errno);
    if (fd.reset() != 0)
        return fail (Stage::flushFailed, errno);

    const int renameError = replaceExisting
                                ? (::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0 ? 0 : errno)
                                : renameNoReplace (path.toRawUTF8(), target.getFullPathName().toRawUTF8());
    if (renameError != 0)
        return fail (Stage::replaceFailed, renameError);

    // The new file is in place; a failed folder sync cannot be undone and is not reported.
    syncFolder (folder);
    return {};
}

bool isRegularFileNoFollow (const juce::File& path)
{
    struct stat info
    {
    };
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool existsNoFollow (const juce::File& path)
{
    struct stat info
    {
    };
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::Result ensurePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return juce::Result::fail ("Cannot create " + path + " (errno " + juce::String (errno) + ")");

    struct stat info
    {
    };
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return juce::Result::fail ("Cannot create " + path + " (errno " + juce::String (errno) + ")");
    if (! S_ISDIR (info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return juce::Result::fail (path + " is not a private folder of this user");
    return juce::Result::ok();
}
} // namespace rvl::platform
