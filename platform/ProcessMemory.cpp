#include "platform/ProcessMemory.h"

#include <cstdio>
#include <limits>

namespace rvl::platform
{
namespace
{
/** The value of a "Key:   123 kB" line, in KiB. */
bool readKibField (const std::string& text, const std::string& key, std::uint64_t& kib)
{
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
        std::uint64_t value = 0;
        size_t digits = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
        {
            if (value > (std::numeric_limits<std::uint64_t>::max() / 2048 - 9) / 10)
                return false;
            value = value * 10 + (std::uint64_t) (line[i] - '0');
        }
        if (digits == 0 || line.compare (i, std::string::npos, " kB") != 0)
            return false;
        kib = value;
        return true;
    }
    return false;
}
} // namespace

bool parsePrivateMemory (const std::string& text, std::uint64_t& bytes)
{
    std::uint64_t clean = 0, dirty = 0;
    if (! readKibField (text, "Private_Clean:", clean) || ! readKibField (text, "Private_Dirty:", dirty))
        return false;
    bytes = (clean + dirty) * 1024;
    return true;
}

bool queryProcessPrivateMemory (std::uint64_t& bytes)
{
    std::FILE* file = std::fopen ("/proc/self/smaps_rollup", "r");
    if (file == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
        text.append (buffer, n);
    std::fclose (file);
    return parsePrivateMemory (text, bytes);
}
} // namespace rvl::platform
