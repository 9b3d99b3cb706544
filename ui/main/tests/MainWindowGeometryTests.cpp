/*
 * Checks the main window's size arithmetic on plain rectangles, so no display or message loop is
 * needed. A display's user area gives a usable area; the size limits follow from that area, and
 * the opening bounds from both. Growth starts from the current bounds and is held to the usable
 * area and to the maximum size.
 */
#include "ui/main/MainWindowGeometry.h"

#include <gtest/gtest.h>

namespace rvl
{
using R = juce::Rectangle<int>;

TEST (MainWindowGeometry, theUsableAreaLeavesRoomForTheFrameAndTheMinimumFollowsIt)
{
    struct Case
    {
        R user, usable;
        int minWidth, minHeight;
    };
    // The margin is 10 px left and right and 22 px above and below, so 1366 x 728 leaves 1346 x
    // 684. The minimum is 1100 x 740 cut to that area. In the last row 12 - 20 and 30 - 44 fall
    // below zero and are held at 0.
    const Case cases[] = {
        { { 0, 0, 1366, 728 }, { 10, 22, 1346, 684 }, 1100, 684 },
        { { 0, 0, 1920, 1080 }, { 10, 22, 1900, 1036 }, 1100, 740 },
        { { 1920, 40, 1280, 760 }, { 1930, 62, 1260, 716 }, 1100, 716 },
        { { 0, 0, 1000, 700 }, { 10, 22, 980, 656 }, 980, 656 },
        { { 5, 5, 12, 30 }, { 15, 27, 0, 0 }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto usable = mainwindow::usableArea (c.user);
        EXPECT_EQ (usable, c.usable) << c.user.toString();
        const auto limits = mainwindow::limitsFor (usable);
        EXPECT_EQ (limits.minWidth, c.minWidth);
        EXPECT_EQ (limits.minHeight, c.minHeight);
        EXPECT_EQ (limits.maxWidth, 3200);
        EXPECT_EQ (limits.maxHeight, 2000);
    }
    EXPECT_EQ (mainwindow::fallbackUsableArea(), R (0, 0, 1280, 800));
}

TEST (MainWindowGeometry, theWindowOpensAtThePreferredSizeWithinTheUsableAreaCentredOnTheDisplay)
{
    const R user { 0, 0, 1366, 728 };
    EXPECT_EQ (mainwindow::openingBounds (user, mainwindow::usableArea (user), 1100, 986), R (133, 22, 1100, 684));
    const R big { 0, 0, 1920, 1200 };
    EXPECT_EQ (mainwindow::openingBounds (big, mainwindow::usableArea (big), 1100, 986), R (410, 107, 1100, 986));
}

TEST (MainWindowGeometry, growingFollowsTheContentUpToTheUsableAreaAndNeverShrinks)
{
    const R usable { 10, 22, 1900, 1156 };
    struct Case
    {
        const char* name;
        R current;
        int widthGrowth, heightGrowth, remembered;
        std::optional<R> expected;
    };
    // Height grows only while the current height equals the remembered one: 900 against 986 is the
    // user's choice. A result past the usable edges 1910 and 1178 is shifted back, to 1910 - 1292
    // = 618 and 1178 - 1030 = 148. Without growth the answer is nullopt, and the position is left
    // alone too.
    const Case cases[] = {
        { "a Return widens and heightens", { 400, 100, 1100, 986 }, 192, 48, 986, R (400, 100, 1292, 1034) },
        { "nothing grew", { 400, 100, 1100, 986 }, 0, 0, 986, std::nullopt },
        { "a removed Return never narrows", { 400, 100, 1292, 1034 }, -192, -48, 1034, std::nullopt },
        { "a user-set height stays", { 400, 100, 1100, 900 }, 192, 48, 986, R (400, 100, 1292, 900) },
        { "only height, but the user set it", { 400, 100, 1100, 900 }, 0, 48, 986, std::nullopt },
        { "width stops at the usable width", { 400, 100, 1800, 986 }, 400, 0, 986, R (10, 100, 1900, 986) },
        { "height stops at the usable height", { 400, 100, 1100, 1100 }, 0, 200, 1100, R (400, 22, 1100, 1156) },
        { "the window moves back inside", { 1500, 800, 1100, 986 }, 192, 44, 986, R (618, 148, 1292, 986 + 44) },
        { "a window already wider than the room keeps its width", { 0, 0, 2000, 986 }, 100, 0, 986, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mainwindow::grownBounds (c.current, usable, c.widthGrowth, c.heightGrowth, c.remembered), c.expected)
            << c.name;

    // A huge display: the 3200 x 2000 cap holds.
    const R huge { 0, 0, 5000, 3000 };
    EXPECT_EQ (mainwindow::grownBounds ({ 0, 0, 3100, 1990 }, huge, 500, 500, 1990), R (0, 0, 3200, 2000));
}
} // namespace rvl
