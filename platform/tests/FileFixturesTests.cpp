/*
 * Checks the helpers that make sparse files and hard links, including the errno value each returns
 * when it cannot. The fixture gives each test its own folder, made in SetUp() and removed in
 * TearDown().
 */
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace
{
using namespace rvl::platform;

struct FileFixtures : ::testing::Test
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-fixtures-" + juce::Uuid().toString());
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively (false); }
};

TEST_F (FileFixtures, aSparseFileHasItsLogicalSizeWithoutItsBlocksAndIsNeverMadeOverAnother)
{
    const auto file = root.getChildFile ("big.rvlp");
    // One byte more than 20 MiB: 20 * 1048576 + 1.
    constexpr std::int64_t size = 20971521;
    ASSERT_EQ (createSparseFile (file, size), 0);
    struct stat st
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ ((std::int64_t)st.st_size, size);
    // st_blocks counts units of 512 bytes, so the limit of 1 MiB is 2048 blocks, far below the
    // roughly 40960 that writing the whole size would take.
    EXPECT_LT ((std::int64_t)st.st_blocks * 512, 1024 * 1024) << "the bytes were written";

    ASSERT_TRUE (root.getChildFile ("kept.txt").replaceWithText ("kept"));
    // The text is read back afterwards because a refusal that had already truncated the file would
    // still return EEXIST.
    EXPECT_EQ (createSparseFile (root.getChildFile ("kept.txt"), size), EEXIST);
    EXPECT_EQ (root.getChildFile ("kept.txt").loadFileAsString(), "kept");
    EXPECT_EQ (createSparseFile (root.getChildFile ("missing/big.rvlp"), size), ENOENT);
    EXPECT_EQ (createSparseFile (root.getChildFile ("negative.rvlp"), -1), EINVAL);
    EXPECT_FALSE (root.getChildFile ("negative.rvlp").exists()) << "a failed size leaves no file";
}

TEST_F (FileFixtures, aHardLinkIsTheSameInodeUnderAnotherName)
{
    const auto source = root.getChildFile ("source.rvlp"), alias = root.getChildFile ("alias.rvlp");
    ASSERT_TRUE (source.replaceWithText ("<project/>"));
    ASSERT_EQ (createHardLink (source, alias), 0);
    const auto a = fileIdentity (source), b = fileIdentity (alias);
    ASSERT_TRUE (a.isValid() && b.isValid());
    // An inode number is unique only within one device, so both must match to prove it is the same
    // file.
    EXPECT_EQ (a.device, b.device);
    EXPECT_EQ (a.inode, b.inode);
    EXPECT_EQ (alias.loadFileAsString(), "<project/>");
    EXPECT_EQ (createHardLink (source, alias), EEXIST);
    EXPECT_EQ (createHardLink (root.getChildFile ("gone.rvlp"), root.getChildFile ("other.rvlp")), ENOENT);
}
} // namespace
