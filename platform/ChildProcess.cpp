/*  Implementation notes

    The child is created with clone(CLONE_VM | CLONE_VFORK) on a stack of its own, as
    posix_spawn does: a fork would first copy the page tables of the whole parent, which in
    a program holding plug-ins and projects costs tens of milliseconds per child, and the
    child would then take a copy-on-write fault for every page it touched before exec.
    Sharing the parent's memory until exec, the child may only make raw system calls: no
    allocation, no lock, no C++ beyond plain loads and stores. argv, /dev/null and the
    error pipe are prepared before the clone, every signal is blocked around it (so no
    handler of the parent runs on the child's stack), and the child resets every handler
    before it unblocks them. Sanitizer builds fork instead, as their runtimes cannot follow
    a second thread of control through shared memory.

    The error pipe is close-on-exec: a successful exec closes it and the parent reads
    end-of-file; a failed exec writes its errno first, which is how launch() tells "could
    not run" from "ran and exited 127".

    The process group stands in for a job object: killing -pgid reaches every process the
    child started that did not leave the group itself. Because the parent is a subreaper, a
    grandchild whose parent died is re-parented to us, so waitpid(-pgid) can reap it and
    the group really empties. Zombies still count as members, which is why terminate()
    reaps before it asks whether the group is gone. A descendant that called setsid() has
    left the group; it is found as a direct child of ours that none of our launches made,
    started after a containing child, and is ended at that child's termination. The search
    reads the kernel's per-thread lists of our children, not the whole process table.
*/

#include "platform/ChildProcess.h"

#include "platform/ProcessImage.h"
#include "platform/ProcessTable.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RVL_CHILD_BY_FORK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RVL_CHILD_BY_FORK 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define RVL_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RVL_ADDRESS_CHECKED 1
#endif
#endif

extern char** environ;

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

// Every child our launches made (so the escape sweep never touches them) and the start
// times of the held children whose escaped descendants are ended. Launch holds the lock
// across the clone, so a sweep on another thread never sees a child of ours unregistered.
struct Registry
{
    std::mutex lock;
    std::set<int> launched;
    std::multimap<int, std::uint64_t> containing; // pid -> start time
};

Registry& registry()
{
    static Registry r;
    return r;
}

struct ChildSetup
{
    const char* path;
    char* const* argv;
    char* const* envp; // null: this process's own
    int devNull;
    int errorPipe;
    pid_t parent;
    ChildProcess::Options options;
};

// Only raw system calls from here to exec: with CLONE_VM this runs in the parent's memory.
[[noreturn]] void runChild (const ChildSetup& setup)
{
    const auto& options = setup.options;
    if (options.ownProcessGroup)
        ::setpgid (0, 0);

    if (options.dieWithParent)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != setup.parent)
            ::_exit (1);
    }

    if (options.noNewPrivileges && ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        const int failure = errno;
        [[maybe_unused]] auto written = ::write (setup.errorPipe, &failure, sizeof (failure));
        ::_exit (127);
    }

    struct rlimit noCore
    {
    };
    ::setrlimit (RLIMIT_CORE, &noCore);

    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction (s, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    ::dup2 (setup.devNull, 0);
    ::dup2 (setup.devNull, 1);
    ::dup2 (setup.devNull, 2);

#ifdef SYS_close_range
    // CLOSE_RANGE_CLOEXEC: everything above stderr goes at exec, the error pipe too.
    if (::syscall (SYS_close_range, 3u, ~0u, 4u) != 0)
#endif
    {
        const long limit = juce::jmin (::sysconf (_SC_OPEN_MAX), 65536L);
        for (int fd = 3; fd < limit; ++fd)
            if (fd != setup.errorPipe)
                ::close (fd);
    }

    if (setup.envp != nullptr)
        ::execve (setup.path, setup.argv, setup.envp);
    else
        ::execv (setup.path, setup.argv);

    const int failure = errno;
    [[maybe_unused]] auto written = ::write (setup.errorPipe, &failure, sizeof (failure));
    ::_exit (127);
}

#ifndef RVL_CHILD_BY_FORK
int childEntry (void* setup)
{
    runChild (*static_cast<const ChildSetup*> (setup));
}
#endif

// Starts the child; its pid, or -1 with errno set.
pid_t startChild (const ChildSetup& setup)
{
    sigset_t all, previous;
    ::sigfillset (&all);
    ::pthread_sigmask (SIG_SETMASK, &all, &previous);

#ifdef RVL_CHILD_BY_FORK
    const pid_t child = ::fork();
    if (child == 0)
        runChild (setup);
#else
    // One launch at a time (the registry lock is held), so one stack serves them all.
    constexpr size_t stackBytes = 64 * 1024;
    alignas (64) static char stack[stackBytes];
    const pid_t child = ::clone (childEntry, stack + stackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildSetup*> (&setup));
#endif
    const int failure = errno;

    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    errno = failure;
    return child;
}

struct DirectChild
{
    int pid;
    char state;
    std::uint64_t startTime;
};

// The child's stat file, when its parent is this process: state and start time. It runs
// for every child the sweep after each scanner child sees.
bool readDirectChild (const char* pidText, int self, DirectChild& out)
{
    int parent = -1;
    char state = 0;
    std::uint64_t start = 0;
    if (! readProcessStat (pidText, parent, state, start) || parent != self)
        return false;
    out = { std::atoi (pidText), state, start };
    return true;
}

// The whole text of a small /proc file; false when it cannot be opened.
bool readWhole (const char* path, std::string& text)
{
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char chunk[4096];
    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append (chunk, (size_t)got);
    }
    ::close (fd);
    return true;
}

// The pids every thread of this process lists as its children, or nothing when the
// kernel keeps no such lists. An orphan re-parented to us, and every child of a thread
// that ended, goes to the main thread while it lives, so its list is read last.
std::optional<std::vector<std::string>> childrenOfOwnThreads (int self)
{
    std::vector<int> threads;
    if (DIR* tasks = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (tasks))
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
                if (const int tid = std::atoi (entry->d_name); tid != self)
                    threads.push_back (tid);
        ::closedir (tasks);
    }
    threads.push_back (self);

    std::vector<std::string> pids;
    std::string text;
    for (const int tid : threads)
    {
        char path[64];
        std::snprintf (path, sizeof (path), "/proc/self/task/%d/children", tid);
        if (! readWhole (path, text))
        {
            if (tid == self)
                return std::nullopt; // no per-thread lists here; a thread that ended is fine
            continue;
        }
        for (size_t i = 0; i < text.size();)
        {
            const auto end = text.find (' ', i);
            const auto word = text.substr (i, end == std::string::npos ? std::string::npos : end - i);
            if (! word.empty() && word.find_first_not_of ("0123456789") == std::string::npos)
                pids.push_back (word);
            if (end == std::string::npos)
                break;
            i = end + 1;
        }
    }
    return pids;
}

// The processes whose parent is this one. It runs after every scanner child, so it reads
// the threads' children lists and only those children's stat files; a walk of all of
// /proc (one open and read per process on the machine: milliseconds on a desktop) is
// left for a kernel that keeps no such lists.
std::vector<DirectChild> directChildren()
{
    std::vector<DirectChild> result;
    const int self = ::getpid();
    DirectChild child {};
    if (const auto listed = childrenOfOwnThreads (self))
    {
        for (const auto& pid : *listed)
            if (readDirectChild (pid.c_str(), self, child))
                result.push_back (child);
        return result;
    }

    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return result;
    while (const auto* entry = ::readdir (proc))
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && readDirectChild (entry->d_name, self, child))
            result.push_back (child);
    ::closedir (proc);
    return result;
}

bool reapWithin (int pid, double deadline)
{
    for (;;)
    {
        int status = 0;
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace

bool endEscapedDescendants (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        std::vector<DirectChild> escaped;
        {
            auto& r = registry();
            const std::lock_guard<std::mutex> lock (r.lock);
            if (r.containing.empty())
                return true;
            std::uint64_t since = UINT64_MAX;
            for (const auto& held : r.containing)
                since = juce::jmin (since, held.second);
            for (const auto& p : directChildren())
                if (p.startTime >= since && r.launched.count (p.pid) == 0)
                    escaped.push_back (p);
        }
        if (escaped.empty())
            return true;

        // Killing one re-parents its own children to us, so the next pass finds them.
        bool allReaped = true;
        for (const auto& p : escaped)
        {
            if (p.state != 'Z')
                ::kill (p.pid, SIGKILL);
            allReaped = reapWithin (p.pid, deadline) && allReaped;
        }
        if (! allReaped || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
    }
}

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

juce::String describeChildEnd (std::uint32_t code)
{
    struct Signal
    {
        std::uint32_t code;
        int number;
        const char* name;
    };
    static constexpr Signal signals[] = { { 0xC0000005u, SIGSEGV, "SIGSEGV" }, { 0xC0000006u, SIGBUS, "SIGBUS" }, { 0xC000001Du, SIGILL, "SIGILL" }, { 0xC0000094u, SIGFPE, "SIGFPE" }, { 0xC0000409u, SIGABRT, "SIGABRT" } };
    for (const auto& s : signals)
        if (s.code == code)
            return "ended by signal " + juce::String (s.number) + " (" + s.name + ")";
    if (code == 0xC0000602u)
        return "ended by a signal";
    return "ended with exit code " + juce::String (code == 0xC0000135u ? 127 : (int)(code & 0xffu));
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

    // Built before the start: the child may run in our memory and allocates nothing.
    std::vector<std::string> environment;
    std::vector<char*> envp;
#ifdef RVL_ADDRESS_CHECKED
    if (! options.exitLeakCheck)
    {
        const std::string name = "ASAN_OPTIONS=";
        bool given = false;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            auto& text = environment.emplace_back (*entry);
            if (text.rfind (name, 0) == 0)
            {
                text += text.size() == name.size() ? "detect_leaks=0" : ":detect_leaks=0"; // the last setting of a flag wins
                given = true;
            }
        }
        if (! given)
            environment.emplace_back ("ASAN_OPTIONS=detect_leaks=0");
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);
    }
#endif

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

    const ChildSetup setup { storage[0].c_str(), argv.data(), envp.empty() ? nullptr : envp.data(), devNull, pipeFds[1], ::getpid(), options };
    pid_t child;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> lock (r.lock);
        child = startChild (setup);
        if (child > 0)
            r.launched.insert (child);
    }
    if (child < 0)
    {
        error = errno;
        ::close (devNull);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
        return false;
    }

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
        {
            auto& r = registry();
            const std::lock_guard<std::mutex> lock (r.lock);
            r.launched.erase (child);
        }
        pid = -1;
        groupId = -1;
        error = execError;
        return false;
    }

    // Unreaped, the pid cannot be reused, so the descriptor names this child.
    exitFd = (int)::syscall (SYS_pidfd_open, child, 0);
    startTime = 0;
    if (const auto info = readProcess (child))
        startTime = info->startTime;
    containsEscapees = options.endEscapedDescendants;
    escapeesEnded = false;
    if (containsEscapees)
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> lock (r.lock);
        r.containing.emplace (child, startTime);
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
    for (;;)
    {
        const auto r = ::waitpid (-groupId, &status, WNOHANG);
        if (r <= 0)
            break;
        if (r == pid && ! reaped)
            noteStatus (status); // the child itself can die between our two waits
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
        {
            if (containsEscapees && ! escapeesEnded)
                escapeesEnded = endEscapedDescendants ((int)juce::jmax (1.0, deadline - juce::Time::getMillisecondCounterHiRes()));
            return ! containsEscapees || escapeesEnded;
        }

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
    {
        terminate();
        auto& r = registry();
        const std::lock_guard<std::mutex> lock (r.lock);
        r.launched.erase (pid);
        for (auto it = r.containing.find (pid); it != r.containing.end() && it->first == pid;)
            it = r.containing.erase (it);
    }
    if (exitFd >= 0)
        ::close (exitFd);
    exitFd = -1;
    containsEscapees = false;
    escapeesEnded = false;
    startTime = 0;
    pid = -1;
    groupId = -1;
    reaped = false;
    killedByUs = false;
}
} // namespace rvl::platform
