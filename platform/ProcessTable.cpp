/*
 * Turns /proc/PID/stat into ProcessInfo records. readProcess() parses one process, listProcesses()
 * applies it to each numeric directory of /proc, and isProcessAlive() uses it to check a pid
 * against a remembered start time. A process may vanish between two steps, so a failed read counts
 * as no process.
 */
#include "platform/ProcessTable.h"

namespace rvl::platform
{
std::optional<ProcessInfo> readProcess (int pid)
{
    if (pid <= 0)
        return std::nullopt;

    // An unreadable file gives an empty text, which the search for '(' below rejects.
    const auto text = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // The name sits in parentheses and may itself hold spaces or ')': the last ')' ends it.
    const auto open = text.indexOfChar ('(');
    // In "7 (a) b) S 1" the name is "a) b"; stopping at the first ')' would shift every later
    // field.
    const auto close = text.lastIndexOfChar (')');
    if (open < 0 || close < open)
        return std::nullopt;

    ProcessInfo info;
    info.pid = text.substring (0, open).trim().getIntValue();
    info.name = text.substring (open + 1, close);

    juce::StringArray fields;
    fields.addTokens (text.substring (close + 1), " ", {});
    fields.removeEmptyStrings();
    // fields[0] is field 3 (state); field N is fields[N - 3].
    if (fields.size() < 20 || info.pid != pid)
        return std::nullopt;

    info.state = (char)fields[0][0];
    info.parentPid = fields[1].getIntValue();
    info.processGroup = fields[2].getIntValue();
    // Field 22 sits at 22 - 3 = 19, hence the demand for 20 fields above.
    info.startTime = (std::uint64_t)fields[19].getLargeIntValue();
    return info;
}

namespace
{
// One counter per thread, so counting needs no lock.
thread_local std::uint64_t scansOfThisThread = 0;
}

std::uint64_t processScansOnThisThread() noexcept { return scansOfThisThread; }

void countProcessScan() noexcept { ++scansOfThisThread; }

std::vector<ProcessInfo> listProcesses()
{
    countProcessScan();
    std::vector<ProcessInfo> result;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (name.containsOnly ("0123456789"))
            if (auto info = readProcess (name.getIntValue()))
                result.push_back (*info);
    }
    return result;
}

bool isProcessAlive (int pid, std::uint64_t startTime)
{
    const auto info = readProcess (pid);
    return info.has_value() && info->startTime == startTime && info->state != 'Z' && info->state != 'X';
}
} // namespace rvl::platform
