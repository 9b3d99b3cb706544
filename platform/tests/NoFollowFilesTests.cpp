/*
 * Tests file operations that must not be led elsewhere by a symbolic link, on real files in a
 * scratch folder that is removed at the end. The first test opens files through a held handle and
 * checks that links are refused and that a swapped file is noticed. The second checks that
 * creating and renaming leave an existing target as it was, and that removing a tree deletes the
 * links in it but not what they point to.
 */
#include "platform/NoFollowFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl::platform;

struct Scratch
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-nofollow-" + juce::Uuid().toString());
    Scratch() { root.createDirectory(); }
    // The argument false keeps the clean-up from following the links that the tests create.
    ~Scratch() { root.deleteRecursively (false); }
    juce::File write (const juce::String& path, const juce::String& text) const
    {
        auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
};

TEST (NoFollowFiles, heldFilesRefuseALinkOnAnyComponentAndNoticeASwap)
{
    Scratch s;
    const auto file = s.write ("real/data.txt", "hello");
    const auto linkedFolder = s.root.getChildFile ("linked");
    ASSERT_TRUE (s.root.getChildFile ("real").createSymbolicLink (linkedFolder, false));
    const auto linkedFile = s.root.getChildFile ("real/alias.txt");
    // Both links lead to a file that exists and can be opened without them, so a refusal below can
    // only come from the link.
    ASSERT_TRUE (file.createSymbolicLink (linkedFile, false));

    HeldFile held;
    EXPECT_FALSE (held.open (linkedFolder.getChildFile ("data.txt"))) << "a linked folder on the way";
    EXPECT_FALSE (held.open (linkedFile)) << "a link as the last component";
    EXPECT_FALSE (held.open (s.root.getChildFile ("real"))) << "a folder is no regular file";

    ASSERT_TRUE (held.open (file));
    juce::MemoryBlock bytes;
    EXPECT_TRUE (held.readAll (100, bytes));
    EXPECT_EQ (bytes.toString(), "hello");
    // With a limit of 3 the five bytes of "hello" give 4: the one extra byte tells a caller that
    // the file is longer than the limit.
    EXPECT_TRUE (held.readAll (3, bytes));
    EXPECT_EQ (bytes.getSize(), 4u) << "never more than limit + 1 bytes";
    EXPECT_TRUE (held.isStillAt (file));

    file.deleteFile();
    // The new text is also five bytes long, so comparing sizes would not reveal the swap.
    s.write ("real/data.txt", "other");
    EXPECT_FALSE (held.isStillAt (file)) << "another file now sits at the path";
}

TEST (NoFollowFiles, newFilesAndRenamesNeverReplaceAndTreesAreRemovedWithoutFollowingLinks)
{
    Scratch s;
    const auto existing = s.write ("a.txt", "keep");
    // The result is an errno value, with 0 for success. The content is read again because a failed
    // call must not have truncated the file.
    EXPECT_EQ (writeNewFile (existing, "x", 1), EEXIST);
    EXPECT_EQ (existing.loadFileAsString(), "keep");

    const auto fresh = s.root.getChildFile ("b.txt");
    EXPECT_EQ (writeNewFile (fresh, "new", 3), 0);
    EXPECT_EQ (fresh.loadFileAsString(), "new");
    EXPECT_EQ (renameNoReplace (fresh, existing), EEXIST);
    EXPECT_EQ (existing.loadFileAsString(), "keep");

    const auto folder = s.root.getChildFile ("stage");
    EXPECT_EQ (createFolderExclusive (folder), 0);
    EXPECT_EQ (createFolderExclusive (folder), EEXIST);
    EXPECT_EQ (renameNoReplace (folder, s.root.getChildFile ("moved")), 0);
    EXPECT_TRUE (s.root.getChildFile ("moved").isDirectory());

    const auto outside = s.write ("outside/precious.txt", "data");
    const auto tree = s.root.getChildFile ("tree");
    s.write ("tree/inner/file.txt", "x");
    // The link sits inside the tree and points to a folder beside it; a removal that followed it
    // would delete precious.txt.
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (tree.getChildFile ("link"), false));
    EXPECT_TRUE (removeTreeNoFollow (tree));
    EXPECT_FALSE (tree.exists());
    EXPECT_EQ (outside.loadFileAsString(), "data");

    // Even the parent folder is missing. That counts as plain absence, so no error code is set.
    const auto status = statNoFollow (s.root.getChildFile ("missing/deeper"));
    EXPECT_FALSE (status.exists);
    EXPECT_EQ (status.errorCode, 0);
}
} // namespace
