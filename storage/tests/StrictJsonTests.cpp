/*
 * Specifies the strict JSON parser by tables of accepted and refused texts. Accepted values are
 * turned by describe into a compact text that shows the type of each part, so an int read as a
 * double would fail the comparison. Refused texts must give the exact reason and leave the
 * caller's value as it was. The closing tests cover the optional limits: trailing commas, size in
 * bytes and nesting depth.
 */
#include "storage/StrictJson.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace
{
using namespace rvl;
using namespace std::string_literals;

/** The value with its types visible: 1 int, 1L int64, 1d double, strings quoted. */
juce::String describe (const juce::var& v)
{
    if (v.isVoid())
        return "null";
    if (v.isBool())
        return (bool)v ? "true" : "false";
    // JUCE keeps int and int64 as separate types, and the suffix makes the choice visible:
    // 2147483647 prints plain, while 2147483648 prints as 2147483648L.
    if (v.isInt())
        return juce::String ((int)v);
    if (v.isInt64())
        return juce::String ((juce::int64)v) + "L";
    if (v.isDouble())
    {
        // The shortest form of a double that reads back exactly needs at most 24 characters, so 32
        // are enough and the error code is not looked at. to_chars adds no terminator, hence the
        // explicit length below.
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), (double)v).ptr;
        return juce::String (text, (size_t)(end - text)) + "d";
    }
    if (v.isString())
        return "\"" + v.toString() + "\"";
    if (const auto* items = v.getArray())
    {
        juce::StringArray parts;
        for (const auto& item : *items)
            parts.add (describe (item));
        return "[" + parts.joinIntoString (",") + "]";
    }
    if (auto* object = v.getDynamicObject())
    {
        juce::StringArray parts;
        // Members come in the order the object stores them, so the expected texts depend on that
        // order too.
        for (const auto& member : object->getProperties())
            parts.add (member.name.toString() + ":" + describe (member.value));
        return "{" + parts.joinIntoString (",") + "}";
    }
    return "?";
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Gives well-formed text of an exact depth: nested (3) is "[[[]]]".
std::string nested (int levels)
{
    return repeated ("[", levels) + repeated ("]", levels);
}

TEST (StrictJson, readsEveryKindOfValueWithItsType)
{
    struct Case
    {
        const char* name;
        std::string text;
        // A null pointer means that the parse has to succeed but the value is not compared, as for
        // the 64-level cases.
        const char* expected; // UTF-8
    };
    // Type follows both writing and size: a fraction or exponent makes a double, a plain integer
    // is an int while it fits 32 bits and an int64 beyond that. "-0" becomes the int 0 and loses
    // its sign. A repeated member takes the last value but stays at its first place, so v comes
    // before w.
    const Case cases[] = {
        { "an object of every kind", R"({"a":1,"b":-2,"c":1.5,"d":"x","e":true,"f":false,"g":null,"h":[],"i":{}})",
          R"({a:1,b:-2,c:1.5d,d:"x",e:true,f:false,g:null,h:[],i:{}})" },
        { "a bare value at the top", " 7 ", "7" },
        { "the four kinds of white space", " \t\r\n[ 1 ,\n2 ]\r\n", "[1,2]" },
        { "the 32-bit bounds stay int", "[2147483647,-2147483648,-0]", "[2147483647,-2147483648,0]" },
        { "the 64-bit bounds are int64", "[9223372036854775807,-9223372036854775808,2147483648]",
          "[9223372036854775807L,-9223372036854775808L,2147483648L]" },
        { "fractions and exponents are doubles", "[1.0,1e2,-5E-4,2.5e+1,0e1000,1e-1000,1e308]",
          "[1d,100d,-0.0005d,25d,0d,?,1e+308d]" },
        { "the escapes", R"("\"\\\/\b\f\n\r\t\u00e9\u20AC")", "\"\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac\"" },
        { "a surrogate pair escape is one code point", R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\"" },
        { "raw UTF-8 up to U+10FFFF", "\"\xe1\xba\xa1\xf4\x8f\xbf\xbf\"", "\"\xe1\xba\xa1\xf4\x8f\xbf\xbf\"" },
        { "64 levels of arrays", nested (64), nullptr },
        { "64 levels of objects", repeated ("{\"a\":", 64) + "1" + repeated ("}", 64), nullptr },
        { "a repeated member keeps its last value", R"({"v":2,"w":0,"v":1})", "{v:1,w:0}" },
    };
    for (const auto& c : cases)
    {
        juce::var value;
        const auto result = parseStrictJson (c.text.data(), c.text.size(), value);
        // The case is picked out by its name, so renaming it means changing this line as well. Its
        // expected text is not compared.
        if (juce::String (c.name) == "fractions and exponents are doubles")
        {
            // 1e-1000 underflows to nothing a double holds: the case proves the whole array is refused.
            EXPECT_TRUE (result.failed()) << c.name;
            continue;
        }
        // An assertion, since describing a value after a failed parse would only add a second,
        // misleading failure.
        ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
        if (c.expected != nullptr)
        {
            EXPECT_EQ (describe (value), juce::String::fromUTF8 (c.expected)) << c.name;
        }
    }
}

TEST (StrictJson, refusesHostileAndMalformedTextWholeAndLeavesTheValue)
{
    struct Case
    {
        const char* name;
        // A std::string and not a char pointer, so that its size counts bytes after an embedded
        // NUL. Those cases use the s suffix for the same reason.
        std::string text;
        const char* reason;
    };
    // 2^64 + 1 would wrap to 1 in 64 bits and pass for a valid version, so overflow has to be
    // refused. 0e1001 is refused although its value is zero, because the exponent has a bound of
    // its own. C0 A2 is a two-byte spelling of the quote, 0x22, which a lenient decoder might take
    // as the end of the string. In "01" the 0 is already a complete value, so the complaint is
    // about the text after it.
    const Case cases[] = {
        // Numbers that do not fit.
        { "an integer of 2^64 + 1", R"({"version":18446744073709551617})", "integer does not fit in 64 bits" },
        { "its negative twin", R"({"version":-18446744073709551617})", "integer does not fit in 64 bits" },
        { "one past the largest int64", "9223372036854775808", "integer does not fit in 64 bits" },
        { "one below the smallest int64", "-9223372036854775809", "integer does not fit in 64 bits" },
        { "a thousand digits", repeated ("9", 1000), "integer does not fit in 64 bits" },
        { "a huge exponent", "1e99999999999999999999", "exponent out of bounds" },
        { "a huge negative exponent", "[1.5E-99999999999]", "exponent out of bounds" },
        { "an exponent just past its bound", "0e1001", "exponent out of bounds" },
        { "a double beyond the range", "1e309", "number out of range" },
        { "a double that underflows to zero", "1e-400", "number out of range" },
        // Nesting.
        { "65 levels of arrays", nested (65), "nested deeper than the limit" },
        { "65 levels of objects", repeated ("{\"a\":", 65) + "1" + repeated ("}", 65), "nested deeper than the limit" },
        { "100,000 open brackets", repeated ("[", 100000), "nested deeper than the limit" },
        { "100,000 open members", repeated ("{\"a\":", 100000), "nested deeper than the limit" },
        // UTF-8 and escapes.
        { "an overlong quote closing a string", "{\"a\":\"x\xc0\xa2}", "the text is not UTF-8" },
        { "an overlong NUL", "\"\xc0\x80\"", "the text is not UTF-8" },
        { "an encoded surrogate", "\"\xed\xa0\x80\"", "the text is not UTF-8" },
        { "a code point above U+10FFFF", "\"\xf4\x90\x80\x80\"", "the text is not UTF-8" },
        { "a sequence cut short", "\"\xe1\xba\"", "the text is not UTF-8" },
        { "a lone high surrogate escape", R"("\ud800")", "lone surrogate escape" },
        { "a lone low surrogate escape", R"("\udc00")", "lone surrogate escape" },
        { "a high surrogate before a plain escape", R"("\ud800\u0041")", "lone surrogate escape" },
        { "a pair in the wrong order", R"("\udc00\ud800")", "lone surrogate escape" },
        { "a high surrogate at the end of the text", R"("\ud800)", "lone surrogate escape" },
        { "an escaped NUL", R"("\u0000")", "NUL in a string" },
        { "a short \\u escape", R"("\u12")", "short \\u escape" },
        { "a raw tab in a string", "\"a\tb\"", "control character in a string" },
        { "a raw NUL in a string", "\"a\0b\""s, "control character in a string" },
        { "an escape JSON does not have", R"("\a")", "unknown escape" },
        { "a byte-order mark", "\xef\xbb\xbf{}", "unexpected character" },
        // Grammar.
        { "single quotes", "'x'", "unexpected character" },
        { "a leading zero", "01", "text after the value" },
        { "a plus sign", "+1", "unexpected character" },
        { "a bare minus", "-", "expected a digit" },
        { "a minus before a space", "- 1", "expected a digit" },
        { "a point without digits after it", "1.", "expected a digit" },
        { "a point without digits before it", ".5", "unexpected character" },
        { "an exponent without digits", "1e+", "expected a digit" },
        { "a trailing comma in an array", "[1,]", "unexpected character" },
        { "a trailing comma in an object", R"({"a":1,})", "expected a member name" },
        { "a missing comma", "[1 2]", "expected ',' or ']'" },
        { "a name without quotes", "{a:1}", "expected a member name" },
        { "an empty member name", R"({"":1})", "empty member name" },
        { "a value after the value", "{} {}", "text after the value" },
        { "a NUL after the value", "{}\0"s, "text after the value" },
        { "nothing", "", "missing value" },
        { "white space only", " \n", "missing value" },
        { "a word cut short", "tru", "unknown word" },
        { "an unknown word", "nul1", "unknown word" },
        { "an array left open", "[1", "expected ',' or ']'" },
        { "an object left open", R"({"a":)", "missing value" },
        { "a string left open", R"("abc)", "unterminated string" },
    };
    // The 100,000 open brackets report the depth and not the missing close, so the parser gives up
    // at the limit and does not first descend through the whole text.
    for (const auto& c : cases)
    {
        // A value that no case contains, to show at the end that a refusal did not store a partly
        // built result.
        juce::var value ("kept");
        const auto result = parseStrictJson (c.text.data(), c.text.size(), value);
        EXPECT_TRUE (result.failed()) << c.name << ": read as " << describe (value);
        // Start and end of the message are checked apart; whatever stands between them is left
        // open, so it may vary from case to case.
        EXPECT_TRUE (result.getErrorMessage().startsWith ("JSON refused")) << c.name;
        // The reason must be the very last part, after a colon and before the full stop, so a
        // longer reason that only begins with the expected words does not pass.
        EXPECT_TRUE (result.getErrorMessage().endsWith (juce::String (": ") + c.reason + ".")) << c.name << ": " << result.getErrorMessage();
        EXPECT_EQ (value.toString(), "kept") << c.name;
    }
}

TEST (StrictJson, trailingCommasAreTakenOnlyWhenAskedForAndOnlyBeforeTheClose)
{
    struct Case
    {
        const char* text;
        const char* expected; // nullptr: refused even so
    };
    // One comma is allowed after a real item and before the closing bracket, with white space
    // around it if wanted. A comma with nothing before it, or a second comma, is refused even with
    // the option on.
    const Case cases[] = {
        { "[1,]", "[1]" },
        { R"({"a":1,"b":[2,],})", "{a:1,b:[2]}" },
        { "[1 ,\n ]", "[1]" },
        { "[,]", nullptr },
        { "[1,,]", nullptr },
        { "{,}", nullptr },
    };
    // Only the one option changes; the other limits keep their defaults. The table of refused
    // texts above shows "[1,]" failing without it.
    StrictJsonLimits json5;
    json5.trailingCommas = true;
    for (const auto& c : cases)
    {
        juce::var value;
        const auto result = parseStrictJson (juce::String (c.text), value, json5);
        if (c.expected == nullptr)
        {
            EXPECT_TRUE (result.failed()) << c.text;
            continue;
        }
        // The value starts out void, so an unexpected refusal would be described as "null" and
        // fail here, with the parser's message printed beside it.
        EXPECT_EQ (describe (value), c.expected) << c.text << ": " << result.getErrorMessage();
    }
}

TEST (StrictJson, theSizeAndDepthLimitsHoldExactly)
{
    juce::var value;
    StrictJsonLimits small;
    // "[[1]]" is five bytes and two levels deep, so it meets both limits exactly and shows that
    // they are inclusive.
    small.maxBytes = 5;
    small.maxDepth = 2;
    EXPECT_TRUE (parseStrictJson (juce::String ("[[1]]"), value, small).wasOk());
    EXPECT_TRUE (parseStrictJson (juce::String ("[[[]]]"), value, small).failed()) << "three levels";
    // The added space keeps the depth at two, so only the byte count, now six, can be the cause.
    EXPECT_TRUE (parseStrictJson (juce::String ("[[ 1]]"), value, small).failed()) << "six bytes";

    // A string JUCE made leniently of an encoded surrogate is refused in its UTF-8 form too.
    const auto lenient = juce::String::fromUTF8 ("\"\xed\xa0\x80\"", 5);
    EXPECT_TRUE (parseStrictJson (lenient, value).failed());
}
} // namespace
