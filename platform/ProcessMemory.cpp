/*
 * Adds up two fields of the kernel's memory summary for this process. queryProcessPrivateMemory()
 * reads the whole file into a string and parsePrivateMemory() does the rest, so the parser depends
 * on no file. On failure the caller's figure stays untouched.
 */
#include "platform/ProcessMemory.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace rvl::platform
{
bool parsePrivateMemory (const std::string& text, std::uint64_t& bytes)
{
    std::uint64_t kib = 0;
    int found = 0;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        std::string key, unit, rest;
        std::uint64_t value = 0;
        fields >> key;
        if (key != "Private_Clean:" && key != "Private_Dirty:")
            continue;
        // A figure the stream cannot hold, or one too large to give in bytes, is no figure.
        if (! (fields >> value >> unit) || unit != "kB" || (fields >> rest) || value > std::numeric_limits<std::uint64_t>::max() / 2048 - kib)
            return false;
        // The check above keeps kib at or below max / 2048, so neither its subtraction nor the
        // final product can wrap.
        kib += value;
        ++found;
    }
    if (found != 2)
        return false;
    // Clean 4 kB and dirty 8 kB make 12 * 1024 = 12288 bytes.
    bytes = kib * 1024;
    return true;
}

bool queryProcessPrivateMemory (std::uint64_t& bytes)
{
    std::ifstream file ("/proc/self/smaps_rollup");
    if (! file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    return parsePrivateMemory (text.str(), bytes);
}
} // namespace rvl::platform
