/*
 * Combines the kernel's memory figure and the control group files, all read as text, into one
 * number. queryAvailablePhysicalMemory takes MemAvailable first, then lowers it to what
 * controlGroupMemoryHeadroom finds. That function pairs each memory hierarchy of mountinfo with
 * the process's path in it, walks from that group's folder up to the mount point and keeps the
 * smallest headroom. A level that cannot be read or has no limit is passed over, so it does not
 * lower the result. Output parameters are written only on success.
 */
#include "platform/MemoryStatus.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

/*  Implementation notes
    A container's memory limit is a control group's, and the kernel's MemAvailable there is
    still the host's figure: a switch that builds a second graph must see what the group
    still allows. A v1 limit at the page-rounded maximum (and anything above 2^62) means no
    limit, as "max" does in v2. */

namespace rvl::platform
{
namespace
{
constexpr std::uint64_t noLimitAbove = 1ull << 62;

// Reads in chunks to the end because files under /proc report a size of zero, so a buffer sized in
// advance would be empty. No value means that the file could not be opened.
std::optional<std::string> readText (const std::string& path)
{
    std::FILE* file = std::fopen (path.c_str(), "r");
    if (file == nullptr)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
        text.append (buffer, n);
    std::fclose (file);
    return text;
}

std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

// Empty fields are kept, since their position carries meaning: "0::/a" split at ':' gives "0", ""
// and "/a".
std::vector<std::string> splitFields (const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;)
    {
        const auto end = line.find (separator, at);
        fields.push_back (line.substr (at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return fields;
        at = end + 1;
    }
}

/** A decimal number alone on its line (trailing white space allowed). */
std::optional<std::uint64_t> parseCount (const std::string& text)
{
    std::uint64_t value = 0;
    size_t i = 0, digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    {
        // Tested before the digit is added: a value up to this bound, times ten plus nine, still
        // fits 64 bits.
        if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (std::uint64_t) (text[i] - '0');
    }
    // Other text after the digits refuses the whole value, so the v2 word "max" yields none and
    // groupHeadroom takes the level as unlimited.
    for (; i < text.size(); ++i)
        if (text[i] != '\n' && text[i] != ' ' && text[i] != '\r')
            return std::nullopt;
    if (digits == 0)
        return std::nullopt;
    return value;
}

/** The value of one "key value" line of a memory.stat text. */
std::uint64_t statValue (const std::string& statText, const std::string& key)
{
    // The space is part of the comparison so that a longer key with the same beginning does not
    // match. A missing or malformed entry counts as 0: nothing is then deducted from the usage and
    // the headroom errs on the low side.
    for (const auto& line : splitLines (statText))
        if (line.compare (0, key.size() + 1, key + " ") == 0)
            return parseCount (line.substr (key.size() + 1)).value_or (0);
    return 0;
}

// One mounted memory hierarchy. mountRoot is the group that appears at mountPoint, so a group path
// must lose that prefix before it names a folder below mountPoint.
struct Hierarchy
{
    bool v2 = false;
    std::string mountPoint, mountRoot;
};

/** The memory hierarchies of a mountinfo text: the cgroup2 mount and the v1 mount that
    carries the memory controller. */
std::vector<Hierarchy> findHierarchies (const std::string& mountInfoText)
{
    std::vector<Hierarchy> found;
    for (const auto& line : splitLines (mountInfoText))
    {
        const auto fields = splitFields (line, ' ');
        // The number of optional fields before the "-" varies, so the type is found relative to
        // it, while root and mount point stand at places 3 and 4. In "30 23 0:26 / /sys/fs/cgroup
        // rw shared:4 - cgroup2 cgroup2 rw" the dash is field 7 and the type field 8.
        size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash < 5 || dash + 3 > fields.size())
            continue;
        const auto& type = fields[dash + 1];
        const auto& options = fields[dash + 3];
        bool memory = false;
        for (const auto& option : splitFields (options, ','))
            memory = memory || option == "memory";
        if (type == "cgroup2" || (type == "cgroup" && memory))
            found.push_back ({ type == "cgroup2", fields[4], fields[3] });
    }
    return found;
}

/** The group path of the process in one hierarchy, from /proc/self/cgroup. */
std::optional<std::string> groupPath (const std::string& cgroupText, bool v2)
{
    for (const auto& line : splitLines (cgroupText))
    {
        const auto fields = splitFields (line, ':');
        if (fields.size() < 3)
            continue;
        // Cut from the line instead of taken from the third field, so a path containing a colon
        // stays whole. In "5:cpu,memory:/a" the first two fields have 1 and 10 characters, so the
        // path starts at 13.
        const auto path = line.substr (fields[0].size() + fields[1].size() + 2);
        if (v2 && fields[0] == "0" && fields[1].empty())
            return path;
        if (! v2)
            for (const auto& controller : splitFields (fields[1], ','))
                if (controller == "memory")
                    return path;
    }
    return std::nullopt;
}

/** The headroom of one group folder, when it has a limit. */
std::optional<std::uint64_t> groupHeadroom (const std::string& folder, bool v2)
{
    const auto limitText = readText (folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    const auto usageText = readText (folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (! limitText || ! usageText)
        return std::nullopt;
    const auto limit = parseCount (*limitText);
    const auto usage = parseCount (*usageText);
    if (! limit || ! usage || *limit >= noLimitAbove)
        return std::nullopt;
    const auto reclaimable = statValue (readText (folder + "/memory.stat").value_or (""), v2 ? "inactive_file" : "total_inactive_file");
    // A limit of 1000, a usage of 700 and 200 reclaimable give 500 used and 500 left. The files
    // are read at different moments and the values are unsigned, so both subtractions stop at 0
    // instead of wrapping to a huge number.
    const auto used = *usage > reclaimable ? *usage - reclaimable : 0;
    return *limit > used ? *limit - used : 0;
}
} // namespace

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
            // The bound leaves room for the factor 1024 below as well as for the next digit.
            if (kib > (std::numeric_limits<std::uint64_t>::max() / 1024 - 9) / 10)
                return false;
            kib = kib * 10 + (std::uint64_t) (line[i] - '0');
        }
        // The unit must follow and end the line, or the figure is refused: "MemAvailable:   2048
        // kB" gives 2097152 bytes.
        if (digits == 0 || line.compare (i, std::string::npos, " kB") != 0)
            return false;
        bytes = kib * 1024;
        return true;
    }
    return false;
}

bool controlGroupMemoryHeadroom (const std::string& cgroupText, const std::string& mountInfoText, std::uint64_t& bytes)
{
    std::optional<std::uint64_t> lowest;
    for (const auto& hierarchy : findHierarchies (mountInfoText))
    {
        // A hierarchy counts only when the group lies at or below its mounted root. With root "/a"
        // the paths "/a" and "/a/b" pass but "/ab" does not, since a slash must follow the prefix.
        const auto path = groupPath (cgroupText, hierarchy.v2);
        const auto& root = hierarchy.mountRoot;
        if (! path || path->compare (0, root.size(), root) != 0
            || (root != "/" && path->size() > root.size() && (*path)[root.size()] != '/'))
            continue;
        auto relative = path->substr (root == "/" ? 0 : root.size());
        // From the group itself up to the mount point: every ancestor's limit binds too.
        for (;;)
        {
            while (relative.size() > 1 && relative.back() == '/')
                relative.pop_back();
            const auto folder = hierarchy.mountPoint + (relative == "/" ? std::string() : relative);
            if (const auto headroom = groupHeadroom (folder, hierarchy.v2))
                lowest = lowest ? std::min (*lowest, *headroom) : *headroom;
            const auto slash = relative.find_last_of ('/');
            if (relative.empty() || relative == "/" || slash == std::string::npos)
                break;
            // Keeping the slash when it comes first turns "/a" into "/", so the mount point itself
            // gets its turn before the loop ends: "/a/b", "/a", "/".
            relative = relative.substr (0, slash == 0 ? 1 : slash);
        }
    }
    if (! lowest)
        return false;
    bytes = *lowest;
    return true;
}

bool queryAvailablePhysicalMemory (std::uint64_t& bytes)
{
    const auto meminfo = readText ("/proc/meminfo");
    std::uint64_t available = 0;
    if (! meminfo || ! parseMemAvailable (*meminfo, available))
        return false;
    std::uint64_t headroom = 0;
    if (controlGroupMemoryHeadroom (readText ("/proc/self/cgroup").value_or (""), readText ("/proc/self/mountinfo").value_or (""), headroom))
        available = std::min (available, headroom);
    bytes = available;
    return true;
}
} // namespace rvl::platform
