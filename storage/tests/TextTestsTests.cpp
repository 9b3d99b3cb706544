/*
 * Checks the helpers for identifiers, numbers and XML attributes with inputs at the edges of what
 * each accepts. The number parsers report success apart from the value, so their tables check
 * both, including that a refused text leaves the output alone. The tests share no state.
 */
#include "storage/TextTests.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace rvl;

TEST (TextTests, uuidTextIsLowerCaseDashedAndNotNil)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // Several refused texts have the right length of 36, such as the one with its first dash moved
    // by one place, so checking the length is not enough. The second row has version digit 6, so
    // no particular version is demanded.
    constexpr Case cases[] = {
        { "10000000-0000-4000-8000-000000000001", true },
        { "abcdef01-2345-6789-abcd-ef0123456789", true },
        { "00000000-0000-0000-0000-000000000000", false },
        { "ABCDEF01-2345-6789-abcd-ef0123456789", false },
        { "abcdef012-345-6789-abcd-ef0123456789", false },
        { "abcdef01-2345-6789-abcd-ef012345678", false },
        { "abcdef01-2345-6789-abcd-ef01234567890", false },
        { "abcdef01-2345-6789-abcd-ef012345678g", false },
        { "{bcdef01-2345-6789-abcd-ef012345678}", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidUuidText (c.text), c.valid) << c.text;
}

TEST (TextTests, randomUuidsAreValidVersionFourAndDistinct)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 1000; ++i)
    {
        const auto id = makeRandomUuidText();
        ASSERT_TRUE (isValidUuidText (id)) << id;
        // Index 14 follows 8 + 1 + 4 + 1 characters and holds the version; index 19 holds the
        // variant, which is 8, 9, a or b.
        EXPECT_EQ (id[14], '4') << id;
        EXPECT_TRUE (juce::String ("89ab").containsChar (id[19])) << id;
        seen.insert (id);
    }
    EXPECT_EQ (seen.size(), 1000u);

    const auto hex = makeRandomHexId();
    EXPECT_EQ (hex.length(), 32);
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef"));
}

TEST (TextTests, decimalStopsAtTheSigned64BitMaximum)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    // The limit is 2^63 - 1 although the output is unsigned, so the next number up is refused
    // while it would still fit.
    constexpr Case cases[] = {
        { "0", true, 0 },
        { "0000000000000000042", true, 42 },
        { "9223372036854775807", true, 9223372036854775807ull },
        { "9223372036854775808", false, 0 },
        { "18446744073709551615", false, 0 },
        { "", false, 0 },
        { "+1", false, 0 },
        { "-1", false, 0 },
        { " 1", false, 0 },
        { "1.0", false, 0 },
    };
    for (const auto& c : cases)
    {
        // 7 is no row's expected value, so it shows whether a refused text wrote to the output.
        std::uint64_t value = 7;
        EXPECT_EQ (parseDecimalU64 (c.text, value), c.ok) << c.text;
        EXPECT_EQ (value, c.ok ? c.value : 7u) << c.text;
    }
}

TEST (TextTests, hexadecimalTakesOneToSixteenDigitsOfEitherCase)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    constexpr Case cases[] = {
        { "0", true, 0 },
        { "C18", true, 0xc18 },
        { "c18", true, 0xc18 },
        { "ffffffffffffffff", true, 0xffffffffffffffffull },
        { "1ffffffffffffffff", false, 0 },
        { "0x1", false, 0 },
        { "", false, 0 },
        { "g", false, 0 },
    };
    for (const auto& c : cases)
    {
        std::uint64_t value = 7;
        EXPECT_EQ (parseHexU64 (c.text, value), c.ok) << c.text;
        EXPECT_EQ (value, c.ok ? c.value : 7u) << c.text;
    }
    EXPECT_EQ (toHexWord (0), "0");
    EXPECT_EQ (toHexWord (0xABCull), "abc");
    EXPECT_EQ (toHexWord (0xffffffffffffffffull), "ffffffffffffffff");
}

TEST (TextTests, exactAttributesAndChildlessElements)
{
    juce::XmlElement e ("E");
    e.setAttribute ("a", 1);
    e.setAttribute ("b", 2);
    EXPECT_TRUE (hasExactAttributes (e, { "a", "b" }));
    EXPECT_TRUE (hasExactAttributes (e, { "b", "a" }));
    EXPECT_FALSE (hasExactAttributes (e, { "a" }));
    EXPECT_FALSE (hasExactAttributes (e, { "a", "b", "c" }));
    EXPECT_FALSE (hasExactAttributes (e, { "a", "B" }));
    // Two names for two attributes: the count matches, but b is not named.
    EXPECT_FALSE (hasExactAttributes (e, { "a", "a" }));
    EXPECT_TRUE (hasNoChildElements (e));

    e.addTextElement ("x");
    // JUCE stores text as a child element, so text alone counts as a child.
    EXPECT_FALSE (hasNoChildElements (e));
}
} // namespace
