/*
 * Checks the modes and errno values of two folder makers, one that creates missing levels as
 * private folders and one that creates a single read-only folder. modeOf() reads the permission
 * bits back from the file system, so the tests see what was really applied.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace
{
using namespace rvl::platform;

// Masks out the file type and keeps the permission, set-id and sticky bits; -1 on failure can
// equal no real mode.
int modeOf (const juce::File& f)
{
    struct stat st
    {
    };
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

TEST (FolderTree, missingLevelsAreMadePrivateAndWhatExistsIsKept)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-tree-" + juce::Uuid().toString());
    ASSERT_TRUE (root.createDirectory());
    ::chmod (root.getFullPathName().toRawUTF8(), 0755);

    const auto deep = root.getChildFile ("home/Documents/Shows");
    EXPECT_EQ (createFolderTree (deep), 0);
    EXPECT_TRUE (deep.isDirectory());
    // All three levels were missing, so each must be 0700, not just the last; the root was set to
    // 0755 beforehand so that a change to it would show.
    for (const auto& level : { root.getChildFile ("home"), root.getChildFile ("home/Documents"), deep })
        EXPECT_EQ (modeOf (level), 0700) << level.getFullPathName();
    EXPECT_EQ (modeOf (root), 0755) << "an existing folder keeps its mode";
    EXPECT_EQ (createFolderTree (deep), 0) << "again: nothing to do";

    // Documents kept elsewhere behind a link is the user's own choice.
    const auto elsewhere = root.getChildFile ("disk/docs");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("linked"), false));
    EXPECT_EQ (createFolderTree (root.getChildFile ("linked/Projects")), 0);
    EXPECT_TRUE (elsewhere.getChildFile ("Projects").isDirectory());

    ASSERT_TRUE (root.getChildFile ("plain").replaceWithText ("x"));
    // A plain file in the way gives ENOTDIR both as a parent and, in the next check, as the
    // requested folder itself.
    EXPECT_EQ (createFolderTree (root.getChildFile ("plain/Documents")), ENOTDIR);
    EXPECT_EQ (createFolderTree (root.getChildFile ("plain")), ENOTDIR);
    EXPECT_EQ (createFolderTree (juce::File()), EINVAL);
    root.deleteRecursively (false);
}

TEST (FolderTree, aWriteDeniedFolderIsNewAndReadOnlyWhateverTheUmask)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-denied-" + juce::Uuid().toString());
    ASSERT_TRUE (root.createDirectory());
    const auto denied = root.getChildFile ("denied");
    // Under this mask a plain mkdir with 0555 would give 0500, so finding 0555 proves that the
    // mode does not depend on it. The mask belongs to the whole process and is put back right
    // after the call.
    const auto previous = ::umask (0077);
    EXPECT_EQ (createWriteDeniedFolder (denied), 0);
    ::umask (previous);
    EXPECT_EQ (modeOf (denied), 0555);
    // The mode is read again after the refusal, to show that the existing folder was left as it
    // was.
    EXPECT_EQ (createWriteDeniedFolder (denied), EEXIST) << "an existing folder is not taken";
    EXPECT_EQ (modeOf (denied), 0555);
    EXPECT_EQ (createWriteDeniedFolder (root.getChildFile ("missing/denied")), ENOENT);
    ::chmod (denied.getFullPathName().toRawUTF8(), 0700);
    root.deleteRecursively (false);
}
} // namespace
