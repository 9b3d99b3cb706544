#include "platform/FileExchange.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
int replaceWithoutFlush (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName().toStdString();
    const auto target = to.getFullPathName().toStdString();
    if (::syscall (SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
    {
        ::unlink (source.c_str()); // the old content
        return 0;
    }
    // No target to exchange with, or a file system without exchange: a plain rename.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    return ::rename (source.c_str(), target.c_str()) == 0 ? 0 : errno;
}
} // namespace rvl::platform
