/*
 * File operations that act on the entry at a path itself and not on what a link there points to.
 * The free functions make one change or lookup each and report errno or a plain success. HeldFile
 * opens a regular file through openWithoutLinks, notes its identity, size and time, and later
 * reads through the descriptor or compares those notes with what the path holds.
 */
#include "platform/NoFollowFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
// The pointer leads into the File's own string, so it is valid only as long as f lives.
const char* raw (const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

std::int64_t mtimeNs (const struct stat& st) noexcept
{
    return (std::int64_t)st.st_mtim.tv_sec * 1000000000 + (std::int64_t)st.st_mtim.tv_nsec;
}

void syncFolder (const juce::File& folder) noexcept
{
    const int dirFd = ::open (raw (folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }
}

/** Opens a path one component at a time with O_NOFOLLOW, so that no component, the
    folders included, can be a symbolic link at the moment it is passed. */
int openWithoutLinks (const juce::File& file, int finalFlags)
{
    juce::StringArray parts;
    parts.addTokens (file.getFullPathName(), "/", {});
    parts.removeEmptyStrings();
    if (parts.isEmpty() || ! file.getFullPathName().startsWithChar ('/'))
    {
        errno = EINVAL;
        return -1;
    }

    int dirFd = ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; dirFd >= 0 && i < parts.size(); ++i)
    {
        // For /a/b/c.txt this opens /, then a and b as folders, then c.txt with finalFlags, each
        // relative to the descriptor before it. For the last part O_NOFOLLOW has to come in
        // finalFlags.
        const bool last = i == parts.size() - 1;
        const int flags = last ? finalFlags : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int next = ::openat (dirFd, parts[i].toRawUTF8(), flags);
        // close may change errno, and the caller needs the one from openat. A failed openat makes
        // dirFd -1, which ends the loop.
        const int saved = errno;
        ::close (dirFd);
        errno = saved;
        dirFd = next;
    }
    return dirFd;
}

int removeEntry (const char* path, const struct stat*, int type, struct FTW*)
{
    // A link is unlinked itself; a folder arrives as FTW_DP, after its contents. The -1 stops the
    // walk at the first failure.
    return (type == FTW_DP ? ::rmdir (path) : ::unlink (path)) == 0 ? 0 : -1;
}
} // namespace

PathStatus statNoFollow (const juce::File& path)
{
    PathStatus status;
    struct stat st
    {
    };
    if (::lstat (raw (path), &st) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            status.errorCode = errno;
        return status;
    }

    status.exists = true;
    status.isDirectory = S_ISDIR (st.st_mode);
    status.isSymlink = S_ISLNK (st.st_mode);
    status.isRegular = S_ISREG (st.st_mode);
    return status;
}

int createFolderExclusive (const juce::File& folder)
{
    return ::mkdir (raw (folder), 0700) == 0 ? 0 : errno;
}

int renameNoReplace (const juce::File& from, const juce::File& to)
{
#ifdef SYS_renameat2
    if (::syscall (SYS_renameat2, AT_FDCWD, raw (from), AT_FDCWD, raw (to), 1u /* RENAME_NOREPLACE */) != 0)
        return errno;
#else
    return ENOSYS;
#endif

    syncFolder (to.getParentDirectory());
    // A move between folders changes both, so both are synced; within one folder one sync is
    // enough.
    if (from.getParentDirectory() != to.getParentDirectory())
        syncFolder (from.getParentDirectory());
    return 0;
}

int writeNewFile (const juce::File& file, const void* data, size_t numBytes)
{
    const int fd = ::open (raw (file), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;

    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;
    int error = 0;
    // An interrupted write matches neither branch and is tried again; a short one goes on from
    // done.
    while (done < numBytes && error == 0)
    {
        const auto n = ::write (fd, bytes + done, numBytes - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += (size_t)n;
    }

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;

    // A failed open has returned earlier, so a file that was already there does not reach this
    // unlink.
    if (error != 0)
        ::unlink (raw (file));
    else
        syncFolder (file.getParentDirectory());
    return error;
}

bool removeTreeNoFollow (const juce::File& folder)
{
    if (! statNoFollow (folder).exists)
        return true;
    // FTW_PHYS reports links instead of walking through them, and FTW_DEPTH hands over contents
    // before their folder, which rmdir needs empty.
    return ::nftw (raw (folder), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

HeldFile::~HeldFile()
{
    close();
}

bool HeldFile::open (const juce::File& file)
{
    close();
    const int opened = openWithoutLinks (file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
    {
        error = errno;
        return false;
    }

    struct stat st
    {
    };
    if (::fstat (opened, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        error = S_ISREG (st.st_mode) ? errno : EINVAL;
        ::close (opened);
        return false;
    }

    fd = opened;
    error = 0;
    device = (std::uint64_t)st.st_dev;
    inode = (std::uint64_t)st.st_ino;
    openedSize = (std::int64_t)st.st_size;
    openedMtimeNs = mtimeNs (st);
    return true;
}

void HeldFile::close() noexcept
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

std::int64_t HeldFile::size() const noexcept
{
    struct stat st
    {
    };
    return fd >= 0 && ::fstat (fd, &st) == 0 ? (std::int64_t)st.st_size : -1;
}

bool HeldFile::readAll (std::int64_t limit, juce::MemoryBlock& out) const
{
    if (fd < 0 || limit < 0)
        return false;

    juce::MemoryBlock bytes;
    // One byte more than the size lets a read of 0 confirm the end without growing: with limit
    // 100, a 40-byte file gets 41 bytes. A 500-byte file gets 101, and a result longer than limit
    // tells the caller that the file is too long.
    bytes.setSize ((size_t)juce::jmin<std::int64_t> (limit + 1, juce::jmax<std::int64_t> (size(), 0) + 1));
    std::int64_t done = 0;
    while (done <= limit)
    {
        if ((size_t)done == bytes.getSize())
            bytes.setSize ((size_t)juce::jmin<std::int64_t> (limit + 1, done * 2 + 4096));

        // pread takes its own offset, so a second readAll starts at 0 again.
        const auto n = ::pread (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - (size_t)done, (off_t)done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }

    bytes.setSize ((size_t)done);
    out = std::move (bytes);
    return true;
}

bool HeldFile::isStillAt (const juce::File& path) const noexcept
{
    struct stat now
    {
    };
    struct stat atPath
    {
    };
    // The path must lead to the device and inode noted at open, and the open file must still have
    // its size and time: a replaced file fails the first test, one that has grown the second.
    return fd >= 0 && ::fstat (fd, &now) == 0 && ::lstat (raw (path), &atPath) == 0
           && (std::uint64_t)atPath.st_dev == device && (std::uint64_t)atPath.st_ino == inode
           && (std::uint64_t)now.st_dev == device && (std::uint64_t)now.st_ino == inode
           && (std::int64_t)now.st_size == openedSize && mtimeNs (now) == openedMtimeNs;
}
} // namespace rvl::platform
