/*
 * Tests the lowest step of loading state: turning a file or a block of memory into text. Files go
 * through readStateFile, which checks kind and size as well as encoding, and decodeStateBytes
 * applies the encoding and size rules to bytes already in memory. Two messages cover the refusals,
 * and the caller's text must survive a refused read. Accepted and refused sequences are chosen
 * from both sides of the UTF-8 boundaries.
 */
#include "storage/StateFile.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace rvl;

// Given when the file itself is unsuitable: absent, empty, too large or not a regular file.
const juce::String missing = "Missing, empty or oversized state file";
// Given for bytes that were read but are not acceptable as text, and by the in-memory decoder for
// a wrong size too.
const juce::String invalid = "Invalid or oversized UTF-8 state file";

// Writes the bytes to a file under one fixed name and reads them back with the given limit, so
// successive calls with one folder reuse that name.
juce::Result readBytes (const test::TempFolder& temp, const std::string& bytes, std::int64_t limit, juce::String& text)
{
    const auto file = temp.writeBytes ("state.xml", bytes.data(), bytes.size());
    return readStateFile (file, limit, text);
}

TEST (StateFile, refusesMalformedUtf8AndNulWithOneSentence)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Strings with a NUL inside need their length spelled out, as construction from a plain
    // literal stops at the first NUL: "<a>", NUL and "</a>" make 3 + 1 + 4 = 8 bytes. F4 90 80 80
    // would decode to 0x110000, one past the last code point.
    const Case cases[] = {
        { "overlong NUL", std::string ("a\xC0\x80", 3) },
        { "overlong two-byte lead C1", "\xC1\xBF" },
        { "overlong three-byte", "\xE0\x80\xAF" },
        { "surrogate", "\xED\xA0\x80" },
        { "above U+10FFFF", "\xF4\x90\x80\x80" },
        { "lead F5", "\xF5\x80\x80\x80" },
        { "lone continuation byte", "ab\x80" },
        { "sequence cut short at the end", "ab\xE2\x82" },
        { "continuation replaced by ASCII", "\xE2\x28\xA1" },
        { "NUL in the middle", std::string ("<a>\0</a>", 8) },
        { "NUL at the start", std::string ("\0<a/>", 5) },
        { "byte FF", "\xFF" },
    };
    test::TempFolder temp;
    for (const auto& c : cases)
    {
        juce::String text = "kept";
        const auto result = readBytes (temp, c.bytes, 1024, text);
        EXPECT_EQ (result.getErrorMessage(), invalid) << c.name;
        EXPECT_EQ (text, "kept") << c.name;
    }
}

TEST (StateFile, acceptsEveryWellFormedSequenceAtTheEdgesOfTheTable)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Several cases are direct neighbours of refused ones: ED 9F BF is U+D7FF, and the next value,
    // ED A0 80, is the first surrogate.
    const Case cases[] = {
        { "U+0080", "\xC2\x80" },
        { "U+07FF", "\xDF\xBF" },
        { "U+0800", "\xE0\xA0\x80" },
        { "U+D7FF", "\xED\x9F\xBF" },
        { "U+E000", "\xEE\x80\x80" },
        { "U+FFFF", "\xEF\xBF\xBF" },
        { "U+10000", "\xF0\x90\x80\x80" },
        { "U+10FFFF", "\xF4\x8F\xBF\xBF" },
        { "byte-order mark", "\xEF\xBB\xBF<a/>" },
    };
    test::TempFolder temp;
    for (const auto& c : cases)
    {
        juce::String text;
        EXPECT_TRUE (readBytes (temp, c.bytes, 1024, text).wasOk()) << c.name;
        // Comparing raw bytes also shows that a byte-order mark is kept in the text; whoever
        // parses it afterwards has to expect it.
        EXPECT_EQ (std::string (text.toRawUTF8()), c.bytes) << c.name;
    }
}

TEST (StateFile, readsExactlyTheLimitAndRefusesOneByteMoreOrNone)
{
    test::TempFolder temp;
    juce::String text;
    EXPECT_TRUE (readBytes (temp, std::string (100, 'x'), 100, text).wasOk());
    EXPECT_EQ (text.length(), 100);

    juce::String untouched = "kept";
    EXPECT_EQ (readBytes (temp, std::string (101, 'x'), 100, untouched).getErrorMessage(), missing);
    // An empty file is treated like a missing one and does not produce an empty text.
    EXPECT_EQ (readBytes (temp, std::string(), 100, untouched).getErrorMessage(), missing);
    EXPECT_EQ (untouched, "kept");
}

TEST (StateFile, refusesWhatIsNotARegularFile)
{
    test::TempFolder temp;
    juce::String text;
    EXPECT_EQ (readStateFile (temp.child ("absent.xml"), 100, text).getErrorMessage(), missing);
    EXPECT_EQ (readStateFile (temp.get(), 100, text).getErrorMessage(), missing);

    // A link could lead the reader to a FIFO or a device; it is never followed.
    const auto real = temp.writeText ("real.xml", "<a/>");
    const auto link = temp.child ("link.xml");
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    EXPECT_EQ (readStateFile (link, 100, text).getErrorMessage(), missing);
    // A device that yields bytes without end: the kind of file has to be checked, since reading
    // until the end would not finish.
    EXPECT_EQ (readStateFile (juce::File ("/dev/zero"), 100, text).getErrorMessage(), missing);
}

TEST (StateFile, decodesBytesInMemoryWithTheSameRules)
{
    juce::String text;
    // Size errors get the encoding message here, unlike for files, where they get the other one.
    // The limit is inclusive, as the two-byte case shows.
    EXPECT_EQ (decodeStateBytes ("abc", 3, 2, text).getErrorMessage(), invalid);
    EXPECT_EQ (decodeStateBytes ("", 0, 2, text).getErrorMessage(), invalid);
    EXPECT_TRUE (decodeStateBytes ("ab", 2, 2, text).wasOk());
    EXPECT_EQ (text, "ab");
}
} // namespace
