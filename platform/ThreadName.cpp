#include "platform/ThreadName.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rvl::platform
{
namespace
{
void shorten (const char* name, char (&shortName)[16]) noexcept
{
    // The kernel refuses longer names outright; the start of one says whose thread it is.
    std::strncpy (shortName, name, sizeof (shortName) - 1);
    shortName[sizeof (shortName) - 1] = '\0';
}
} // namespace

void nameCurrentThread (const char* name) noexcept
{
    if (name == nullptr)
        return;
    char shortName[16] {};
    shorten (name, shortName);
    pthread_setname_np (pthread_self(), shortName);
}

int nameThreadsNamed (const char* inherited, const char* name) noexcept
{
    if (inherited == nullptr || name == nullptr)
        return 0;
    char from[16] {}, to[16] {};
    shorten (inherited, from);
    shorten (name, to);
    auto* tasks = ::opendir ("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    const auto self = (long)::syscall (SYS_gettid);
    int named = 0;
    while (auto* entry = ::readdir (tasks))
    {
        char* end = nullptr;
        const auto tid = std::strtol (entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid == self)
            continue;
        char path[64];
        std::snprintf (path, sizeof (path), "/proc/self/task/%ld/comm", tid);
        const int fd = ::open (path, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        char now[32] {};
        const auto length = ::read (fd, now, sizeof (now) - 1);
        if (length > 0 && now[length - 1] == '\n')
            now[length - 1] = '\0';
        // Writing another thread's comm is what pthread_setname_np does for it; the file
        // takes a plain write (it cannot seek).
        if (length > 0 && std::strcmp (now, from) == 0 && ::write (fd, to, std::strlen (to)) == (ssize_t)std::strlen (to))
            ++named;
        ::close (fd);
    }
    ::closedir (tasks);
    return named;
}
} // namespace rvl::platform
