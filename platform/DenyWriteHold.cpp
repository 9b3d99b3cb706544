#include "platform/DenyWriteHold.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/*  Implementation notes
    Open-file-description locks belong to the open file, not to the process, so a second
    open in the same process conflicts with a hold as another process's open does, and a
    test for a write lock through a descriptor opened for reading needs no write access.
    Holds are shared read locks: several may lie on one file. */

namespace rvl::platform
{
namespace
{
struct flock wholeFile (short type) noexcept
{
    struct flock range
    {
    };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0; // to the end, however the file grows
    return range;
}

/** A descriptor of the regular file at path opened for reading, or -1 with errno set. */
int openRegularForReading (const juce::File& file)
{
    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return -1;
    struct stat info
    {
    };
    if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (opened);
        errno = EINVAL;
        return -1;
    }
    return opened;
}
} // namespace

DenyWriteHold::~DenyWriteHold()
{
    release();
}

bool DenyWriteHold::hold (const juce::File& file)
{
    release();
    const int opened = openRegularForReading (file);
    if (opened < 0)
    {
        error = errno;
        return false;
    }
    auto range = wholeFile (F_RDLCK);
    if (::fcntl (opened, F_OFD_SETLK, &range) != 0)
    {
        error = errno;
        ::close (opened);
        return false;
    }
    fd = opened;
    error = 0;
    return true;
}

void DenyWriteHold::release() noexcept
{
    if (fd >= 0)
    {
        ::close (fd); // closing the description drops its lock
        fd = -1;
    }
}

bool isDenyWriteHeld (const juce::File& file)
{
    const int opened = openRegularForReading (file);
    if (opened < 0)
        return false;
    auto range = wholeFile (F_WRLCK);
    const bool held = ::fcntl (opened, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close (opened);
    return held;
}
} // namespace rvl::platform
