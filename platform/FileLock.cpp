#include "platform/FileLock.h"

#include "platform/NoFollowFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvl::platform
{
FileLock::~FileLock()
{
    release();
}

namespace
{
bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** True when path names the very file that fd holds open (no link followed). */
bool isAtPath (int fd, const char* path) noexcept
{
    struct stat held
    {
    }, now {};
    return ::fstat (fd, &held) == 0 && ::lstat (path, &now) == 0 && sameFile (held, now);
}
} // namespace

FileLock::Outcome FileLock::tryAcquire (const juce::File& lockFile)
{
    release();
    const std::string name = lockFile.getFullPathName().toStdString();

    // A holder unlinks the file before it lets go, so a file locked just then may be gone
    // from the path or replaced there by a newer one: such a lock is worth nothing.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const int opened = ::open (name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (opened < 0)
        {
            error = errno;
            return Outcome::cannotOpen;
        }

        struct stat info
        {
        };
        if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
        {
            error = errno != 0 ? errno : EPERM;
            ::close (opened);
            return Outcome::cannotOpen;
        }

        int locked = -1;
        while ((locked = ::flock (opened, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
        {
        }
        if (locked != 0)
        {
            error = errno;
            ::close (opened);
            return error == EWOULDBLOCK ? Outcome::busy : Outcome::cannotOpen;
        }

        if (isAtPath (opened, name.c_str()))
        {
            fd = opened;
            path = name;
            error = 0;
            return Outcome::acquired;
        }
        ::close (opened);
    }
    // Holders come and go faster than we can lock: count it as held.
    error = EWOULDBLOCK;
    return Outcome::busy;
}

void FileLock::release() noexcept
{
    if (fd >= 0)
    {
        // Still locked while it goes, so no other locker can count this file as its own.
        if (removeOnRelease && isAtPath (fd, path.c_str()))
            ::unlink (path.c_str());
        ::flock (fd, LOCK_UN);
        ::close (fd);
        fd = -1;
        path.clear();
    }
}

namespace
{
/** A descriptor of a real folder of this user at path, or -1. */
int openOwnFolder (int dirFd, const char* path, struct stat& info)
{
    const int opened = ::openat (dirFd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened >= 0 && (::fstat (opened, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid()))
    {
        ::close (opened);
        return -1;
    }
    return opened;
}

bool stillAt (int dirFd, const char* path, const struct stat& held)
{
    struct stat now
    {
    };
    return ::fstatat (dirFd, path, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}
} // namespace

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::lock (const juce::File& folder)
{
    release();
    const auto path = folder.getFullPathName();
    struct stat info
    {
    };
    const int opened = openOwnFolder (AT_FDCWD, path.toRawUTF8(), info);
    if (opened < 0)
        return false;
    if (::flock (opened, LOCK_EX | LOCK_NB) != 0 || ! stillAt (AT_FDCWD, path.toRawUTF8(), info))
    {
        ::close (opened);
        return false;
    }
    fd = opened;
    return true;
}

void FolderLock::release() noexcept
{
    if (fd >= 0)
    {
        ::close (fd); // closing the last descriptor drops the lock
        fd = -1;
    }
}

int removeUnheldFolders (const juce::File& parent, const std::function<bool (const juce::String&)>& isCandidate)
{
    const int dirFd = ::open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    juce::StringArray names;
    if (DIR* dir = ::fdopendir (::dup (dirFd)))
    {
        while (const auto* entry = ::readdir (dir))
            if (const auto name = juce::String::fromUTF8 (entry->d_name); name != "." && name != ".." && isCandidate (name))
                names.add (name);
        ::closedir (dir);
    }

    int removed = 0;
    for (const auto& name : names)
    {
        struct stat info
        {
        };
        const int opened = openOwnFolder (dirFd, name.toRawUTF8(), info);
        if (opened < 0)
            continue;
        // Held while it is removed, so a new owner cannot take the folder half way.
        if (::flock (opened, LOCK_EX | LOCK_NB) == 0 && stillAt (dirFd, name.toRawUTF8(), info)
            && removeTreeNoFollow (parent.getChildFile (name)))
            ++removed;
        ::close (opened);
    }
    ::close (dirFd);
    return removed;
}
} // namespace rvl::platform
