#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl::platform
{
/** What is at a path itself; a symbolic link is reported, never followed. */
struct PathStatus
{
    bool exists = false;
    bool isDirectory = false;
    bool isSymlink = false;
    bool isRegular = false;
    int errorCode = 0; // errno of a failed lookup other than "not there"
};

/** lstat of the path; a missing entry or a missing parent is "not there". [any thread] */
PathStatus statNoFollow (const juce::File& path);

/** Creates exactly one folder level, mode 0700; an existing entry fails with EEXIST.
    Returns 0 or errno. [any thread] */
int createFolderExclusive (const juce::File& folder);

/** Renames a file or a folder without ever replacing what is at `to` (RENAME_NOREPLACE),
    then fsyncs the parent folders so the rename has reached the disk. 0 or errno. */
int renameNoReplace (const juce::File& from, const juce::File& to);

/** Creates a new file (never an existing one, never through a link) with the bytes, mode
    0600, and fsyncs it. 0 or errno; a partly written file is removed. */
int writeNewFile (const juce::File& file, const void* data, size_t numBytes);

/** Removes a folder and everything inside it without following links. [any thread] */
bool removeTreeNoFollow (const juce::File& folder);

/** A regular file held open for reading. The descriptor names one file for its lifetime,
    so whatever is read, hashed or moved through it is that file even if the path is
    swapped meanwhile. [any thread] */
class HeldFile
{
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile (const HeldFile&) = delete;
    HeldFile& operator= (const HeldFile&) = delete;

    /** Opens an absolute path component by component without following a link anywhere
        on it, and without blocking on a special file; only a regular file is kept open. */
    bool open (const juce::File& file);
    void close() noexcept;
    bool isOpen() const noexcept { return fd >= 0; }

    /** Size of the open file now. */
    std::int64_t size() const noexcept;

    /** Reads the whole file from its start into out, never more than limit + 1 bytes. */
    bool readAll (std::int64_t limit, juce::MemoryBlock& out) const;

    /** True when the path names (without following links) this very file, unchanged in
        size and modification time since it was opened. */
    bool isStillAt (const juce::File& path) const noexcept;

    int lastError() const noexcept { return error; }

private:
    int fd = -1;
    int error = 0;
    std::uint64_t device = 0, inode = 0;
    std::int64_t openedSize = 0, openedMtimeNs = 0;
};
} // namespace rvl::platform
