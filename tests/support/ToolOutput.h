#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rvl::test
{
/** Runs a tool (arguments[0], an absolute path) with its standard error on /dev/null and
    returns what it wrote to standard output; true when it exited with 0 within timeoutMs.
    juce::ChildProcess is not used where other threads open files: once its output has been
    read, its destructor closes the pipe's descriptor twice (fclose, then close), and the
    second close can take a descriptor another thread has just opened under that number. */
inline bool runToolForOutput (const juce::StringArray& arguments, int timeoutMs, juce::String& output)
{
    output.clear();
    if (arguments.isEmpty())
        return false;
    std::vector<std::string> words;
    for (const auto& a : arguments)
        words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;
    const auto pid = ::fork();
    if (pid < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return false;
    }
    if (pid == 0)
    {
        ::dup2 (fds[1], STDOUT_FILENO);
        if (const int null = ::open ("/dev/null", O_WRONLY); null >= 0)
            ::dup2 (null, STDERR_FILENO);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (fds[1]);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto left = [deadline]
    {
        return (int)juce::jmax (0.0, deadline - juce::Time::getMillisecondCounterHiRes());
    };
    juce::MemoryOutputStream text;
    for (;;)
    {
        pollfd p { fds[0], POLLIN, 0 };
        const auto ready = ::poll (&p, 1, left());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.write (buffer, (size_t)n);
    }
    ::close (fds[0]);
    output = text.toUTF8();

    int status = 0;
    for (;;)
    {
        const auto done = ::waitpid (pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (left() == 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return false;
        }
        juce::Thread::sleep (2);
    }
}
} // namespace rvl::test
