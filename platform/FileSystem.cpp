/*  Implementation notes

    The atomic write follows the usual POSIX recipe: a temporary sibling created with
    O_CREAT | O_EXCL (so it can never be someone else's file), written, fsynced, given the
    mode the target had, renamed, then the folder fsynced so that the rename itself survives
    a power cut. A plain rename() would silently replace an existing file, so the
    "no replace" form uses renameat2 (RENAME_NOREPLACE) and falls back to link + unlink on
    file systems that lack it; both fail with EEXIST on an existing target.

    A writer killed inside that window leaves its temporary sibling behind. Each writer holds
    an flock on its sibling from creation until the rename, so a sibling of our name pattern
    whose lock can be taken belongs to no live writer: the next write of the same file removes
    such siblings first (never through a link, and only the very file it locked). A writer whose
    fresh sibling was locked or removed by such a sweep in the instant before its own lock
    simply takes another name.
*/

#include "platform/FileSystem.h"
#include "platform/DenyWriteHold.h"

#include <atomic>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/file.h>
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

constexpr int temporaryDigits = 12;

juce::String temporaryPrefix (const juce::File& target)
{
    return "." + target.getFileName() + ".tmp-";
}

bool isTemporarySiblingName (const char* name, const juce::String& prefix)
{
    const auto text = juce::String::fromUTF8 (name);
    return text.startsWith (prefix) && text.length() == prefix.length() + temporaryDigits
           && text.substring (prefix.length()).containsOnly ("0123456789abcdef");
}

bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** Removes the temporary siblings of target that no live writer holds. */
void removeStaleTemporarySiblings (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto prefix = temporaryPrefix (target);
    FileDescriptor dirFd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (! dirFd.isValid())
        return;
    DIR* dir = ::fdopendir (::dup (dirFd.get()));
    if (dir == nullptr)
        return;

    juce::StringArray stale;
    while (const auto* entry = ::readdir (dir))
        if (isTemporarySiblingName (entry->d_name, prefix))
            stale.add (juce::String::fromUTF8 (entry->d_name));
    ::closedir (dir);

    for (const auto& name : stale)
    {
        FileDescriptor fd (::openat (dirFd.get(), name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held
        {
        }, now {};
        if (! fd.isValid() || ::fstat (fd.get(), &held) != 0 || ! S_ISREG (held.st_mode) || held.st_uid != ::geteuid()
            || ::flock (fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat (dirFd.get(), name.toRawUTF8(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (held, now))
            ::unlinkat (dirFd.get(), name.toRawUTF8(), 0);
    }
}

/** True when the open descriptor holds its lock and is still the file at path. */
bool lockFreshSibling (int fd, const juce::File& path)
{
    struct stat held
    {
    }, now {};
    return ::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &held) == 0 && held.st_nlink > 0
           && ::lstat (path.getFullPathName().toRawUTF8(), &now) == 0 && sameFile (held, now);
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

namespace
{
std::atomic<BeforeFinalRename> beforeFinalRename { nullptr };
} // namespace

void setBeforeFinalRename (BeforeFinalRename hook) noexcept { beforeFinalRename.store (hook); }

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
    // A file held against replacement is refused before anything is written.
    if (targetExists && isDenyWriteHeld (target))
        return { Stage::replaceFailed, EBUSY };

    removeStaleTemporarySiblings (target);

    juce::File temporary;
    int fdValue = -1;
    int lastError = 0;
    for (int attempt = 0; attempt < 16 && fdValue < 0; ++attempt)
    {
        temporary = folder.getChildFile (temporaryPrefix (target) + randomHex (temporaryDigits));
        fdValue = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        lastError = errno;
        if (fdValue < 0 && lastError != EEXIST)
            break;
        if (fdValue >= 0 && ! lockFreshSibling (fdValue, temporary))
        {
            // Another write's sweep has it; that sweep removes it.
            ::close (fdValue);
            fdValue = -1;
            lastError = EEXIST;
        }
    }
    if (fdValue < 0)
        return { Stage::temporaryNotCreated, lastError };

    FileDescriptor fd (fdValue);
    // A second descriptor of the same open file keeps its lock after fd is closed, up to the
    // rename, so that no sweep takes the sibling in between.
    FileDescriptor lockHolder (::dup (fdValue));
    const auto path = temporary.getFullPathName();
    auto fail = [&] (Stage stage, int error)
    {
        ::unlink (path.toRawUTF8());
        fd.reset();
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

    // Looked at again last, for a hold taken while the sibling was written.
    if (targetExists && isDenyWriteHeld (target))
        return fail (Stage::replaceFailed, EBUSY);

    if (auto* hook = beforeFinalRename.load())
        hook (target);
    const int renameError = replaceExisting
                                ? (::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0 ? 0 : errno)
                                : renameNoReplace (path.toRawUTF8(), target.getFullPathName().toRawUTF8());
    if (renameError != 0)
        return fail (Stage::replaceFailed, renameError);
    lockHolder.reset();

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

bool isExecutableFile (const juce::File& path)
{
    struct stat info
    {
    };
    const auto text = path.getFullPathName().toRawUTF8();
    return ::stat (text, &info) == 0 && S_ISREG (info.st_mode) && ::access (text, X_OK) == 0;
}

bool existsNoFollow (const juce::File& path)
{
    struct stat info
    {
    };
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0;
}

int createWriteDeniedFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0555) != 0)
        return errno;
    if (::chmod (path.toRawUTF8(), 0555) != 0)
        return errno;
    return 0;
}

int createSparseFile (const juce::File& file, std::int64_t size)
{
    const auto path = file.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::ftruncate (fd, (off_t)size) != 0)
        error = errno;
    ::close (fd);
    if (error != 0)
        ::unlink (path.toRawUTF8());
    return error;
}

int createHardLink (const juce::File& existing, const juce::File& link)
{
    if (::link (existing.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
        return errno;
    return 0;
}

int createFolderTree (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (! path.startsWithChar ('/'))
        return EINVAL;
    juce::Array<juce::File> missing;
    for (auto level = folder;; level = level.getParentDirectory())
    {
        struct stat st
        {
        };
        if (::stat (level.getFullPathName().toRawUTF8(), &st) == 0)
        {
            if (! S_ISDIR (st.st_mode))
                return ENOTDIR;
            break;
        }
        if (errno != ENOENT)
            return errno;
        missing.add (level);
        if (level.isRoot())
            break;
    }
    for (int i = missing.size(); --i >= 0;)
        if (::mkdir (missing[i].getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return errno;
    struct stat st
    {
    };
    if (::stat (path.toRawUTF8(), &st) != 0)
        return errno;
    return S_ISDIR (st.st_mode) ? 0 : ENOTDIR;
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
    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return juce::Result::fail (path + " is not a private folder of this user");
    return juce::Result::ok();
}
} // namespace rvl::platform
