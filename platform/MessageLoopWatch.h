#pragma once

#include <functional>
#include <memory>

namespace rvl::platform
{
/** Calls a function on the message thread whenever a descriptor is readable, from the
    framework's own event loop (the poll that also waits for its messages), so the work
    runs in the loop turn in which the descriptor became ready instead of at the next
    timer tick. Without a running message loop nothing is called. The callback may destroy
    the watch; after destruction it is never called again. [message thread] */
class MessageLoopWatch
{
public:
    MessageLoopWatch (int descriptor, std::function<void()> onReadable);
    ~MessageLoopWatch();

    MessageLoopWatch (const MessageLoopWatch&) = delete;
    MessageLoopWatch& operator= (const MessageLoopWatch&) = delete;

private:
    int fd;
    std::shared_ptr<std::function<void()>> callback;
};
} // namespace rvl::platform
