#pragma once

#include <functional>

namespace rvl::platform
{
/** Turns SIGTERM, SIGINT and SIGHUP, what a desktop session, a service manager or a
    terminal sends to end a program, into a call on the message thread: the handler only
    writes the signal's number into a pipe that the message loop watches. While an object
    lives the signals no longer end the process by themselves; the previous handlers come
    back when it goes. One object at a time. [message thread] */
class QuitSignals
{
public:
    /** onSignal receives the signal's number, once per signal that arrived. */
    explicit QuitSignals (std::function<void (int signalNumber)> onSignal);
    ~QuitSignals();

    /** False when the pipe could not be made; the signals then keep their old effect. */
    bool isWatching() const noexcept { return readFd >= 0; }

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    void drain();

    std::function<void (int)> onSignal;
    int readFd = -1, writeFd = -1;
};
} // namespace rvl::platform
