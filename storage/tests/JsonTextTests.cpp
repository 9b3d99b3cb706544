/*
 * Pins down the exact text that the JSON writer produces. Numbers are checked alone through
 * formatJsonNumber, then inside objects and arrays through toJsonText. Values without doubles are
 * compared with the text of juce::JSON, and most results are also parsed again to show that the
 * framework's reader gets the same content back.
 */
#include "storage/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rvl
{
TEST (JsonText, numbersAreTheShortestTextOfTheirDoubleCutToFifteenDecimalsAndReadBackAsDoubles)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Rounding happens at the fifteenth decimal: 0.12345678901234567 becomes 0.123456789012346,
    // and 1.0e-16 becomes 0.0 without a sign. A whole number keeps ".0", while 1.0e15 is already
    // written with an exponent. The literal 999.99999999999999 is nearer to 1000 than to any other
    // double, so it is 1000.0 before formatting starts. JSON has no NaN or infinity, hence null.
    const Case cases[] = {
        { 0.1, "0.1" },
        { 1.0, "1.0" },
        { -2.5, "-2.5" },
        { 0.1234567890123456789, "0.123456789012346" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 5333333.333333333, "5333333.333333333" },
        { 53.33333333333333, "53.33333333333333" },
        { 123456.789, "123456.789" },
        { 1.0e-7, "0.0000001" },
        { 9007199254740992.0, "9.007199254740992e+15" }, // 2^53
        { 0.000001, "0.000001" },
        { 3.0e-7, "0.0000003" },
        { 1.0e-16, "0.0" }, // below the last decimal
        { -1.0e-16, "0.0" },
        { 0.0, "0.0" },
        { -0.0, "0.0" },
        { 123456789.0, "123456789.0" },
        { 123456789.123456789, "123456789.12345679" },
        { 999.99999999999999, "1000.0" },
        { 1.0e15, "1.0e+15" },
        { -2.5e300, "-2.5e+300" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (formatJsonNumber (c.value), c.text) << c.text;
        // The non-finite values were written as null, which does not read back as a double, so
        // they skip the second half.
        if (std::isfinite (c.value))
        {
            const auto parsed = juce::JSON::parse ("[" + formatJsonNumber (c.value) + "]");
            ASSERT_TRUE (parsed.isArray()) << c.text;
            // A number without a point or exponent would come back as an integer. The ".0" in
            // "1.0" is what keeps the type.
            EXPECT_TRUE (parsed[0].isDouble()) << c.text;
        }
    }

    // Each of these reads back as exactly the double that was written.
    for (const double exact : { 53.33333333333333, 0.1, 1.0e-7, 123456.789, 9007199254740992.0, 5333333.333333333, -2.5e300 })
    {
        // Exact equality holds for these values because fifteen decimals are enough for them. A
        // value such as 1.0 / 3.0 loses digits in the cut and would fail here.
        const auto parsed = juce::JSON::parse ("[" + formatJsonNumber (exact) + "]");
        ASSERT_TRUE (parsed.isArray()) << exact;
        EXPECT_EQ ((double)parsed[0], exact) << formatJsonNumber (exact);
    }
}

TEST (JsonText, theLayoutIsTheFrameworksWithCrlfAndUtf8BeyondAscii)
{
    auto* inner = new juce::DynamicObject();
    // Quote, backslash, tab, CR, LF and a control character each need an escape inside a JSON
    // string.
    inner->setProperty ("name", "Voice \"A\"\\\t\r\n\x01");
    inner->setProperty ("passed", false);
    inner->setProperty ("count", 3);
    // 2^40 does not fit in 32 bits, so this exercises the 64-bit integer path.
    inner->setProperty ("big", (juce::int64)1 << 40);
    inner->setProperty ("empty", juce::Array<juce::var> {});
    inner->setProperty ("none", juce::var());
    auto* outer = new juce::DynamicObject();
    outer->setProperty ("passed", true);
    // The var takes a counted reference to the raw object, so inner is released with the tree and
    // must not be deleted by hand.
    outer->setProperty ("checks", juce::Array<juce::var> { juce::var (inner), 1, "ascii" });
    outer->setProperty ("emptyObject", juce::var (new juce::DynamicObject()));
    const juce::var value (outer);

    // Without doubles the text is the framework's, byte for byte.
    EXPECT_EQ (toJsonText (value, false), juce::JSON::toString (value, false));
    EXPECT_EQ (toJsonText (value, true), juce::JSON::toString (value, true));
    // Removing the CRLF pairs leaves a bare LF only where a line ended without CR. The LF inside
    // the name does not disturb this, as it is written as an escape.
    EXPECT_FALSE (toJsonText (value, false).replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
    EXPECT_FALSE (toJsonText (value, false).endsWithChar ('\n'));
    EXPECT_FALSE (toJsonText (value, true).containsChar ('\n'));

    const auto parsed = juce::JSON::parse (toJsonText (value, false));
    EXPECT_EQ (parsed["checks"][0]["name"].toString(), "Voice \"A\"\\\t\r\n\x01");

    // Beyond ASCII: UTF-8, which the framework's reader takes back whole.
    const auto voice = juce::String::fromUTF8 ("Gi\xe1\xbb\x8dng \xf0\x9f\x8e\xa4");
    const auto text = toJsonText (juce::Array<juce::var> { voice }, true);
    EXPECT_EQ (text, "[\"" + voice + "\"]");
    EXPECT_EQ (juce::JSON::parse (text)[0].toString(), voice);
    EXPECT_EQ ((juce::int64)parsed["checks"][0]["big"], (juce::int64)1 << 40);
}

TEST (JsonText, aBellIsWrittenAsAJsonEscapeWhereTheFrameworkWritesNoJson)
{
    const juce::var text ("a\ab");
    EXPECT_EQ (toJsonText (text, true), "\"a\\u0007b\"");
    EXPECT_EQ (juce::JSON::parse ("[" + toJsonText (text, true) + "]")[0].toString(), "a\ab");
}

TEST (JsonText, doublesInsideObjectsAndArraysAreFormattedAlike)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ratio", 0.1234567890123456789);
    // 2.0 / 3.0 rounds up in its last kept decimal and ends in 7, just as a number formatted alone
    // would.
    o->setProperty ("list", juce::Array<juce::var> { 0.5, 2.0 / 3.0 });
    EXPECT_EQ (toJsonText (juce::var (o), true), "{\"ratio\": 0.123456789012346, \"list\": [0.5, 0.666666666666667]}");
}
} // namespace rvl
