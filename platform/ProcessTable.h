#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace rvl::platform
{
/** One process as /proc shows it. A process is identified by (pid, startTime), never by
    its pid alone, since pids are reused. */
struct ProcessInfo
{
    int pid = 0;
    int parentPid = 0;
    int processGroup = 0;
    std::uint64_t startTime = 0; // field 22 of /proc/PID/stat, clock ticks since boot
    char state = '?'; // 'R', 'S', 'Z' ...
    juce::String name; // the kernel's short name (comm)
};

/** Reads one process; none when it does not exist (or vanished while being read). [any thread] */
std::optional<ProcessInfo> readProcess (int pid);

/** Every process visible in /proc. [any thread] */
std::vector<ProcessInfo> listProcesses();

/** True when the process with this pid and start time still exists and is not a zombie. */
bool isProcessAlive (int pid, std::uint64_t startTime);

/** How many times this thread has walked the whole of /proc (listProcesses or
    listProcessImages). The window's thread never should: a walk costs milliseconds. */
std::uint64_t processScansOnThisThread() noexcept;
/** Counts one walk of /proc for the calling thread. */
void countProcessScan() noexcept;
} // namespace rvl::platform
