/*
 * Starts this same test executable as a child that saves a preset without end, kills it in the
 * middle of a write, and repeats that 100 times. Parent and child share a data folder and a lock
 * folder, whose paths travel as command line arguments along with the preset id. The parent
 * watches the store's user folder for temporary files and checks that they do not pile up and that
 * the preset still loads.
 */
#include "storage/VocalPresetStore.h"
#include "storage/tests/PresetFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

// Must match the suite and test name below, since the child is started with it as its gtest
// filter; a mismatch would run no saver.
constexpr const char* saverTest = "PresetSaveLoop.DISABLED_savesUntilKilled";

juce::String argument (const std::string& prefix)
{
    // rfind with position 0 matches at the start of the argument or not at all, so the text after
    // the prefix is the value.
    for (const auto& a : testing::internal::GetArgvs())
        if (a.rfind (prefix, 0) == 0)
            return juce::String::fromUTF8 (a.substr (prefix.size()).c_str());
    return {};
}

/** Temporary siblings of the store's files that a write left behind. */
juce::StringArray temporarySiblings (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().contains (".tmp-"))
            found.add (entry.getFile().getFileName());
    return found;
}

// Run only as the child of the test below: saves one preset again and again until killed.
TEST (PresetSaveLoop, DISABLED_savesUntilKilled)
{
    const auto dataRoot = argument ("--rvl-data-root=");
    const auto lockFolder = argument ("--rvl-lock-folder=");
    const auto id = argument ("--rvl-preset-id=");
    if (dataRoot.isEmpty() || lockFolder.isEmpty() || id.isEmpty())
        GTEST_SKIP() << "only run by the kill test";

    VocalPresetStore store { juce::File (dataRoot), juce::File (lockFolder) };
    UnifiedVocalPreset current;
    ASSERT_TRUE (store.loadUserPreset (id, current).wasOk());
    juce::File (lockFolder).getChildFile ("saving").create();
    for (;;)
    {
        UnifiedVocalPreset saved;
        ASSERT_TRUE (store.savePreset (current, saved).wasOk());
        current = saved;
    }
}

TEST (PresetSaveKill, killsInsideTheWriteWindowLeaveAtMostOneTemporarySibling)
{
    test::TempFolder temp;
    const auto lockFolder = temp.child ("run");
    ASSERT_TRUE (lockFolder.createDirectory().wasOk());
    VocalPresetStore store { temp.child ("data"), lockFolder };
    UnifiedVocalPreset stored;
    // Twelve rows of 32768 bytes hold 393216 bytes of state, and their stored form brings the file
    // above the 500000 checked below.
    ASSERT_TRUE (store.createPreset (test::makeUserPreset ("Big", VocalProcessingPayload { test::makeChain (12, 32768) }), stored).wasOk());
    const auto presetFile = store.getUserFolder().getChildFile (stored.id + ".rvlvp");
    ASSERT_GT (presetFile.getSize(), 500000) << "a write window wide enough to be seen";

    juce::StringArray left;
    for (int kill = 0; kill < 100; ++kill)
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                      juce::String ("--gtest_filter=") + saverTest, "--gtest_also_run_disabled_tests",
                                                      "--rvl-data-root=" + temp.child ("data").getFullPathName(),
                                                      "--rvl-lock-folder=" + lockFolder.getFullPathName(), "--rvl-preset-id=" + stored.id },
                                  0));

        // Kill the moment a temporary sibling of this save shows: inside the write window.
        bool inWindow = false;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (! inWindow && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            // Names left by the previous kill do not count, so a new name proves that this child
            // has begun a write of its own.
            for (const auto& name : temporarySiblings (store.getUserFolder()))
                inWindow = inWindow || ! left.contains (name);
            ASSERT_LE (temporarySiblings (store.getUserFolder()).size(), 1) << "during save " << (kill + 1);
        }
        ASSERT_TRUE (inWindow) << "the saver never reached a write";
        ASSERT_TRUE (child.kill());
        // The folder is listed after the process has ended, so the child can't change it between
        // the listing and the next round.
        child.waitForProcessToFinish (10000);

        left = temporarySiblings (store.getUserFolder());
        ASSERT_LE (left.size(), 1) << "after kill " << (kill + 1) << ": " << left.joinIntoString (", ");
        if (kill % 10 == 9)
        {
            UnifiedVocalPreset whole;
            EXPECT_TRUE (store.loadUserPreset (stored.id, whole).wasOk()) << "the preset itself is always whole";
        }
    }

    // The next save of the same file clears what the last kill left.
    UnifiedVocalPreset current, saved;
    // The children have saved since stored was filled, so the preset is read afresh before it is
    // saved.
    ASSERT_TRUE (store.loadUserPreset (stored.id, current).wasOk());
    ASSERT_TRUE (store.savePreset (current, saved).wasOk());
    EXPECT_TRUE (temporarySiblings (store.getUserFolder()).isEmpty());
}
} // namespace
