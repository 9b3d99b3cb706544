// The one rule for symbolic links: followed only where no one but this user or root could
// redirect them, refused anywhere else, with the first link of the path named.
#include "platform/TrustedLinks.h"
#include "tests/support/TrustedScratch.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::platform;

// Takes the link first and its target second, the reverse of symlink. The target is stored as
// written, so it may be relative or name something that does not exist yet.
bool link (const juce::File& at, const juce::String& target)
{
    return ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

TEST (TrustedLinks, linksInTheUsersOwnFoldersAreFollowedToTheirRealPath)
{
    test::TrustedScratch s;
    if (s.get() == juce::File())
        GTEST_SKIP() << test::TrustedScratch::whyNot;
    // The real folder; the links made below all lead into it, by an absolute path, through another
    // link, or by a relative path.
    const auto disk = s.folderWithMode ("disk/plugins", 0755);
    disk.getChildFile ("A.vst3").createDirectory();
    ASSERT_TRUE (link (s.get().getChildFile ("vst3"), disk.getFullPathName())); // absolute
    // A relative target counts from the folder that holds the link, so "again" leads to "vst3" and
    // from there to disk/plugins.
    ASSERT_TRUE (link (s.get().getChildFile ("again"), "vst3")); // relative, to a link
    // From disk/plugins, ".." gives disk, "plugins" leads back and "." stays, which ends at
    // disk/plugins/A.vst3.
    ASSERT_TRUE (link (disk.getChildFile ("up"), "../plugins/./A.vst3")); // "..", "." inside

    struct Case
    {
        const char* name;
        juce::File path;
        juce::File real;
        bool followed, exists;
    };
    // The last case keeps apart following and existing: vst3/B.vst3/x becomes
    // disk/plugins/B.vst3/x with the link followed, although nothing is there.
    const Case cases[] = {
        { "no link", disk.getChildFile ("A.vst3"), disk.getChildFile ("A.vst3"), false, true },
        { "a linked folder", s.get().getChildFile ("vst3/A.vst3"), disk.getChildFile ("A.vst3"), true, true },
        { "a link to a link", s.get().getChildFile ("again/A.vst3"), disk.getChildFile ("A.vst3"), true, true },
        { "a relative link with ..", disk.getChildFile ("up"), disk.getChildFile ("A.vst3"), true, true },
        { "a missing tail below a link", s.get().getChildFile ("vst3/B.vst3/x"), disk.getChildFile ("B.vst3/x"), true, false },
    };
    for (const auto& c : cases)
    {
        const auto r = resolveTrustedLinks (c.path);
        EXPECT_FALSE (r.isRefused()) << c.name << ": " << r.refusedLink;
        EXPECT_EQ (r.real.getFullPathName(), c.real.getFullPathName()) << c.name;
        EXPECT_EQ (r.followedLink, c.followed) << c.name;
        EXPECT_EQ (r.exists, c.exists) << c.name;
    }
}

// Each bad link differs from an acceptable one in a single respect, so a refusal points to the
// rule under test. The answer must name the link as it stands in the asked path, not its target.
TEST (TrustedLinks, aLinkSomeoneElseCouldRedirectIsRefusedAndNamed)
{
    test::TrustedScratch s;
    if (s.get() == juce::File())
        GTEST_SKIP() << test::TrustedScratch::whyNot;
    const auto open = s.folderWithMode ("open", 0777);
    const auto sticky = s.folderWithMode ("sticky", 01777);
    // Mode 0775 shuts out other users but lets the group write, which is already enough for a
    // refusal.
    const auto group = s.folderWithMode ("group", 0775);
    const auto mine = s.folderWithMode ("mine", 0755);
    s.folderWithMode ("mine/inner", 0755);
    // The inner folder itself is 0755, so toOpen can be refused only for the open folder above its
    // target.
    s.folderWithMode ("open/inner", 0755);
    // The folder around this file is 0755, which leaves the file's own mode, 0666, as the ground
    // for refusal.
    const auto writableFile = mine.getChildFile ("writable.so");
    writableFile.create();
    ::chmod (writableFile.getFullPathName().toRawUTF8(), 0666);
    ASSERT_TRUE (link (s.get().getChildFile ("toOpen"), open.getChildFile ("inner").getFullPathName()));
    ASSERT_TRUE (link (s.get().getChildFile ("toSticky"), sticky.getFullPathName()));
    ASSERT_TRUE (link (s.get().getChildFile ("toGroup"), group.getFullPathName()));
    ASSERT_TRUE (link (s.get().getChildFile ("toWritableFile"), writableFile.getFullPathName()));
    ASSERT_TRUE (link (open.getChildFile ("fromOpen"), mine.getFullPathName())); // a link in a folder anyone can write
    // The two links name each other, so resolving has to give up at some point and still report
    // loopA, where the path began.
    ASSERT_TRUE (link (s.get().getChildFile ("loopA"), "loopB"));
    ASSERT_TRUE (link (s.get().getChildFile ("loopB"), "loopA"));
    // This link lies outside the scratch folder, so it gets a unique name and is deleted by hand
    // after the loop.
    const auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-links-" + juce::Uuid().toString());
    // JUCE creates the link at the argument, pointing to the object it is called on: tmp leads to
    // mine.
    ASSERT_TRUE (mine.createSymbolicLink (tmp, false));

    struct Case
    {
        const char* name;
        juce::File path;
        juce::File named;
    };
    const Case cases[] = {
        { "a target folder below a folder anyone can write", s.get().getChildFile ("toOpen"), s.get().getChildFile ("toOpen") },
        { "a shared sticky folder", s.get().getChildFile ("toSticky/x"), s.get().getChildFile ("toSticky") },
        { "a folder its group can write", s.get().getChildFile ("toGroup"), s.get().getChildFile ("toGroup") },
        { "a target file others can write", s.get().getChildFile ("toWritableFile"), s.get().getChildFile ("toWritableFile") },
        { "a link that lies in a folder anyone can write", open.getChildFile ("fromOpen/inner"), open.getChildFile ("fromOpen") },
        { "a loop", s.get().getChildFile ("loopA"), s.get().getChildFile ("loopA") },
        { "a link in the system's temporary folder", tmp.getChildFile ("inner"), tmp },
    };
    for (const auto& c : cases)
    {
        // A mismatch is recorded without leaving the test, so the remaining cases run and the
        // temporary link is still deleted.
        const auto r = resolveTrustedLinks (c.path);
        EXPECT_EQ (r.refusedLink, c.named.getFullPathName()) << c.name;
    }
    tmp.deleteFile();

    // Without any link nothing is checked: a plain folder anyone can write is as it was.
    EXPECT_FALSE (resolveTrustedLinks (open.getChildFile ("inner")).isRefused());
}

TEST (TrustedLinks, aLinkOrATargetAnotherUserOwnsIsRefused)
{
    // The test runs as root, so "mine" here means root's own folder.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    test::TrustedScratch s;
    if (s.get() == juce::File())
        GTEST_SKIP() << test::TrustedScratch::whyNot;
    const auto mine = s.folderWithMode ("mine", 0755);
    const auto theirs = s.folderWithMode ("theirs", 0755);
    ASSERT_TRUE (test::giveToAnotherUser (theirs));
    // The link is our own and its target has mode 0755, so the target's owner is the one thing
    // that differs.
    ASSERT_TRUE (link (s.get().getChildFile ("toTheirs"), theirs.getFullPathName()));
    const auto theirLink = s.get().getChildFile ("theirLink");
    ASSERT_TRUE (link (theirLink, mine.getFullPathName()));
    ASSERT_TRUE (test::giveToAnotherUser (theirLink));
    // The counterpart to theirLink: same target, but a link of our own. It must be accepted, which
    // shows that theirLink is refused for the link's owner and not for where it leads.
    ASSERT_TRUE (link (s.get().getChildFile ("toMine"), mine.getFullPathName()));

    EXPECT_EQ (resolveTrustedLinks (s.get().getChildFile ("toTheirs")).refusedLink, s.get().getChildFile ("toTheirs").getFullPathName());
    EXPECT_EQ (resolveTrustedLinks (theirLink).refusedLink, theirLink.getFullPathName());
    EXPECT_FALSE (resolveTrustedLinks (s.get().getChildFile ("toMine")).isRefused());
}
