#include "platform/ProcessImage.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace rvl::platform
{
namespace
{
juce::String readLink (const char* link)
{
    char buffer[4096];
    const auto length = ::readlink (link, buffer, sizeof (buffer) - 1);
    if (length <= 0 || buffer[0] != '/')
        return {};
    return juce::String::fromUTF8 (buffer, (int)length);
}

/** Parent, state and start time from /proc/PID/stat; false when it cannot be read. */
bool readStat (const char* pidText, int& parent, char& state, std::uint64_t& start)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%s/stat", pidText);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (length <= 0)
        return false;
    text[length] = 0;
    // The name may hold spaces or ')': the fields start after the last ')'.
    const char* p = std::strrchr (text, ')');
    if (p == nullptr)
        return false;
    ++p;
    // Field 3 is the state; field 22 the start time.
    int field = 2;
    char* end = nullptr;
    while (*p != 0 && field < 22)
    {
        while (*p == ' ')
            ++p;
        ++field;
        if (field == 3)
            state = *p;
        else if (field == 4)
            parent = (int)std::strtol (p, &end, 10);
        else if (field == 22)
        {
            start = std::strtoull (p, &end, 10);
            return true;
        }
        while (*p != 0 && *p != ' ')
            ++p;
    }
    return false;
}
} // namespace

juce::String readExecutablePath (int pid)
{
    if (pid <= 0)
        return {};
    return readLink (("/proc/" + juce::String (pid) + "/exe").toRawUTF8());
}

std::vector<ProcessImage> listProcessImages()
{
    std::vector<ProcessImage> result;
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return result;
    while (const auto* entry = ::readdir (proc))
    {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9' || std::strspn (name, "0123456789") != std::strlen (name))
            continue;
        char link[sizeof ("/proc/") + sizeof (entry->d_name) + sizeof ("/exe")];
        std::snprintf (link, sizeof (link), "/proc/%s/exe", name);
        auto path = readLink (link);
        if (path.isEmpty())
            continue; // kernel threads and processes we may not inspect
        ProcessImage image;
        char state = '?';
        if (! readStat (name, image.parentPid, state, image.startTime) || state == 'Z' || state == 'X')
            continue;
        image.pid = std::atoi (name);
        image.executablePath = std::move (path);
        result.push_back (std::move (image));
    }
    ::closedir (proc);
    return result;
}
} // namespace rvl::platform
