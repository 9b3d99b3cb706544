#include "platform/FileSizeLimit.h"
#include "storage/AtomicFile.h"
#include "storage/StateFile.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace rvl;

/** Every entry of the folder except the given files: leftovers of a failed write. */
juce::StringArray strayEntries (const juce::File& folder, const juce::StringArray& expected)
{
    juce::StringArray stray;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (! expected.contains (entry.getFile().getFileName()))
            stray.add (entry.getFile().getFileName());
    return stray;
}

TEST (AtomicFile, replacesAnExistingFileWholly)
{
    test::TempFolder temp;
    const auto target = temp.writeText ("settings.xml", "old contents that are longer than the new ones");
    ASSERT_TRUE (writeFileAtomically (target, juce::String::fromUTF8 ("new \xC3\xA9"), true).wasOk());
    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes, juce::MemoryBlock ("new \xC3\xA9", 6)); // no byte-order mark, no terminator
    EXPECT_TRUE (strayEntries (temp.get(), { "settings.xml" }).isEmpty());
}

TEST (AtomicFile, noReplaceRefusesAnExistingTargetAndKeepsIt)
{
    test::TempFolder temp;
    const auto target = temp.writeText ("preset.rvlvp", "original");
    const auto result = writeFileAtomically (target, "intruder", false);
    EXPECT_EQ (result.getErrorMessage(), "State replace failed (errno 17); original retained");
    EXPECT_EQ (target.loadFileAsString(), "original");
    EXPECT_TRUE (strayEntries (temp.get(), { "preset.rvlvp" }).isEmpty());

    const auto fresh = temp.child ("new.rvlvp");
    ASSERT_TRUE (writeFileAtomically (fresh, "created", false).wasOk());
    EXPECT_EQ (fresh.loadFileAsString(), "created");
}

TEST (AtomicFile, noReplaceAlsoRefusesALinkAtTheTarget)
{
    test::TempFolder temp;
    const auto elsewhere = temp.writeText ("elsewhere.txt", "kept");
    const auto link = temp.child ("report.txt");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
    EXPECT_EQ (writeFileAtomically (link, "text", false).getErrorMessage(), "State replace failed (errno 17); original retained");
    EXPECT_EQ (elsewhere.loadFileAsString(), "kept");
}

TEST (AtomicFile, refusesAMissingFolderOrAFolderTarget)
{
    test::TempFolder temp;
    EXPECT_EQ (writeFileAtomically (temp.child ("missing/file.xml"), "x", true).getErrorMessage(), "State destination is not a writable file directory");
    temp.child ("folder").createDirectory();
    EXPECT_EQ (writeFileAtomically (temp.child ("folder"), "x", true).getErrorMessage(), "State destination is not a writable file directory");
    temp.writeText ("plain", "x");
    EXPECT_EQ (writeFileAtomically (temp.child ("plain/file.xml"), "x", true).getErrorMessage(), "State destination is not a writable file directory");
}

TEST (AtomicFile, aFailedWriteKeepsTheOriginalAndLeavesNoTemporaryFile)
{
    test::TempFolder temp;
    const auto target = temp.writeText ("project.rvlp", "original");
    {
        // Root ignores permissions, so the write is made to fail by a file-size cap.
        platform::ScopedFileSizeLimit cap (1000);
        ASSERT_TRUE (cap.isActive());
        const auto result = writeFileAtomically (target, juce::String::repeatedString ("x", 5000), true);
        EXPECT_EQ (result.getErrorMessage(), "Temporary state write failed; original retained");
    }
    EXPECT_EQ (target.loadFileAsString(), "original");
    EXPECT_TRUE (strayEntries (temp.get(), { "project.rvlp" }).isEmpty());
}

TEST (AtomicFile, aReaderSeesEitherTheOldOrTheNewFileNeverAMix)
{
    test::TempFolder temp;
    const auto target = temp.child ("index.xml");
    const auto a = juce::String::repeatedString ("a", 200000);
    const auto b = juce::String::repeatedString ("b", 100000);
    ASSERT_TRUE (writeFileAtomically (target, a, true).wasOk());

    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };
    std::thread writer ([&]
                        {
        for (int i = 0; i < 60; ++i)
            if (writeFileAtomically (target, (i % 2) == 0 ? b : a, true).failed())
                ++failures;
        done = true; });

    int reads = 0, torn = 0;
    while (! done)
    {
        // juce::File::loadFileAsString takes the size by path and the bytes by descriptor,
        // so it can mix two files by itself; the state reader uses one descriptor for both.
        juce::String text;
        if (readStateFile (target, 1 << 20, text).failed())
            ++failures;
        ++reads;
        if (text != a && text != b)
        {
            ++torn;
            ADD_FAILURE() << "torn read of " << text.length() << " characters starting " << text.substring (0, 4);
        }
    }
    writer.join();
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE (strayEntries (temp.get(), { "index.xml" }).isEmpty());
}
} // namespace
