#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rvl::platform
{
/** The absolute path of the process's executable (/proc/PID/exe); empty when the process
    is gone or may not be read. Paths are case-sensitive and never changed in case. */
juce::String readExecutablePath (int pid);

/** Parent, state and start time (field 22) from /proc/PID/stat, in one read; false when it
    cannot be read. [any thread] */
bool readProcessStat (const char* pidText, int& parent, char& state, std::uint64_t& start);

/** One running process with its executable. */
struct ProcessImage
{
    int pid = 0;
    int parentPid = 0;
    std::uint64_t startTime = 0; // field 22 of /proc/PID/stat
    juce::String executablePath;
};

/** Every live process (zombies left out) whose executable can be read, straight from /proc
    with no more than a few system calls each: the route monitor reads them several times a
    second. [any thread] */
std::vector<ProcessImage> listProcessImages();
/** The given processes and all their ancestors, each once, read one by one: a few dozen
    reads where the whole of /proc holds hundreds of processes. Pids that are gone, zombies
    or may not be read are left out. [any thread] */
std::vector<ProcessImage> listProcessImages (const std::vector<int>& pids);
} // namespace rvl::platform
