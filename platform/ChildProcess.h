#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl::platform
{
/** A child process the parent supervises as one unit with everything it starts.

    The child gets its own process group, dies with its parent, writes no core file and
    inherits no descriptor but /dev/null on 0-2; its argv is passed byte for byte. The
    parent becomes a subreaper, so orphaned grandchildren are re-parented to it and can be
    reaped. terminate() kills the whole group and reaps it. [one thread at a time] */
class ChildProcess
{
public:
    struct Options
    {
        bool ownProcessGroup = true; // false: stay in the caller's group (a plain child)
        bool dieWithParent = true; // PR_SET_PDEATHSIG SIGKILL
        bool noNewPrivileges = false; // PR_SET_NO_NEW_PRIVS: no set-id or file-capability gain at exec
        /** A descendant that leaves the group (setsid) is still ended: while this child
            is held, every process re-parented to this program that no ChildProcess
            started and that began after this child is killed and reaped when this child
            is terminated. */
        bool endEscapedDescendants = false;
        /** false: in an address-checked build the child skips the leak checker's scan of
            its whole heap at exit, which takes seconds on a busy machine, for a child whose
            time is measured. No effect in other builds. */
        bool exitLeakCheck = true;
    };

    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Starts arguments[0] with the arguments as argv. False with lastError() set when the
        list is empty, the fork fails or the executable cannot be run. A child already held
        is terminated first. */
    bool launch (const juce::StringArray& arguments, Options options);
    bool launch (const juce::StringArray& arguments) { return launch (arguments, Options {}); }

    /** True while the child has not exited (reaped without waiting). */
    bool isRunning();

    /** True once the child has been reaped; exitCode() is then valid. */
    bool hasExited() const noexcept { return reaped; }

    /** The child's end as one code (see mapWaitStatus); 0 before it ended or with no child. */
    std::uint32_t exitCode() const noexcept { return code; }

    /** Kills every process of the child's group (SIGKILL), reaps them and waits until the
        group is empty, at most timeoutMs. True when nothing of the group is left (or there
        never was a child). A child we killed reports 1. */
    bool terminate (int timeoutMs = 1000);

    /** Terminates (when needed) and forgets the child. */
    void release();

    /** A descriptor that becomes readable (POLLIN) once the child has exited, for a wait in
        an event loop; -1 without a child. Owned by this object until release(). */
    int exitDescriptor() const noexcept { return exitFd; }

    bool hasProcess() const noexcept { return pid > 0; }
    int processId() const noexcept { return pid; }
    int lastError() const noexcept { return error; }

private:
    int pid = -1;
    int groupId = -1;
    int exitFd = -1;
    std::uint64_t startTime = 0;
    bool containsEscapees = false;
    bool escapeesEnded = false;
    bool reaped = false;
    bool killedByUs = false;
    std::uint32_t code = 0;
    int error = 0;

    void noteStatus (int status);
    void reapGroupStragglers();
};

/** Ends what escaped the held children that contain their descendants: every direct child
    of this process that no ChildProcess started and that began after the earliest such
    child still held is killed (unless already dead) and reaped, until none is left or
    timeoutMs passes. True when none is left. terminate() calls it; callers that see a
    child end on their own may call it too. [any thread] */
bool endEscapedDescendants (int timeoutMs = 1000);

/** The one mapping of a child's end onto the codes the program classifies and shows:
    a normal exit keeps its 8-bit code except 127 (a missing shared library), which becomes
    0xC0000135; a signal becomes SIGSEGV 0xC0000005, SIGBUS 0xC0000006, SIGILL 0xC000001D,
    SIGFPE 0xC0000094, SIGABRT 0xC0000409, anything else 0xC0000602. */
std::uint32_t mapWaitStatus (int waitStatus) noexcept;

/** The code of a child that exited normally with the given 8-bit value. */
std::uint32_t mapExitValue (int exitValue) noexcept;

/** The code of a child ended by the given signal. */
std::uint32_t mapTerminatingSignal (int signalNumber) noexcept;

/** What a person reads for a code of mapWaitStatus, in the Linux terms of how the child
    ended: "ended by signal 6 (SIGABRT)" for each signal the codes keep, "ended by a signal"
    for the others, "ended with exit code 4" for a normal exit (127 for a missing shared
    library). */
juce::String describeChildEnd (std::uint32_t code);
} // namespace rvl::platform
