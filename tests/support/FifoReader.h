#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rvl::test
{
/** Makes a FIFO at path; true on success. */
inline bool makeFifo (const juce::File& path)
{
    return ::mkfifo (path.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** Runs call on this thread while a helper watches: when the call has not returned after
    waitMs, the helper opens and closes the FIFO's writing end, which ends a read blocked on
    it. True when the call returned without that help. */
inline bool returnsWithoutBlockingOn (const juce::File& fifo, const std::function<void()>& call, int waitMs = 3000)
{
    std::atomic<bool> done { false }, rescued { false };
    std::thread helper ([&]
                        {
                            const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
                            while (! done.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
                                juce::Thread::sleep (5);
                            while (! done.load())
                            {
                                rescued.store (true);
                                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                if (fd >= 0)
                                    ::close (fd);
                                juce::Thread::sleep (10);
                            }
                        });
    call();
    done.store (true);
    helper.join();
    return ! rescued.load();
}
} // namespace rvl::test
