/*
 * Maps named memory that several processes share, finds out whether a process still maps it, and
 * lets processes sleep on a word inside it. open() tries an exclusive create where allowed,
 * otherwise takes the existing object after checking it, and closes the descriptor once mapped,
 * since the mapping alone keeps the memory alive. Its outcome tells the creator, whose section
 * starts as zeros, from those who join.
 */
#include "platform/SharedMemory.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
SharedMemorySection::~SharedMemorySection() { close(); }

SharedMemorySection::Outcome SharedMemorySection::open (const std::string& name, std::size_t size, bool mayCreate)
{
    close();
    error = 0;
    const auto path = "/" + name;

    bool created = mayCreate;
    // O_EXCL lets exactly one of several processes starting together create the object; the others
    // get EEXIST and open it below.
    int fd = mayCreate ? ::shm_open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (! mayCreate || (fd < 0 && errno == EEXIST))
    {
        created = false;
        fd = ::shm_open (path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    }
    if (fd < 0)
    {
        error = errno;
        return Outcome::failed;
    }

    if (created)
    {
        // The umask may have cleared bits; make the mode exactly 0600.
        if (::fchmod (fd, 0600) != 0 || ::ftruncate (fd, (off_t)size) != 0)
        {
            // Saved before the clean-up calls, which may overwrite errno.
            error = errno;
            ::close (fd);
            ::shm_unlink (path.c_str());
            return Outcome::failed;
        }
    }
    else
    {
        struct stat info
        {
        };
        if (::fstat (fd, &info) != 0)
        {
            error = errno;
            ::close (fd);
            return Outcome::failed;
        }
        if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 || ! S_ISREG (info.st_mode))
        {
            error = EPERM;
            ::close (fd);
            return Outcome::failed;
        }
        if ((std::size_t)info.st_size != size)
        {
            error = EINVAL;
            ::close (fd);
            return Outcome::failed;
        }
    }

    void* mapped = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapError = errno;
    ::close (fd);
    if (mapped == MAP_FAILED)
    {
        error = mapError;
        // Only a name made by this call is removed; an existing section may be in use by others.
        if (created)
            ::shm_unlink (path.c_str());
        return Outcome::failed;
    }

    view = mapped;
    length = size;
    return created ? Outcome::created : Outcome::opened;
}

void SharedMemorySection::close() noexcept
{
    if (view != nullptr)
        ::munmap (view, length);
    view = nullptr;
    length = 0;
}

bool SharedMemorySection::unlink (const std::string& name) noexcept
{
    return ::shm_unlink (("/" + name).c_str()) == 0;
}

std::string SharedMemorySection::namespacePath (const std::string& name) { return "/dev/shm/" + name; }

bool SharedMemorySection::isMappedAnywhere (const std::string& name)
{
    // A process that maps the object shows "/dev/shm/NAME" at the end of a line of its maps;
    // this process counts too (a reader inside it), so the caller unmaps its own view first.
    const auto needle = namespacePath (name);
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return true; // cannot tell: keep the section
    bool mapped = false;
    while (! mapped)
    {
        const auto* entry = ::readdir (proc);
        if (entry == nullptr)
            break;
        char* end = nullptr;
        const auto pid = std::strtol (entry->d_name, &end, 10);
        // Keeps only names that are a whole positive number: "123" passes, "self" and "sys" do
        // not.
        if (end == entry->d_name || *end != 0 || pid <= 0)
            continue;
        std::ifstream maps (std::string ("/proc/") + entry->d_name + "/maps");
        for (std::string line; ! mapped && std::getline (maps, line);)
            mapped = line.size() >= needle.size() && line.compare (line.size() - needle.size(), needle.size(), needle) == 0;
    }
    ::closedir (proc);
    return mapped;
}

// The futex calls leave out the private flag, so waiters in other processes, with the word mapped
// at another address, are found too.
void wakeSharedWordWaiters (void* word) noexcept
{
    ::syscall (SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool waitOnSharedWord (void* word, std::uint32_t expected, int timeoutMs) noexcept
{
    struct timespec timeout
    {
    };
    timeout.tv_sec = timeoutMs / 1000;
    // 1500 ms becomes 1 s and 500000000 ns; the nanoseconds must stay below one second.
    timeout.tv_nsec = (long)(timeoutMs % 1000) * 1000000L;
    const auto result = ::syscall (SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
    // A wake, a signal and a word that already differed all return true, so the caller has to read
    // the word again and decide whether to wait once more.
    return ! (result != 0 && errno == ETIMEDOUT);
}
} // namespace rvl::platform
