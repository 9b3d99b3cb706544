#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace rvl::platform
{
/** An exclusive advisory lock (flock) on one file, shared between our own processes.
    Each object opens the file itself, so two lock objects conflict even inside one
    process; the kernel releases the lock when its holder dies.

    The file only marks the lock, so its holder removes it on release, still holding the
    lock while it unlinks; a later locker checks after locking that the file it locked is
    still the one at the path, and tries again when it is not. So a lock leaves no file
    behind unless its holder died, and the next holder of that name removes that one.
    [any thread] */
class FileLock
{
public:
    enum class Outcome
    {
        acquired,
        busy, // another holder has it
        cannotOpen // the lock file could not be opened or is not ours
    };

    /** What release does with the lock file. */
    enum class OnRelease
    {
        removeFile,
        keepFile // for a name shared with builds that do not re-check the path after locking
    };

    explicit FileLock (OnRelease onRelease = OnRelease::removeFile) noexcept
        : removeOnRelease (onRelease == OnRelease::removeFile)
    {
    }
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    /** One attempt, no waiting; the lock file is created 0600 when missing and must be a
        regular file owned by this user. A held lock is released first. */
    Outcome tryAcquire (const juce::File& lockFile);

    /** Releases the lock when held, removing its file first unless told to keep it. */
    void release() noexcept;

    bool isHeld() const noexcept { return fd >= 0; }

    /** errno of the last failed open or flock, 0 after success. */
    int lastError() const noexcept { return error; }

private:
    int fd = -1;
    int error = 0;
    bool removeOnRelease = true;
    std::string path; // of the held lock file
};

/** An exclusive advisory lock on a folder itself, held for the object's life: a folder of
    ours whose lock can be taken belongs to no live process. [any thread] */
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();

    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

    /** One attempt, no waiting: true when the folder is a real folder (no link) of this user,
        its lock was free, and it is still the folder at that path once locked. */
    bool lock (const juce::File& folder);
    void release() noexcept;

private:
    int fd = -1;
};

/** Removes every folder directly inside parent whose name isCandidate accepts, that is a
    real folder of this user (links are never followed) and whose lock no live process holds.
    Returns how many went. [any thread] */
int removeUnheldFolders (const juce::File& parent, const std::function<bool (const juce::String&)>& isCandidate);
} // namespace rvl::platform
