#include "platform/MemoryStatus.h"

#include <cstdio>
#include <limits>

namespace rvl::platform
{
bool parseMemAvailable (const std::string& text, std::uint64_t& bytes)
{
    static const std::string key = "MemAvailable:";
    for (size_t at = 0; at < text.size();)
    {
        const auto end = text.find ('\n', at);
        const auto line = text.substr (at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.compare (0, key.size(), key) != 0)
            continue;

        size_t i = key.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::uint64_t kib = 0;
        size_t digits = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
        {
            if (kib > (std::numeric_limits<std::uint64_t>::max() / 1024 - 9) / 10)
                return false;
            kib = kib * 10 + (std::uint64_t) (line[i] - '0');
        }
        if (digits == 0 || line.compare (i, std::string::npos, " kB") != 0)
            return false;
        bytes = kib * 1024;
        return true;
    }
    return false;
}

bool queryAvailablePhysicalMemory (std::uint64_t& bytes)
{
    std::FILE* file = std::fopen ("/proc/meminfo", "r");
    if (file == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
        text.append (buffer, n);
    std::fclose (file);
    return parseMemAvailable (text, bytes);
}
} // namespace rvl::platform
