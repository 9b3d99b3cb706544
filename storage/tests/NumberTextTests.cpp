/*
 * Pins down which texts the number parsers accept and what happens at the edges of their ranges.
 * Each test walks a table of texts in which std::nullopt means the text must be refused as a
 * whole. Decimal parsing may end in infinity or zero, whereas integer parsing refuses what does
 * not fit. The attribute readers turn a missing value into the caller's fallback.
 */
#include "storage/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace rvl;

TEST (NumberText, numbersAreReadOnlyInTheWrittenFormAndNeverOverflow)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // Too large an exponent gives a signed infinity and too small a one gives 0, yet the word
    // "inf" is refused. A zero mantissa stays 0 whatever its exponent. The two long rows mark the
    // length limit: 64 characters pass, 65 do not.
    const Case cases[] = {
        { "48000", 48000.0 },
        { "-1.5", -1.5 },
        { "+2", 2.0 },
        { "0.25e2", 25.0 },
        { "1E-3", 0.001 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "1623.46", 1623.46 },
        { "0.0e999999932944775", 0.0 },
        { "5e2147483648", inf },
        { "-5e999", -inf },
        { "1e-999999999", 0.0 },
        { "1e309", inf },
        { "", std::nullopt },
        { " 1", std::nullopt },
        { "1 ", std::nullopt },
        { "1abc", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "0x10", std::nullopt },
        { "--1", std::nullopt },
        { "+-1", std::nullopt },
        { "1e", std::nullopt },
        { "1e+", std::nullopt },
        { ".", std::nullopt },
        { "e5", std::nullopt },
        { "1,5", std::nullopt },
        { "1111111111111111111111111111111111111111111111111111111111111111", 1.1111111111111111e63 },
        { "11111111111111111111111111111111111111111111111111111111111111111", std::nullopt }, // 65 characters
    };
    for (const auto& c : cases)
    {
        const auto value = parseNumberText (c.text);
        // Stops the test on a mismatch, so the code below can dereference both optionals once
        // value is set.
        ASSERT_EQ (value.has_value(), c.expected.has_value()) << "'" << c.text << "'";
        if (value)
        {
            EXPECT_DOUBLE_EQ (*value, *c.expected) << "'" << c.text << "'";
        }
    }
}

TEST (NumberText, integersStayInsideTheirRangeOrAreRefused)
{
    struct Case
    {
        const char* text;
        std::optional<std::int64_t> expected;
        int asInt; // readIntAttribute with fallback -7
    };
    // The two expectations differ where a number fits 64 bits but not int: 4294967296 parses, but
    // as an int attribute it must give the fallback -7, not the 0 that cutting it to 32 bits would
    // leave.
    const Case cases[] = {
        { "0", 0, 0 },
        { "007", 7, 7 },
        { "-40", -40, -40 },
        { "+3", 3, 3 },
        { "2147483647", 2147483647, 2147483647 },
        { "2147483648", 2147483648LL, -7 },
        { "-2147483648", -2147483648LL, -2147483647 - 1 },
        { "4294967296", 4294967296LL, -7 },
        { "9223372036854775807", std::numeric_limits<std::int64_t>::max(), -7 },
        { "9223372036854775808", std::nullopt, -7 },
        { "99999999999999999999", std::nullopt, -7 },
        { "", std::nullopt, -7 },
        { "1.0", std::nullopt, -7 },
        { "1e3", std::nullopt, -7 },
        { " 1", std::nullopt, -7 },
        { "-", std::nullopt, -7 },
        { "+-1", std::nullopt, -7 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (parseIntegerText (c.text), c.expected) << "'" << c.text << "'";
        juce::XmlElement e ("e");
        e.setAttribute ("v", c.text);
        EXPECT_EQ (readIntAttribute (e, "v", -7), c.asInt) << "'" << c.text << "'";
    }
    EXPECT_EQ (readIntAttribute (juce::XmlElement ("e"), "v", 5), 5) << "an absent attribute gives the fallback";
    EXPECT_EQ (readNumberAttribute (juce::XmlElement ("e"), "v", 2.5), 2.5);
}
} // namespace
