#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

/*  Implementation notes: a signal may land on any thread, in the middle of anything, so
    the handler does the one thing that is safe there: a non-blocking write of one byte.
    The pipe is read from the message loop's descriptor poll, where the quit can run as a
    close request does. SA_RESTART keeps the calls the signal interrupts from failing with
    EINTR in code that does not expect it. */

namespace rvl::platform
{
namespace
{
constexpr int watchedSignals[] = { SIGTERM, SIGINT, SIGHUP };
std::atomic<int> signalPipe { -1 };
struct sigaction previous[3];

void onQuitSignal (int number)
{
    const int savedErrno = errno;
    if (const int fd = signalPipe.load(); fd >= 0)
    {
        const auto byte = (unsigned char)number;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    int fds[2];
    if (signalPipe.load() >= 0 || ::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd = fds[0];
    writeFd = fds[1];
    signalPipe.store (writeFd);
    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int)
                                              {
                                                  drain();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        ::sigaction (watchedSignals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (readFd < 0)
        return;
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        ::sigaction (watchedSignals[i], &previous[i], nullptr);
    signalPipe.store (-1);
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
    ::close (writeFd);
}

void QuitSignals::drain()
{
    unsigned char numbers[64];
    for (;;)
    {
        const auto got = ::read (readFd, numbers, sizeof (numbers));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            if (onSignal)
                onSignal (numbers[i]);
    }
}
} // namespace rvl::platform
