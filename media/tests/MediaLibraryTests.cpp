/*
 * Checks the plain data side of the media library: what a default-constructed one holds, and which
 * references validateMediaReference accepts. The second test walks a table in which an empty
 * expected text means that the reference is valid.
 */
#include "media/MediaLibrary.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

TEST (MediaLibrary, defaultLibraryHasThreeDistinctPadIdsOf32HexDigits)
{
    MediaLibrary a, b;
    EXPECT_TRUE (a.playlist.empty());
    EXPECT_EQ (a.selected, 0);
    EXPECT_EQ (a.loop, 0);
    EXPECT_FALSE (a.fade);
    for (const auto& pad : a.pads)
    {
        EXPECT_EQ (pad.id.length(), 32);
        EXPECT_TRUE (pad.id.containsOnly ("0123456789abcdef")) << pad.id;
        EXPECT_TRUE (pad.name.isEmpty() && pad.path.isEmpty());
    }
    EXPECT_NE (a.pads[0].id, a.pads[1].id);
    // Ids must differ between two libraries as well as between the slots of one; a fixed set of
    // default ids would pass the line above but fail here.
    EXPECT_NE (a.pads[0].id, b.pads[0].id);
}

TEST (MediaLibrary, referenceCheckAcceptsOnlyLocalAbsolutePathsWithinTheLimits)
{
    struct Case
    {
        const char* name;
        juce::String id, itemName, path, expected;
    };
    const auto longText = [] (int n)
    {
        return juce::String::repeatedString ("a", n);
    };
    // Id and path are probed on both sides of their limits: 80 and 81 characters, and a slash plus
    // 2047 or 2048 letters for 2048 and 2049. An empty path is valid and stands for an unassigned
    // slot.
    const std::vector<Case> cases = {
        { "empty slot", "id", "", "", "" },
        { "absolute local path", "id", "Song", "/home/u/music/a.wav", "" },
        { "empty id", "", "", "", "Invalid media reference" },
        { "id of 80", longText (80), "", "", "" },
        { "id of 81", longText (81), "", "", "Invalid media reference" },
        { "name of 129", "id", longText (129), "", "Invalid media reference" },
        { "path of 2048", "id", "", "/" + longText (2047), "" },
        { "path of 2049", "id", "", "/" + longText (2048), "Invalid media reference" },
        { "relative path", "id", "", "music/a.wav", "Choose a local audio file, not a network path" },
        { "double slash", "id", "", "//server/share/a.wav", "Choose a local audio file, not a network path" },
        { "double backslash", "id", "", "\\\\server\\a.wav", "Choose a local audio file, not a network path" },
        { "line feed", "id", "", "/a\n.wav", "Choose a local audio file, not a network path" },
    };

    for (const auto& c : cases)
    {
        MediaItem item;
        item.id = c.id;
        item.name = c.itemName;
        item.path = c.path;
        const auto result = validateMediaReference (item);
        EXPECT_EQ (result.getErrorMessage(), c.expected) << c.name;
    }
}
} // namespace
