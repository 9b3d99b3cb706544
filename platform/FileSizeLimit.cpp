/*
 * Lowers the soft file size limit on construction and restores limit and signal handler on
 * destruction, if the cap took effect.
 */
#include "platform/FileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>

namespace rvl::platform
{
ScopedFileSizeLimit::ScopedFileSizeLimit (std::uint64_t maxBytes)
{
    rlimit old {};
    if (::getrlimit (RLIMIT_FSIZE, &old) != 0)
        return;
    previousSoft = old.rlim_cur;
    previousHard = old.rlim_max;

    rlimit capped = old;
    capped.rlim_cur = (rlim_t)maxBytes;
    // setrlimit refuses a soft limit above the hard one: with a hard limit of 1000, 5000 becomes
    // 1000.
    if (old.rlim_max != RLIM_INFINITY && capped.rlim_cur > old.rlim_max)
        capped.rlim_cur = old.rlim_max;

    // Ignored before the cap applies, so no write meets it while SIGXFSZ could still end the
    // process.
    previousHandler = reinterpret_cast<void*> (std::signal (SIGXFSZ, SIG_IGN));
    active = ::setrlimit (RLIMIT_FSIZE, &capped) == 0;
    if (! active)
        std::signal (SIGXFSZ, reinterpret_cast<void (*) (int)> (previousHandler));
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (! active)
        return;
    rlimit old {};
    old.rlim_cur = (rlim_t)previousSoft;
    old.rlim_max = (rlim_t)previousHard;
    ::setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, reinterpret_cast<void (*) (int)> (previousHandler));
}
} // namespace rvl::platform
