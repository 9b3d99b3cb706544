#pragma once

#include <pulse/mainloop-api.h>

namespace rvl::platform
{
/** Ends a pa_mainloop's poll from any thread without calling into the library: an eventfd
    that the loop watches and its own thread drains. pa_mainloop_wakeup is not enough across
    threads: it updates the loop's pipe bookkeeping from the calling thread while the loop's
    thread updates it too. [attach and detach: the loop's thread, or before it runs] */
class PulseLoopWake
{
public:
    PulseLoopWake() noexcept;
    ~PulseLoopWake();

    /** Watches the wake descriptor on the loop; false without one. */
    bool attach (pa_mainloop_api* api) noexcept;
    /** Stops watching; before the loop is freed. */
    void detach() noexcept;
    /** The next or current poll of the loop returns. [any thread] */
    void wake() noexcept;

    PulseLoopWake (const PulseLoopWake&) = delete;
    PulseLoopWake& operator= (const PulseLoopWake&) = delete;

private:
    int fd = -1;
    pa_mainloop_api* api = nullptr;
    pa_io_event* event = nullptr;
};
} // namespace rvl::platform
