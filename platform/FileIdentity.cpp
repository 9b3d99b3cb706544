/*
 * Takes a snapshot of a path's inode metadata with one lstat and compares two snapshots field by
 * field.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace rvl::platform
{
bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs
           && changedNs == other.changedNs && regular == other.regular;
}

FileIdentity fileIdentity (const juce::File& path) noexcept
{
    struct stat info
    {
    };
    // The defaults returned on failure have size -1, so isValid is false; two failed lookups
    // compare equal.
    if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    FileIdentity id;
    id.device = (std::uint64_t)info.st_dev;
    id.inode = (std::uint64_t)info.st_ino;
    id.size = (std::int64_t)info.st_size;
    // Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2000000005.
    id.modifiedNs = (std::int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    id.changedNs = (std::int64_t)info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec;
    id.regular = S_ISREG (info.st_mode);
    return id;
}
} // namespace rvl::platform
