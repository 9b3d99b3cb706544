#pragma once

#include "platform/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** One scanner child with everything it starts, supervised as one unit: its own process
    group, killed with its parent, no core file, no inherited descriptors, no privilege
    gained at exec. A descendant that left the group is ended with it. Destroying it
    terminates the group. [message thread] */
class ScannerProcess
{
public:
    ScannerProcess() = default;
    ~ScannerProcess() { terminate(); }

    ScannerProcess (const ScannerProcess&) = delete;
    ScannerProcess& operator= (const ScannerProcess&) = delete;

    /** Starts arguments[0] with the arguments passed byte for byte; true when it runs.
        onTheClock: the child's time is measured, so an address-checked build's child skips
        the leak checker's scan at its exit. */
    bool launch (const juce::StringArray& arguments, bool onTheClock = false)
    {
        platform::ChildProcess::Options options;
        options.noNewPrivileges = true;
        options.endEscapedDescendants = true;
        options.exitLeakCheck = ! onTheClock;
        return child.launch (arguments, options);
    }

    /** Kills the whole group and waits up to 1000 ms until it is empty; true when nothing
        of it is left (or there never was a child). */
    bool terminate() { return child.terminate (1000); }

    /** True while the child process has not exited; never waits. */
    bool isRunning() { return child.isRunning(); }

    bool hasProcess() const noexcept { return child.hasProcess(); }

    /** The child's exit code in the program's classification (1 when we ended it); 0 before
        it ended or without a process. */
    std::uint32_t exitCode() const noexcept { return child.exitCode(); }

    /** errno of the last failed launch. */
    int lastError() const noexcept { return child.lastError(); }

    int processId() const noexcept { return child.processId(); }

    /** Readable once the child has exited; -1 without a child. */
    int exitDescriptor() const noexcept { return child.exitDescriptor(); }

private:
    platform::ChildProcess child;
};
} // namespace rvl
