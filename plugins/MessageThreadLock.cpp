#include "plugins/MessageThreadLock.h"

#include "platform/MessageThreadWait.h"
#include "platform/ThreadName.h"

#include <chrono>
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
    // watchdog calls abort() at the deadline, or as soon as the message thread says it is
    // blocked waiting. abort() after a granted lock is harmless.
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog ([&]
                          {
                              platform::nameCurrentThread ("rvl-lock-watch");
                              const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
                              std::unique_lock<std::mutex> guard (m);
                              while (! finished.wait_for (guard, std::chrono::milliseconds (5), [&]
                                                          {
                                                              return done;
                                                          }))
                                  if (platform::isMessageThreadWaiting() || std::chrono::steady_clock::now() >= giveUpAt)
                                  {
                                      lock.abort();
                                      return;
                                  }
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
