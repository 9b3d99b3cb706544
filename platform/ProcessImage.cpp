/*
 * Collects running processes with their executable path, parent and start time from /proc. One
 * listing walks up from given ids through their parents, the other goes over the whole of /proc;
 * both build their entries with readImage, which joins the exe link and the stat line. A process
 * that cannot be read or has ended is left out and not reported as an error.
 */
#include "platform/ProcessImage.h"

#include "platform/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace rvl::platform
{
namespace
{
juce::String readLink (const char* link)
{
    // readlink adds no terminating zero, so the length is passed along; a target that is not an
    // absolute path counts as unreadable.
    char buffer[4096];
    const auto length = ::readlink (link, buffer, sizeof (buffer) - 1);
    if (length <= 0 || buffer[0] != '/')
        return {};
    return juce::String::fromUTF8 (buffer, (int)length);
}

} // namespace

bool readProcessStat (const char* pidText, int& parent, char& state, std::uint64_t& start)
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
    // For "42 (a) b) S 7 ..." the scan starts after the last ')', so S is field 3 and 7 is field
    // 4. parent and state may already be set when false is returned.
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

juce::String readExecutablePath (int pid)
{
    if (pid <= 0)
        return {};
    return readLink (("/proc/" + juce::String (pid) + "/exe").toRawUTF8());
}

namespace
{
std::optional<ProcessImage> readImage (const char* pidText)
{
    char link[64];
    std::snprintf (link, sizeof (link), "/proc/%s/exe", pidText);
    auto path = readLink (link);
    if (path.isEmpty())
        return std::nullopt; // kernel threads and processes we may not inspect
    ProcessImage image;
    char state = '?';
    if (! readProcessStat (pidText, image.parentPid, state, image.startTime) || state == 'Z' || state == 'X')
        return std::nullopt;
    image.pid = std::atoi (pidText);
    image.executablePath = std::move (path);
    return image;
}
} // namespace

std::vector<ProcessImage> listProcessImages (const std::vector<int>& pids)
{
    std::vector<ProcessImage> result;
    // Shared by all walks, so a common ancestor is listed once: with ids 30 and 20, where 20 is
    // the parent of 30, a first walk that lists both leaves the second nothing to do.
    std::unordered_set<int> seen;
    for (auto pid : pids)
        // An ancestor that cannot be read (init, another user's) ends the walk up.
        for (int depth = 0; depth < 4096 && pid > 0 && seen.insert (pid).second; ++depth)
        {
            char text[16];
            std::snprintf (text, sizeof (text), "%d", pid);
            auto image = readImage (text);
            if (! image.has_value())
                break;
            pid = image->parentPid;
            result.push_back (std::move (*image));
        }
    return result;
}

std::vector<ProcessImage> listProcessImages()
{
    countProcessScan();
    std::vector<ProcessImage> result;
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return result;
    while (const auto* entry = ::readdir (proc))
    {
        const char* name = entry->d_name;
        // Other entries of /proc, such as self or meminfo, are passed over: a process folder has a
        // name of digits only.
        if (name[0] < '1' || name[0] > '9' || std::strspn (name, "0123456789") != std::strlen (name))
            continue;
        // A process may end between readdir and this read; it is then skipped.
        if (auto image = readImage (name))
            result.push_back (std::move (*image));
    }
    ::closedir (proc);
    return result;
}
} // namespace rvl::platform
