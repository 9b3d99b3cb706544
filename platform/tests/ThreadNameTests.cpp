#include "platform/ThreadName.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
juce::String nameOf (long tid) { return juce::File ("/proc/self/task/" + juce::String (tid) + "/comm").loadFileAsString().trim(); }

/** A thread that waits until told to end, and what it is called. */
struct Waiting
{
    std::mutex m;
    std::condition_variable cv;
    bool end = false;
    std::atomic<long> tid { 0 };
    std::thread thread;

    explicit Waiting (const char* ownName = nullptr)
        : thread ([this, ownName]
                  {
                      if (ownName != nullptr)
                          nameCurrentThread (ownName);
                      tid = (long)::syscall (SYS_gettid);
                      std::unique_lock<std::mutex> lock (m);
                      cv.wait (lock, [this]
                               {
                                   return end;
                               });
                  })
    {
        while (tid.load() == 0)
            std::this_thread::yield();
    }
    ~Waiting()
    {
        {
            const std::lock_guard<std::mutex> lock (m);
            end = true;
        }
        cv.notify_all();
        thread.join();
    }
};
} // namespace

TEST (ThreadNames, threadsALibraryMadeOnANamedThreadAreNamedAndNoOtherThreadIs)
{
    // A library's threads, made on our named thread, inherit its name; one of ours is named.
    std::unique_ptr<Waiting> made[2];
    std::unique_ptr<Waiting> ours;
    long maker = 0;
    std::thread ([&]
                 {
                     nameCurrentThread ("rvl-maker-test");
                     maker = (long)::syscall (SYS_gettid);
                     made[0] = std::make_unique<Waiting>();
                     made[1] = std::make_unique<Waiting>();
                     ours = std::make_unique<Waiting> ("rvl-own-test");
                     EXPECT_EQ (nameOf (made[0]->tid), "rvl-maker-test");

                     // Asked on the maker itself, which keeps its own name.
                     EXPECT_EQ (nameThreadsNamed ("rvl-maker-test", "rvl-lib-test"), 2);
                     EXPECT_EQ (nameOf (maker), "rvl-maker-test");
                 })
        .join();
    EXPECT_EQ (nameOf (made[0]->tid), "rvl-lib-test");
    EXPECT_EQ (nameOf (made[1]->tid), "rvl-lib-test");
    EXPECT_EQ (nameOf (ours->tid), "rvl-own-test");
    // Nothing left with that name: a second call names none.
    EXPECT_EQ (nameThreadsNamed ("rvl-maker-test", "rvl-lib-test"), 0);
    // A name too long for the kernel is cut to its first 15 bytes, on both sides.
    EXPECT_EQ (nameThreadsNamed ("rvl-lib-test", "rvl-a-very-long-thread-name"), 2);
    EXPECT_EQ (nameOf (made[0]->tid), "rvl-a-very-long");
    EXPECT_EQ (nameThreadsNamed ("rvl-a-very-long-thread-name", "rvl-lib-test"), 2);
    EXPECT_EQ (nameThreadsNamed (nullptr, "x"), 0);
}
} // namespace rvl::platform
