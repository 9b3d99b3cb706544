#pragma once

namespace rvl::platform
{
/** Watches a process the caller did not start and never ends it: true when the process
    with this id cannot be opened for watching (it is gone) or has ended within timeoutMs.
    A process that has ended but is not yet reaped counts as ended; a signal of 0 alone is
    never taken as the answer, since a zombie still takes it. [any thread] */
bool hasProcessEnded (int processId, int timeoutMs);

/** A process the caller did not start, watched through a descriptor opened on its id when
    it is made: a later process given the same id is never taken for it. It only watches;
    it never ends the process. A process that has ended but is not yet reaped counts as
    ended. [any thread, one at a time] */
class WatchedProcess
{
public:
    WatchedProcess() = default;
    /** Opens the watch; not open for an id of 0 or below or a process already gone. */
    explicit WatchedProcess (int processId);
    ~WatchedProcess();
    WatchedProcess (WatchedProcess&& other) noexcept;
    WatchedProcess& operator= (WatchedProcess&& other) noexcept;
    WatchedProcess (const WatchedProcess&) = delete;
    WatchedProcess& operator= (const WatchedProcess&) = delete;

    bool isOpen() const noexcept { return descriptor >= 0; }
    int getProcessId() const noexcept { return processId; }
    /** Open and a zero-time wait for its end times out. */
    bool isRunning() const { return isOpen() && ! waitForEnd (0); }
    /** Open and ended within timeoutMs. */
    bool waitForEnd (int timeoutMs) const;

private:
    int processId = 0;
    int descriptor = -1;
};
} // namespace rvl::platform
