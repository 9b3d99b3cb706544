#include "platform/MessageLoopWatch.h"

#include <juce_events/juce_events.h>

#include <poll.h>

namespace rvl::platform
{
MessageLoopWatch::MessageLoopWatch (int descriptor, std::function<void()> onReadable)
    : fd (descriptor)
    , callback (std::make_shared<std::function<void()>> (std::move (onReadable)))
{
    if (fd < 0)
        return;
    // The loop keeps its own copy of a registered callback for the turn that is running,
    // so a weak reference lets a destroyed watch stay silent.
    std::weak_ptr<std::function<void()>> weak = callback;
    juce::LinuxEventLoop::registerFdCallback (
        fd, [weak] (int)
        {
            if (const auto cb = weak.lock())
                (*cb)();
        },
        POLLIN);
}

MessageLoopWatch::~MessageLoopWatch()
{
    callback.reset();
    if (fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);
}
} // namespace rvl::platform
