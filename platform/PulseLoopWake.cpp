/*
 * wake() adds one to an eventfd counter, which makes the descriptor readable and so ends the poll
 * of the loop that attach() registered it with; drain() then empties the counter on the loop's
 * thread.
 */
#include "platform/PulseLoopWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace rvl::platform
{
namespace
{
void drain (pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*)
{
    std::uint64_t count = 0;
    // One read takes the whole count, so three wakes cost one pass. Left unread, the descriptor
    // would end every later poll at once.
    [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
}
} // namespace

PulseLoopWake::PulseLoopWake() noexcept
    : fd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

PulseLoopWake::~PulseLoopWake()
{
    detach();
    if (fd >= 0)
        ::close (fd);
}

bool PulseLoopWake::attach (pa_mainloop_api* loopApi) noexcept
{
    // Attaching again replaces the earlier event, so the descriptor is never watched twice.
    detach();
    if (fd < 0 || loopApi == nullptr)
        return false;
    event = loopApi->io_new (loopApi, fd, PA_IO_EVENT_INPUT, drain, nullptr);
    api = event != nullptr ? loopApi : nullptr;
    return event != nullptr;
}

void PulseLoopWake::detach() noexcept
{
    if (api != nullptr && event != nullptr)
        api->io_free (event);
    api = nullptr;
    event = nullptr;
}

void PulseLoopWake::wake() noexcept
{
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}
} // namespace rvl::platform
