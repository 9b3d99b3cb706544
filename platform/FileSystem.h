#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl::platform
{
/** What a bounded read of one file found. The reader decides what each outcome means. */
struct BoundedReadOutcome
{
    bool opened = false; // a regular file was opened for reading
    std::int64_t lengthAtOpen = 0; // its size when opened
    bool readFailed = false; // a read call failed part-way
};

/** Reads a regular file into out, never more than limit + 1 bytes, and only when its size
    at open lies in 1..limit. Symbolic links (unless followLinks), FIFOs and device nodes are
    not opened, so a reader can never block on a special file. out is replaced only when bytes
    were read. [any thread] */
BoundedReadOutcome readRegularFileBounded (const juce::File& file, std::int64_t limit, juce::MemoryBlock& out, bool followLinks = false);

/** How an atomic replacement ended. */
struct AtomicWriteOutcome
{
    enum class Stage
    {
        done,
        destinationInvalid, // the folder is missing or the target is a folder
        temporaryNotCreated, // no temporary sibling could be created
        writeFailed, // writing the temporary sibling failed
        flushFailed, // fsync of the temporary sibling failed
        replaceFailed // the final rename failed
    };

    Stage stage = Stage::done;
    int errorCode = 0; // errno of the failing call
};

/** Writes the bytes to a new temporary sibling of target, fsyncs it, renames it over target
    and fsyncs the folder. With replaceExisting false an existing target is never replaced
    (renameat2 RENAME_NOREPLACE, else link and unlink). The target is touched only by the
    final rename; the temporary sibling is removed on every failure. A target under a
    DenyWriteHold is refused (replaceFailed, EBUSY). [any thread] */
AtomicWriteOutcome replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting);

/** For tests: a function called with the target just before replaceFileAtomically's final
    rename (null: none), so that a file can appear between a writer's checks and its write. */
using BeforeFinalRename = void (*) (const juce::File& target);
void setBeforeFinalRename (BeforeFinalRename hook) noexcept;

/** True when path names a regular file (a symbolic link is not followed). [any thread] */
bool isRegularFileNoFollow (const juce::File& path);

/** True when path names a regular file (links followed) that this process may execute. [any thread] */
bool isExecutableFile (const juce::File& path);

/** True when something (file, folder, link, other) exists at path; links are not followed. [any thread] */
bool existsNoFollow (const juce::File& path);

/** Creates the folder and each missing folder above it, every new one with mode 0700;
    folders that exist (links to folders too) are kept as they are. 0, or the errno of the
    level that could not be made (ENOTDIR when a file stands in the way). [any thread] */
int createFolderTree (const juce::File& folder);

/** Creates a new folder whose mode is 0555 whatever the umask: no entry can be added to it
    by anyone but a privileged user. 0, or the errno of mkdir or chmod (EEXIST when something
    is there already). [any thread] */
int createWriteDeniedFolder (const juce::File& folder);

/** Creates a new file (O_EXCL, never an existing one) of the given logical size with no
    data written: a sparse file, so a size test can be met without writing its bytes. 0, or
    the errno of open or ftruncate (the file is removed again when ftruncate failed).
    [any thread] */
int createSparseFile (const juce::File& file, std::int64_t size);

/** Makes link a second name of the existing file (link(2)): both then name one inode. 0, or
    the errno of link (EEXIST when link exists). [any thread] */
int createHardLink (const juce::File& existing, const juce::File& link);

/** Creates a folder with mode 0700, or accepts an existing one only when it is a real folder
    (no link) owned by this user with no group or other permission bits. [any thread] */
juce::Result ensurePrivateFolder (const juce::File& folder);
} // namespace rvl::platform
