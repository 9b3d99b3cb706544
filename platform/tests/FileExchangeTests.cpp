/*
 * Checks that replaceWithoutFlush moves a finished file over a target, over a missing target or
 * over a link, and that a failure leaves the target as it was. Each case gets a fresh Scratch
 * folder, so the entries left in it can be counted exactly.
 */
#include "platform/FileExchange.h"

#include <gtest/gtest.h>

namespace
{
struct Scratch
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-exchange-" + juce::Uuid().toString());
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively (false); }
};
} // namespace

TEST (FileExchange, replacesOrPlacesTheFileWholeAndLeavesNothingElseBehind)
{
    struct Case
    {
        const char* name;
        bool targetExists;
        bool targetIsLink;
    };
    for (const auto& c : { Case { "over a file", true, false }, Case { "no target", false, false }, Case { "over a link", true, true } })
    {
        Scratch s;
        const auto from = s.folder.getChildFile ("new.tmp");
        const auto to = s.folder.getChildFile ("report.xml");
        const auto elsewhere = s.folder.getChildFile ("elsewhere.txt");
        ASSERT_TRUE (from.replaceWithText ("new"));
        ASSERT_TRUE (elsewhere.replaceWithText ("untouched"));
        // The link is made at the target's name and points to elsewhere.txt, so a replacement that
        // wrote through it would change that file.
        if (c.targetIsLink)
            ASSERT_TRUE (elsewhere.createSymbolicLink (to, true));
        else if (c.targetExists)
        {
            ASSERT_TRUE (to.replaceWithText ("old"));
        }

        EXPECT_EQ (rvl::platform::replaceWithoutFlush (from, to), 0) << c.name;
        // Reading the text alone could not tell a replaced link from one that was written through.
        EXPECT_FALSE (to.isSymbolicLink()) << c.name;
        EXPECT_EQ (to.loadFileAsString(), "new") << c.name;
        EXPECT_FALSE (from.exists()) << c.name;
        EXPECT_EQ (elsewhere.loadFileAsString(), "untouched") << c.name;
        // Two files remain, report.xml and elsewhere.txt; a third would be a leftover.
        EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFiles), 2) << c.name;
    }
}

TEST (FileExchange, aMissingSourceFailsAndKeepsTheTarget)
{
    Scratch s;
    const auto to = s.folder.getChildFile ("report.xml");
    ASSERT_TRUE (to.replaceWithText ("old"));
    // The failure comes back as the errno value itself, where 0 means success.
    EXPECT_EQ (rvl::platform::replaceWithoutFlush (s.folder.getChildFile ("gone.tmp"), to), ENOENT);
    EXPECT_EQ (to.loadFileAsString(), "old");
}
