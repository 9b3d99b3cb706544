#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using rvl::platform::FileLock;

struct LockFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-lock-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    LockFolder() { folder.createDirectory(); }
    ~LockFolder() { folder.deleteRecursively (false); }
};

TEST (FileLock, oneHolderAtATimeEvenInOneProcess)
{
    LockFolder temp;
    const auto file = temp.folder.getChildFile ("store.lock");
    FileLock first, second;
    ASSERT_EQ (first.tryAcquire (file), FileLock::Outcome::acquired);
    EXPECT_TRUE (first.isHeld());
    EXPECT_EQ (second.tryAcquire (file), FileLock::Outcome::busy);
    EXPECT_FALSE (second.isHeld());
    first.release();
    EXPECT_EQ (second.tryAcquire (file), FileLock::Outcome::acquired);
}

TEST (FileLock, aReleaseRemovesTheLockFileButNeverOneThatReplacedIt)
{
    LockFolder temp;
    const auto file = temp.folder.getChildFile ("store.lock");
    {
        FileLock lock;
        ASSERT_EQ (lock.tryAcquire (file), FileLock::Outcome::acquired);
        EXPECT_TRUE (file.existsAsFile());
    }
    EXPECT_FALSE (file.exists()) << "a released lock left its file";

    FileLock lock;
    ASSERT_EQ (lock.tryAcquire (file), FileLock::Outcome::acquired);
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.replaceWithText ("someone else's"));
    lock.release();
    EXPECT_EQ (file.loadFileAsString(), "someone else's");
}

TEST (FileLock, takersRacingReleasesThatRemoveTheFileNeverHoldItTwice)
{
    LockFolder temp;
    const auto file = temp.folder.getChildFile ("race.lock");
    std::atomic<int> holders { 0 }, most { 0 }, taken { 0 };
    std::vector<std::thread> takers;
    for (int t = 0; t < 8; ++t)
        takers.emplace_back ([&]
                             {
                                 FileLock lock;
                                 for (int i = 0; i < 5000; ++i)
                                 {
                                     if (lock.tryAcquire (file) != FileLock::Outcome::acquired)
                                         continue;
                                     const int now = ++holders;
                                     for (int seen = most.load(); now > seen && ! most.compare_exchange_weak (seen, now);)
                                     {
                                     }
                                     ++taken;
                                     std::this_thread::sleep_for (std::chrono::microseconds (20)); // a holder works a while
                                     --holders;
                                     lock.release();
                                 }
                             });
    for (auto& t : takers)
        t.join();
    EXPECT_EQ (most.load(), 1);
    EXPECT_GT (taken.load(), 100);
    EXPECT_FALSE (file.exists());
}

TEST (FileLock, aLockFileThatCannotBeOpenedIsNeverSuccess)
{
    LockFolder temp;
    FileLock lock;
    EXPECT_EQ (lock.tryAcquire (temp.folder.getChildFile ("missing/store.lock")), FileLock::Outcome::cannotOpen);
    EXPECT_NE (lock.lastError(), 0);

    // A link planted at the lock's name could point the lock anywhere; it is not followed.
    const auto target = temp.folder.getChildFile ("elsewhere");
    target.replaceWithText ("x");
    const auto link = temp.folder.getChildFile ("planted.lock");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    EXPECT_EQ (lock.tryAcquire (link), FileLock::Outcome::cannotOpen);
    EXPECT_FALSE (lock.isHeld());

    temp.folder.getChildFile ("folder.lock").createDirectory();
    EXPECT_NE (lock.tryAcquire (temp.folder.getChildFile ("folder.lock")), FileLock::Outcome::acquired);
}
} // namespace
