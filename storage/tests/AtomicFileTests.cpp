/*
 * Exercises writeFileAtomically on real files in a temporary folder: success replaces the target
 * whole, failure returns an exact message and leaves the old bytes. The usual path is to write an
 * original, call the function, compare the bytes and let strayEntries show that no temporary file
 * stayed behind. The harder cases bring in a file-size cap, a reader running beside a writer
 * thread, a held lock and a forked process that holds the target. The last argument of the call
 * says whether an existing target may be replaced.
 */
#include "platform/DenyWriteHold.h"
#include "platform/FileLock.h"
#include "platform/FileSizeLimit.h"
#include "storage/AtomicFile.h"
#include "storage/StateFile.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace rvl;

/** Every entry of the folder except the given files: leftovers of a failed write. */
juce::StringArray strayEntries (const juce::File& folder, const juce::StringArray& expected)
{
    // The search does not go into subfolders, but it does return names that begin with a dot, as
    // the temporary files do.
    juce::StringArray stray;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (! expected.contains (entry.getFile().getFileName()))
            stray.add (entry.getFile().getFileName());
    return stray;
}

TEST (AtomicFile, replacesAnExistingFileWholly)
{
    test::TempFolder temp;
    // The old text is longer than the new one, so writing over it without cutting the length would
    // leave a tail and fail the byte comparison.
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
    // Errno 17 is EEXIST on Linux: the name is taken, and false forbids replacing it.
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
    // The link itself counts as an existing target: the write must not go through it to the file
    // behind.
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
        // Without an active cap the 5000-byte write would succeed, so the test stops here if it
        // could not be set. The cap of 1000 bytes is lifted at the end of the block, before the
        // folder is checked.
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
    // The two texts share no character and differ in length, so a read that mixes them, or takes
    // the size of one and the bytes of the other, matches neither. Both fit the 1048576-byte read
    // limit used below.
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
                            // Set last, so the reader keeps going until the final write has
                            // returned.
                            done = true;
                        });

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

namespace
{
TEST (AtomicFile, aWriteSweepsOnlyStaleTemporarySiblingsOfItsOwnFile)
{
    test::TempFolder temp;
    const auto target = temp.writeText ("preset.rvlvp", "old");
    const auto outside = temp.writeText ("outside/keep.txt", "kept");
    // Only stale meets all the conditions for removal: this target's name, twelve lower-case hex
    // digits, a regular file, no lock. Each other name breaks one: longer has thirteen digits,
    // upper has capitals, otherFile belongs to index.xml, and held, linked and folder get their
    // difference below.
    const juce::String stale = ".preset.rvlvp.tmp-0123456789ab", held = ".preset.rvlvp.tmp-aaaaaaaaaaaa",
                       linked = ".preset.rvlvp.tmp-bbbbbbbbbbbb", folder = ".preset.rvlvp.tmp-cccccccccccc",
                       otherFile = ".index.xml.tmp-0123456789ab", longer = ".preset.rvlvp.tmp-0123456789abc",
                       upper = ".preset.rvlvp.tmp-0123456789AB";
    for (const auto& name : { stale, held, otherFile, longer, upper })
        temp.writeText (name, "left by a killed writer");
    ASSERT_TRUE (outside.createSymbolicLink (temp.child (linked), false));
    ASSERT_TRUE (temp.child (folder).createDirectory().wasOk());
    platform::FileLock liveWriter;
    // The lock marks the file as in use by a live writer; it must last beyond the write below, or
    // held would be swept too.
    ASSERT_EQ (liveWriter.tryAcquire (temp.child (held)), platform::FileLock::Outcome::acquired);

    ASSERT_TRUE (writeFileAtomically (target, "new", true).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new");
    auto left = strayEntries (temp.get(), { "preset.rvlvp", "outside" });
    // Directory order is not fixed, so both lists are sorted the same way before they are
    // compared.
    left.sort (false);
    juce::StringArray expected;
    for (const auto& name : { held, linked, folder, otherFile, longer, upper })
        expected.add (name);
    expected.sort (false);
    EXPECT_EQ (left, expected) << "only the unlocked sibling of this very file goes";
    EXPECT_EQ (outside.loadFileAsString(), "kept");
}

TEST (AtomicFile, anotherProcessHoldingTheTargetRefusesTheReplaceUntilItEnds)
{
    test::TempFolder temp;
    const auto target = temp.writeText ("preset.rvlvp", "original bytes");
    // Two one-way channels: held carries the child's answer to the parent, release carries the go
    // byte back. The order of events rests on blocking reads, not on sleeps.
    int held[2] = { -1, -1 }, release[2] = { -1, -1 };
    ASSERT_EQ (::pipe (held), 0);
    ASSERT_EQ (::pipe (release), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        platform::DenyWriteHold hold;
        const char ok = hold.hold (target) ? 'y' : 'n';
        char go = 0;
        // The child keeps its hold while blocked in this read. It then leaves through _exit, so
        // the destructors of this scope and the rest of the test run only in the parent.
        const bool told = ::write (held[1], &ok, 1) == 1 && ::read (release[0], &go, 1) == 1;
        ::_exit (told ? 0 : 1);
    }
    // Blocks until the child has tried to take its hold, so the write below cannot come too early.
    char ok = 0;
    ASSERT_EQ (::read (held[0], &ok, 1), 1);
    ASSERT_EQ (ok, 'y') << "the child could not hold the file";

    const auto refused = writeFileAtomically (target, "replacement", true);
    EXPECT_EQ (refused.getErrorMessage(), "State replace failed (errno " + juce::String (EBUSY) + "); original retained");
    EXPECT_EQ (target.loadFileAsString(), "original bytes");
    EXPECT_TRUE (strayEntries (temp.get(), { "preset.rvlvp" }).isEmpty()) << "a temporary file was left";

    const char go = 'g';
    EXPECT_EQ (::write (release[1], &go, 1), 1);
    int status = 0;
    // The hold ends with the child, so the retry below has to come after the child is reaped.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    for (const int fd : { held[0], held[1], release[0], release[1] })
        ::close (fd);

    EXPECT_TRUE (writeFileAtomically (target, "replacement", true).wasOk()) << "the holder is gone";
    EXPECT_EQ (target.loadFileAsString(), "replacement");
    EXPECT_TRUE (strayEntries (temp.get(), { "preset.rvlvp" }).isEmpty());
}
} // namespace
