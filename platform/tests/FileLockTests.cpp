/*
 * Tests FileLock for exclusion, for refusing unsuitable lock paths and for what happens to the
 * lock file on release. The concurrent tests run lockLoop() in threads and in forked processes;
 * each locker has its own FileLock, and a shared Overlap records how many were inside together.
 * Afterwards the folder must be empty, which shows that removing the file on release does not
 * break exclusion or leave files behind.
 */
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using rvl::platform::FileLock;

struct LockFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-lock-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    LockFolder() { folder.createDirectory(); }
    ~LockFolder() { folder.deleteRecursively (false); }

    // Visible entries are counted here and dot names by hidden(), so a leftover under a hidden
    // name is noticed too and nothing is counted twice.
    int entries() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) + hidden(); }
    int hidden() const
    {
        int n = 0;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            n += f.getFileName().startsWithChar ('.') ? 1 : 0;
        return n;
    }
};

/** Counts how many lockers are inside at once, across threads or forked processes. */
struct Overlap
{
    std::atomic<int> inside { 0 }, most { 0 }, entered { 0 };

    void enter()
    {
        // fetch_add returns the value from before, hence the + 1: the second locker inside gets 1
        // back and sees 2.
        const auto now = inside.fetch_add (1) + 1;
        // Raises the maximum without a mutex. A failed exchange reloads seen, and the loop ends
        // once the stored value is at least now, so a larger number from another locker is never
        // overwritten.
        for (auto seen = most.load(); now > seen && ! most.compare_exchange_weak (seen, now);)
        {
        }
        entered.fetch_add (1);
    }
    void leave() { inside.fetch_sub (1); }
};

/** Takes and drops the lock until it had it `wanted` times (or a bound of tries), counting
    who is inside while it is held. */
void lockLoop (const juce::File& file, int wanted, Overlap& overlap)
{
    FileLock lock;
    // The bound on tries turns a lock that can never be had into a low entered count instead of a
    // test that hangs.
    for (int got = 0, tries = 0; got < wanted && tries < 2000000; ++tries)
    {
        if (lock.tryAcquire (file) != FileLock::Outcome::acquired)
        {
            std::this_thread::yield();
            continue;
        }
        ++got;
        overlap.enter();
        // Giving up the processor while inside invites the other lockers to try, which makes a
        // broken lock more likely to show.
        std::this_thread::yield();
        // Must come before release(): otherwise the next holder could enter while this one still
        // counts as inside, and most would reach 2 with a correct lock.
        overlap.leave();
        lock.release();
    }
}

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
    // The link's target exists and is an ordinary file, so the link itself is the reason for the
    // refusal.
    EXPECT_EQ (lock.tryAcquire (link), FileLock::Outcome::cannotOpen);
    EXPECT_FALSE (lock.isHeld());

    temp.folder.getChildFile ("folder.lock").createDirectory();
    EXPECT_NE (lock.tryAcquire (temp.folder.getChildFile ("folder.lock")), FileLock::Outcome::acquired);
}

TEST (FileLock, aHolderRemovesItsFileOnReleaseUnlessToldToKeepIt)
{
    struct Case
    {
        const char* name;
        FileLock::OnRelease onRelease;
        bool stays;
    };
    for (const auto& c : { Case { "removed", FileLock::OnRelease::removeFile, false }, Case { "kept", FileLock::OnRelease::keepFile, true } })
    {
        SCOPED_TRACE (c.name);
        LockFolder temp;
        const auto file = temp.folder.getChildFile ("marker.lock");
        {
            FileLock lock (c.onRelease);
            ASSERT_EQ (lock.tryAcquire (file), FileLock::Outcome::acquired);
            EXPECT_TRUE (file.existsAsFile()) << "held, the file marks the lock";
            lock.release();
            EXPECT_EQ (file.existsAsFile(), c.stays);
            // Taken a second time and left held, so that the end of the scope tests the
            // destructor; it also shows that the object can be reused after release().
            ASSERT_EQ (lock.tryAcquire (file), FileLock::Outcome::acquired);
        } // the destructor releases too
        EXPECT_EQ (file.existsAsFile(), c.stays);
    }

    // A file left by a holder that died is taken over and removed by the next holder.
    LockFolder temp;
    const auto stale = temp.folder.getChildFile ("stale.lock");
    ASSERT_TRUE (stale.create().wasOk());
    FileLock lock;
    ASSERT_EQ (lock.tryAcquire (stale), FileLock::Outcome::acquired);
    lock.release();
    EXPECT_EQ (temp.entries(), 0);

    // A file that is no longer the one it locked is left alone.
    ASSERT_EQ (lock.tryAcquire (stale), FileLock::Outcome::acquired);
    // Another file now has the name while the lock is still held, so removal on release must not
    // go by name alone.
    ASSERT_TRUE (stale.deleteFile());
    ASSERT_TRUE (stale.replaceWithText ("someone else's"));
    lock.release();
    EXPECT_EQ (stale.loadFileAsString(), "someone else's");
}

TEST (FileLock, manyCyclesOfManyNamesLeaveNoFileBehind)
{
    LockFolder temp;
    FileLock lock;
    for (int i = 0; i < 2000; ++i)
    {
        // Forty names over 2000 rounds means each is locked 50 times, so names are both new and
        // reused after their file was removed.
        ASSERT_EQ (lock.tryAcquire (temp.folder.getChildFile ("name-" + juce::String (i % 40) + ".lock")), FileLock::Outcome::acquired);
        lock.release();
    }
    EXPECT_EQ (temp.entries(), 0);
}

TEST (FileLock, concurrentThreadsNeverHoldOneNameAtOnceAndLeaveNoFile)
{
    LockFolder temp;
    const auto file = temp.folder.getChildFile ("shared.lock");
    Overlap overlap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&]
                              {
                                  lockLoop (file, 300, overlap);
                              });
    for (auto& t : threads)
        t.join();
    // Exactly 1 is expected: 0 would mean that nobody got in, 2 or more that the lock was shared.
    EXPECT_EQ (overlap.most.load(), 1);
    EXPECT_EQ (overlap.entered.load(), 8 * 300) << "every locker had it in turn";
    EXPECT_EQ (temp.entries(), 0);
}

TEST (FileLock, concurrentProcessesNeverHoldOneNameAtOnceAndLeaveNoFile)
{
    LockFolder temp;
    const auto file = temp.folder.getChildFile ("shared.lock");
    // MAP_SHARED memory stays common to parent and children after fork(); an ordinary object would
    // be copied, and each child would count only itself.
    void* shared = ::mmap (nullptr, sizeof (Overlap), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (shared, MAP_FAILED);
    // Constructed before the first fork so that the children find the counters initialised.
    auto* overlap = new (shared) Overlap();
    std::vector<pid_t> children;
    for (int p = 0; p < 6; ++p)
    {
        const auto child = ::fork();
        ASSERT_GE (child, 0);
        // The child leaves through _exit, so it neither continues the fork loop nor runs
        // destructors; that of LockFolder would delete the folder while its siblings still use it.
        if (child == 0)
        {
            lockLoop (file, 300, *overlap);
            ::_exit (0);
        }
        children.push_back (child);
    }
    for (const auto child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        // A child that crashed or was killed by a signal fails here, apart from what the counters
        // show.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }
    EXPECT_EQ (overlap->most.load(), 1);
    EXPECT_EQ (overlap->entered.load(), 6 * 300);
    EXPECT_EQ (temp.entries(), 0);
    // Placement new has no matching delete, so the destructor is called by hand before the memory
    // is unmapped.
    overlap->~Overlap();
    ::munmap (shared, sizeof (Overlap));
}
} // namespace
