/*
 * Asks statvfs how much space is left for unprivileged writers.
 */
#include "platform/FreeSpace.h"

#include <sys/statvfs.h>

namespace rvl::platform
{
std::int64_t bytesFreeOnVolume (const juce::File& path)
{
    struct statvfs info
    {
    };
    if (::statvfs (path.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    // Both factors are widened before multiplying: 1000 blocks of 4096 give 4096000.
    return (std::int64_t)info.f_bavail * (std::int64_t)info.f_frsize;
}
} // namespace rvl::platform
