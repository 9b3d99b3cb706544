/*
 * Checks that the preset store's lock works between two real processes, not just between objects
 * in one. The test binary starts a second copy of itself, filtered down to the one disabled test
 * that takes the lock, and the two sides talk through files in a signal folder. The child writes
 * "held" once it has tried the lock, and the parent writes "release" when the child may finish.
 * The tests then try the store's writers while the child holds the lock, and save again after it
 * exits or is killed.
 */
#include "storage/VocalPresetStore.h"
#include "storage/tests/PresetFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

// Must match the suite and test name of the holder below exactly. With a mismatch the filter
// selects nothing, "held" never appears and start() fails after its timeout.
constexpr const char* holderTest = "VocalPresetStoreLockHolder.DISABLED_holdsTheLockUntilReleased";

// Returns the text after the prefix in the first matching argument, so
// "--rvl-lock-folder=/tmp/run" gives "/tmp/run". Without a match the result is empty, which the
// holder uses to tell that it was not started by these tests.
juce::String argument (const std::string& prefix)
{
    for (const auto& a : testing::internal::GetArgvs())
        if (a.rfind (prefix, 0) == 0)
            return juce::String::fromUTF8 (a.substr (prefix.size()).c_str());
    return {};
}

// Polls every 10 ms. The count adds up sleeps rather than clock time, so 20000 means up to 2000
// sleeps and slightly more real time. The last check after the loop catches a file that appears
// during the final sleep.
bool waitFor (const juce::File& file, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (file.existsAsFile())
            return true;
        juce::Thread::sleep (10);
    }
    return file.existsAsFile();
}

// Run only as the second process of the tests below: takes the store lock through our own
// lock code, says so, and holds it until told to let go (or is killed).
TEST (VocalPresetStoreLockHolder, DISABLED_holdsTheLockUntilReleased)
{
    const auto userFolder = argument ("--rvl-user-folder=");
    const auto lockFolder = argument ("--rvl-lock-folder=");
    const auto signalFolder = juce::File (argument ("--rvl-signal-folder="));
    if (userFolder.isEmpty() || lockFolder.isEmpty())
        GTEST_SKIP() << "only run by the two-process store tests";

    // Lives until the end of the test body, so the lock is still held during the wait for
    // "release".
    VocalPresetStoreLock lock { juce::File (userFolder), juce::File (lockFolder) };
    // A failed lock is reported as "0", so the parent fails at once instead of waiting out its
    // timeout.
    signalFolder.getChildFile ("held").replaceWithText (lock.isAcquired() ? "1" : "0");
    // The limit makes an abandoned holder end by itself: deleting a juce::ChildProcess does not
    // terminate the process, and a parent that stops at a failed assertion writes no "release".
    ASSERT_TRUE (waitFor (signalFolder.getChildFile ("release"), 60000));
}

struct SecondProcess
{
    juce::ChildProcess child;
    juce::File signals;

    // Returns true when the child has confirmed that it holds the lock, so callers can test for
    // busy straight away without a race.
    bool start (const VocalPresetStore& store, const juce::File& lockFolder, const juce::File& signalFolder)
    {
        signals = signalFolder;
        signals.createDirectory();
        const juce::StringArray args {
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            juce::String ("--gtest_filter=") + holderTest,
            "--gtest_also_run_disabled_tests",
            "--rvl-user-folder=" + store.getUserFolder().getFullPathName(),
            "--rvl-lock-folder=" + lockFolder.getFullPathName(),
            "--rvl-signal-folder=" + signals.getFullPathName(),
        };
        return child.start (args, 0) && waitFor (signals.getChildFile ("held"), 20000)
               && signals.getChildFile ("held").loadFileAsString() == "1";
    }
};

struct TwoProcessStore : ::testing::Test
{
    // The order of these members matters: the lock folder and the store are initialised from the
    // ones declared before them.
    test::TempFolder temp;
    juce::File lockFolder = temp.child ("run");
    VocalPresetStore store { temp.child ("data"), lockFolder };
    UnifiedVocalPreset stored;

    TwoProcessStore()
    {
        lockFolder.createDirectory();
        EXPECT_TRUE (store.createPreset (test::makeUserPreset ("Shared"), stored).wasOk());
    }

    /** Every writer is refused while reading still works, and nothing on disk changes. */
    void expectWritersBusy()
    {
        const auto file = store.getUserFolder().getChildFile (stored.id + ".rvlvp");
        const auto before = file.loadFileAsString();
        const juce::String busy = "Preset store is busy";
        UnifiedVocalPreset out;
        // The draft already carries its id, so the check below can look for the file that a
        // wrongly accepted create would have left.
        const auto draft = test::makeUserPreset ("New");
        EXPECT_EQ (store.createPreset (draft, out).getErrorMessage(), busy);
        // Uses the current revision, so a refusal here comes from the lock and not from a revision
        // conflict.
        EXPECT_EQ (store.savePreset (stored, out).getErrorMessage(), busy);
        EXPECT_EQ (store.deletePreset (stored.id, stored.revision).getErrorMessage(), busy);
        EXPECT_EQ (renameVocalPreset (store, stored.id, stored.revision, "Renamed", out).getErrorMessage(), busy);
        EXPECT_EQ (duplicateVocalPreset (store, stored, "Copy", out).getErrorMessage(), busy);
        std::vector<VocalPresetListEntry> entries;
        juce::StringArray problems;
        EXPECT_EQ (store.scanUserPresets (entries, problems, true).getErrorMessage(), busy);

        UnifiedVocalPreset loaded;
        EXPECT_TRUE (store.loadUserPreset (stored.id, loaded).wasOk());
        EXPECT_EQ (loaded.name, "Shared");
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_FALSE (store.getUserFolder().getChildFile (draft.id + ".rvlvp").exists());
        EXPECT_FALSE (store.getUserFolder().getChildFile ("index.xml").exists());
    }
};

TEST_F (TwoProcessStore, aSecondProcessHoldingTheLockMakesEveryWriterBusy)
{
    SecondProcess holder;
    ASSERT_TRUE (holder.start (store, lockFolder, temp.child ("signals")));
    expectWritersBusy();

    holder.signals.getChildFile ("release").replaceWithText ("go");
    ASSERT_TRUE (holder.child.waitForProcessToFinish (20000));
    EXPECT_EQ (holder.child.getExitCode(), 0u) << holder.child.readAllProcessOutput();

    UnifiedVocalPreset out;
    // Saving with the revision from the fixture also shows that none of the refused writers moved
    // it.
    EXPECT_TRUE (store.savePreset (stored, out).wasOk()) << "the lock went with the holder";
}

TEST_F (TwoProcessStore, aHolderThatDiesReleasesTheLock)
{
    SecondProcess holder;
    ASSERT_TRUE (holder.start (store, lockFolder, temp.child ("signals")));
    UnifiedVocalPreset out;
    // Proves that the lock was held before the kill; otherwise the successful save at the end
    // would show nothing.
    EXPECT_EQ (store.savePreset (stored, out).getErrorMessage(), "Preset store is busy");

    ASSERT_TRUE (holder.child.kill());
    // Waits for the process to be gone, since a save made while it is still dying could find the
    // lock held.
    holder.child.waitForProcessToFinish (20000);
    EXPECT_TRUE (store.savePreset (stored, out).wasOk());
}
} // namespace
