#include "plugins/MessageThreadLock.h"

#include "platform/ThreadName.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rvl
{
BoundedMessageLock::BoundedMessageLock (int timeoutMs)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;
    if (manager->currentThreadHasLockedMessageManager())
    {
        locked = true;
        return;
    }

    // Lock::tryEnter waits until the message thread answers or abort() is called; a
    // watchdog calls abort() at the deadline. abort() after a granted lock is harmless.
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog ([&]
                          {
                              platform::nameCurrentThread ("rvl-lock-watch");
                              std::unique_lock<std::mutex> guard (m);
                              if (! finished.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&]
                                                       {
                                                           return done;
                                                       }))
                                  lock.abort();
                          });
    locked = lock.tryEnter();
    {
        const std::lock_guard<std::mutex> guard (m);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    ownsLock = locked;
}

BoundedMessageLock::~BoundedMessageLock()
{
    if (ownsLock)
        lock.exit();
}
} // namespace rvl
