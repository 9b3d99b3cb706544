/*  Implementation notes

    Between fork() and exec() the child may only make async-signal-safe calls, so argv,
    the /dev/null descriptor and the error pipe are all prepared before the fork. The pipe
    is close-on-exec: a successful exec closes it and the parent reads end-of-file; a failed
    exec writes its errno first, which is how launch() tells "could not run" from "ran and
    exited 127".

    The process group stands in for a job object: killing -pgid reaches every process the
    child started that did not leave the group itself. Because the parent is a subreaper, a
    grandchild whose parent died is re-parented to us, so waitpid(-pgid) can reap it and
    the group really empties. Zombies still count as members, which is why terminate()
    reaps before it asks whether the group is gone.
*/

#include "platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rvl::platform
{
namespace
{
void becomeSubreaperOnce()
{
    static const bool done = []
    {
        ::prctl (PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        return true;
    }();
    juce::ignoreUnused (done);
}

// Only async-signal-safe calls from here to exec.
[[noreturn]] void runChild (const char* path, char* const* argv, int devNull, int errorPipe,
                            pid_t parent, ChildProcess::Options options)
{
    if (options.ownProcessGroup)
        ::setpgid (0, 0);

    if (options.dieWithParent)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != parent)
            ::_exit (1);
    }

    struct rlimit noCore
    {
    };
    ::setrlimit (RLIMIT_CORE, &noCore);

    sigset_t all;
    ::sigfillset (&all);
    ::sigprocmask (SIG_UNBLOCK, &all, nullptr);
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction (s, &defaultAction, nullptr);

    ::dup2 (devNull, 0);
    ::dup2 (devNull, 1);
    ::dup2 (devNull, 2);

#ifdef SYS_close_range
    // CLOSE_RANGE_CLOEXEC: everything above stderr goes at exec, the error pipe too.
    if (::syscall (SYS_close_range, 3u, ~0u, 4u) != 0)
#endif
    {
        const long limit = juce::jmin (::sysconf (_SC_OPEN_MAX), 65536L);
        for (int fd = 3; fd < limit; ++fd)
            if (fd != errorPipe)
                ::close (fd);
    }

    ::execv (path, argv);

    const int failure = errno;
    [[maybe_unused]] auto written = ::write (errorPipe, &failure, sizeof (failure));
    ::_exit (127);
}
} // namespace

std::uint32_t mapExitValue (int exitValue) noexcept
{
    return exitValue == 127 ? 0xC0000135u : (std::uint32_t) (exitValue & 0xff);
}

std::uint32_t mapTerminatingSignal (int signalNumber) noexcept
{
    switch (signalNumber)
    {
        case SIGSEGV:
            return 0xC0000005u;
        case SIGBUS:
            return 0xC0000006u;
        case SIGILL:
            return 0xC000001Du;
        case SIGFPE:
            return 0xC0000094u;
        case SIGABRT:
            return 0xC0000409u;
        default:
            return 0xC0000602u;
    }
}

std::uint32_t mapWaitStatus (int waitStatus) noexcept
{
    if (WIFEXITED (waitStatus))
        return mapExitValue (WEXITSTATUS (waitStatus));
    if (WIFSIGNALED (waitStatus))
        return mapTerminatingSignal (WTERMSIG (waitStatus));
    return 0xC0000602u;
}

ChildProcess::~ChildProcess()
{
    release();
}

bool ChildProcess::launch (const juce::StringArray& arguments, Options options)
{
    release();
    error = 0;

    if (arguments.isEmpty() || arguments[0].isEmpty())
    {
        error = EINVAL;
        return false;
    }

    std::vector<std::string> storage;
    storage.reserve ((size_t)arguments.size());
    for (const auto& a : arguments)
        storage.emplace_back (a.toRawUTF8());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    if (options.ownProcessGroup)
        becomeSubreaperOnce();

    const int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
    {
        error = errno;
        return false;
    }

    int pipeFds[2];
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        error = errno;
        ::close (devNull);
        return false;
    }

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
    {
        error = errno;
        ::close (devNull);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
        return false;
    }

    if (child == 0)
        runChild (storage[0].c_str(), argv.data(), devNull, pipeFds[1], parent, options);

    ::close (devNull);
    ::close (pipeFds[1]);

    // Both sides set the group so that a kill right after launch already reaches it.
    if (options.ownProcessGroup)
        ::setpgid (child, child);

    int execError = 0;
    ssize_t got;
    do
        got = ::read (pipeFds[0], &execError, sizeof (execError));
    while (got < 0 && errno == EINTR);
    ::close (pipeFds[0]);

    pid = child;
    groupId = options.ownProcessGroup ? child : -1;
    reaped = false;
    killedByUs = false;
    code = 0;

    if (got == (ssize_t)sizeof (execError))
    {
        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
        groupId = -1;
        error = execError;
        return false;
    }

    return true;
}

void ChildProcess::noteStatus (int status)
{
    reaped = true;
    code = killedByUs ? 1u : mapWaitStatus (status);
}

bool ChildProcess::isRunning()
{
    if (pid <= 0 || reaped)
        return false;

    int status = 0;
    const auto r = ::waitpid (pid, &status, WNOHANG);
    if (r == pid)
    {
        noteStatus (status);
        return false;
    }
    if (r < 0 && errno == ECHILD)
    {
        reaped = true; // someone else reaped it; nothing more to learn
        return false;
    }
    return true;
}

void ChildProcess::reapGroupStragglers()
{
    if (groupId <= 0)
        return;
    int status = 0;
    while (::waitpid (-groupId, &status, WNOHANG) > 0)
    {
    }
}

bool ChildProcess::terminate (int timeoutMs)
{
    if (pid <= 0)
        return true;

    if (! reaped && isRunning())
    {
        killedByUs = true;
        if (groupId > 0)
            ::kill (-groupId, SIGKILL);
        else
            ::kill (pid, SIGKILL);
    }
    else if (groupId > 0)
    {
        ::kill (-groupId, SIGKILL); // the child is gone; whatever it left in its group goes too
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (! reaped)
        {
            int status = 0;
            const auto r = ::waitpid (pid, &status, WNOHANG);
            if (r == pid)
                noteStatus (status);
            else if (r < 0 && errno == ECHILD)
                reaped = true;
        }
        reapGroupStragglers();

        const bool groupEmpty = groupId <= 0 || (::kill (-groupId, 0) != 0 && errno == ESRCH);
        if (reaped && groupEmpty)
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        if (groupId > 0)
            ::kill (-groupId, SIGKILL); // a member forked after the first kill
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void ChildProcess::release()
{
    if (pid > 0)
        terminate();
    pid = -1;
    groupId = -1;
    reaped = false;
    killedByUs = false;
}
} // namespace rvl::platform
