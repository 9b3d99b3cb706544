#include "platform/FileLock.h"

#include <cerrno>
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

FileLock::Outcome FileLock::tryAcquire (const juce::File& lockFile)
{
    release();
    const int opened = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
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

    for (;;)
    {
        if (::flock (opened, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        error = errno;
        ::close (opened);
        return error == EWOULDBLOCK ? Outcome::busy : Outcome::cannotOpen;
    }

    fd = opened;
    error = 0;
    return Outcome::acquired;
}

void FileLock::release() noexcept
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
        fd = -1;
    }
}
} // namespace rvl::platform
