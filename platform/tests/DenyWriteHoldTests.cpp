/*
 * Checks a deny-write hold from three sides: how it is seen through another open of the same file,
 * which paths it accepts, and how the atomic writer reacts to it. Each test works in its own
 * HoldFolder, whose destructor removes the files made in it. The holds are declared after the
 * folder, so they are destroyed first and the folder is deleted with nothing held.
 */
#include "platform/DenyWriteHold.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

namespace
{
using rvl::platform::DenyWriteHold;
using rvl::platform::isDenyWriteHeld;

struct HoldFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("rvl-hold-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    HoldFolder() { folder.createDirectory(); }
    // False keeps the removal from following symbolic links, one of which a test below puts here.
    ~HoldFolder() { folder.deleteRecursively (false); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }
};

TEST (DenyWriteHold, aHoldIsSeenThroughEveryOtherOpenOfTheFileUntilItGoes)
{
    HoldFolder temp;
    const auto file = temp.write ("preset.rvlvp", "kept");
    EXPECT_FALSE (isDenyWriteHeld (file));
    {
        DenyWriteHold first, second;
        ASSERT_TRUE (first.hold (file)) << first.lastError();
        EXPECT_TRUE (isDenyWriteHeld (file)) << "one process, another open file";
        EXPECT_TRUE (second.hold (file)) << "holds share the file";
        // Two holds are on the file at this point; dropping one must not end the refusal while the
        // other lasts.
        first.release();
        EXPECT_TRUE (isDenyWriteHeld (file)) << "the second hold is still there";
    }
    EXPECT_FALSE (isDenyWriteHeld (file)) << "destroying the holds releases the file";
}

TEST (DenyWriteHold, onlyRegularFilesAreHeldAndALinkIsNotFollowed)
{
    HoldFolder temp;
    const auto file = temp.write ("target.txt", "kept");
    const auto link = temp.folder.getChildFile ("link.txt");
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    DenyWriteHold hold;
    EXPECT_FALSE (hold.hold (temp.folder.getChildFile ("missing.txt")));
    EXPECT_NE (hold.lastError(), 0);
    EXPECT_FALSE (hold.hold (temp.folder));
    EXPECT_FALSE (hold.hold (link));
    EXPECT_FALSE (hold.isHeld());

    // The same object takes a hold after three failed attempts, so a failure must leave it
    // reusable.
    ASSERT_TRUE (hold.hold (file));
    EXPECT_FALSE (isDenyWriteHeld (link)) << "a link is not the file it names";
    EXPECT_FALSE (isDenyWriteHeld (temp.folder.getChildFile ("missing.txt")));
}

TEST (DenyWriteHold, theAtomicWriterRefusesAHeldTargetAndLeavesNoSibling)
{
    HoldFolder temp;
    const auto file = temp.write ("settings.xml", "original");
    DenyWriteHold hold;
    ASSERT_TRUE (hold.hold (file));

    for (const bool replace : { true, false })
    {
        // With replace false, the mere existence of the target could also stop the write; EBUSY
        // shows that the hold is what gets reported in both modes.
        const auto outcome = rvl::platform::replaceFileAtomically (file, "new", 3, replace);
        EXPECT_EQ (outcome.stage, rvl::platform::AtomicWriteOutcome::Stage::replaceFailed);
        EXPECT_EQ (outcome.errorCode, EBUSY) << "replace " << replace;
        EXPECT_EQ (file.loadFileAsString(), "original");
        // The one entry allowed is settings.xml itself; other.xml is made only after the loop, so
        // this count stays exact.
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a temporary sibling was left";
    }

    const auto other = temp.write ("other.xml", "free");
    EXPECT_EQ (rvl::platform::replaceFileAtomically (other, "new", 3, true).stage, rvl::platform::AtomicWriteOutcome::Stage::done)
        << "a hold covers its own file only";
    hold.release();
    EXPECT_EQ (rvl::platform::replaceFileAtomically (file, "new", 3, true).stage, rvl::platform::AtomicWriteOutcome::Stage::done);
    EXPECT_EQ (file.loadFileAsString(), "new");
}
} // namespace
