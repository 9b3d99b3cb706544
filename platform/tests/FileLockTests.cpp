#include "platform/FileLock.h"

#include <gtest/gtest.h>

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
