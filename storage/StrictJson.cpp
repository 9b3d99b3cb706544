/*
 * Parses JSON text into a juce::var with a recursive descent over raw bytes. parseStrictJson
 * checks size and encoding, then a Reader moves one shared cursor, p, through the text. Its read
 * functions return false once something is refused, and fail has by then recorded the reason and
 * byte offset that read puts in the Result. Values are built in locals and handed outward as each
 * construct completes.
 */
#include "storage/StrictJson.h"

#include "storage/StateFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Implementation notes: the whole text passes the strict UTF-8 check before anything is
// read, so string bytes at or above 0x80 are copied as they stand and every juce::String
// made here is made of well-formed UTF-8. Recursion goes one level per array or object and
// stops at the depth limit, so hostile nesting costs an error, not the stack. Integers are
// accumulated in an unsigned magnitude that is checked before each step; other numbers are
// converted by std::from_chars, which does not depend on the locale, once their exponent is
// known to be in bounds.

namespace rvl
{
namespace
{
// Bounds the written exponent, not the value: 1e400 passes here and is refused later because it
// does not fit a double.
constexpr std::uint32_t maxExponent = 1000;

// Serves one parse. It copies neither the bytes nor the limits, so both must outlive it. A read
// function starts with p on the first byte of its construct and, on success, leaves p just past
// the last one; after a failure the whole read is abandoned.
class Reader
{
public:
    Reader (const std::uint8_t* data, std::size_t size, const StrictJsonLimits& l)
        : begin (data)
        , p (data)
        , end (data + size)
        , limits (l)
    {
    }

    juce::Result read (juce::var& value)
    {
        juce::var result;
        skipSpace();
        if (! readValue (result, 0))
            return failure();
        skipSpace();
        // One text holds one value, so "1 2" is refused at byte 2.
        if (p != end)
        {
            fail ("text after the value");
            return failure();
        }
        value = std::move (result);
        return juce::Result::ok();
    }

private:
    // Returns false so that a caller can refuse with a single return statement. The offset is
    // taken from p, so p must stand at the offending byte when this is called.
    bool fail (const char* why)
    {
        // The first reason wins, so the message names the innermost cause.
        if (reason == nullptr)
        {
            reason = why;
            offset = p - begin;
        }
        return false;
    }

    // Valid only after fail has run, since reason is null until then.
    juce::Result failure() const
    {
        return juce::Result::fail ("JSON refused at byte " + juce::String ((juce::int64)offset) + ": " + reason + ".");
    }

    bool atEnd() const noexcept { return p == end; }
    // Tests the end first, so callers can probe for a character without a bounds check, and the
    // bytes need no terminator.
    bool at (char c) const noexcept { return p != end && *p == (std::uint8_t)c; }
    static bool isDigit (std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

    void skipSpace() noexcept
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // depth is the number of arrays and objects already open around this value; a bracket passes
    // on one more.
    bool readValue (juce::var& value, int depth)
    {
        if (atEnd())
            return fail ("missing value");
        switch (*p)
        {
            case '{':
                return readObject (value, depth + 1);
            case '[':
                return readArray (value, depth + 1);
            case '"':
            {
                juce::String text;
                if (! readString (text))
                    return false;
                value = text;
                return true;
            }
            case 't':
                return readLiteral ("true", true, value);
            case 'f':
                return readLiteral ("false", false, value);
            case 'n':
                return readLiteral ("null", juce::var(), value);
            default:
                if (*p == '-' || isDigit (*p))
                    return readNumber (value);
                return fail ("unexpected character");
        }
    }

    bool readLiteral (const char* word, const juce::var& meaning, juce::var& value)
    {
        // Stops at the first byte that differs. What follows the word is left to the caller:
        // "truex" reads as true, then fails on the x.
        for (const char* w = word; *w != 0; ++w, ++p)
            if (! at (*w))
                return fail ("unknown word");
        value = meaning;
        return true;
    }

    /** Steps over the opening bracket; more is false for an empty array or object. */
    bool open (int depth, char close, bool& more)
    {
        // The outermost array or object has depth 1, so with a limit of 64 the 65th level is
        // refused, before any of its content is read.
        if (depth > limits.maxDepth)
            return fail ("nested deeper than the limit");
        ++p;
        skipSpace();
        more = ! at (close);
        if (! more)
            ++p;
        return true;
    }

    /** After a member or an item: more when a comma leads to another, else past the close. */
    bool next (char close, const char* expected, bool& more)
    {
        skipSpace();
        if (at (','))
        {
            ++p;
            skipSpace();
            // Without the leniency, "[1,]" sets more, and readValue then refuses the bracket. With
            // it, the close ends the array. "[,]" is refused either way, because open has already
            // promised an item.
            more = ! (limits.trailingCommas && at (close));
            if (! more)
                ++p;
            return true;
        }
        if (! at (close))
            return fail (expected);
        ++p;
        more = false;
        return true;
    }

    bool readObject (juce::var& value, int depth)
    {
        auto* object = new juce::DynamicObject();
        // The var takes a counted reference at once, so every early return below frees the object.
        juce::var result (object);
        bool more = false;
        if (! open (depth, '}', more))
            return false;
        while (more)
        {
            if (! at ('"'))
                return fail ("expected a member name");
            juce::String name;
            if (! readString (name))
                return false;
            // Refused before the juce::Identifier is made, which must not be empty.
            if (name.isEmpty())
                return fail ("empty member name");
            skipSpace();
            if (! at (':'))
                return fail ("expected ':'");
            ++p;
            skipSpace();
            juce::var member;
            // Passes depth unchanged, as readValue adds the level itself when the member is an
            // array or object.
            if (! readValue (member, depth))
                return false;
            // Setting a name again replaces its value: {"a":1,"a":2} leaves 2.
            object->setProperty (juce::Identifier (name), std::move (member));
            if (! next ('}', "expected ',' or '}'", more))
                return false;
        }
        value = std::move (result);
        return true;
    }

    bool readArray (juce::var& value, int depth)
    {
        juce::Array<juce::var> items;
        bool more = false;
        if (! open (depth, ']', more))
            return false;
        while (more)
        {
            juce::var item;
            if (! readValue (item, depth))
                return false;
            items.add (std::move (item));
            if (! next (']', "expected ',' or ']'", more))
                return false;
        }
        value = std::move (items);
        return true;
    }

    // Reads exactly four hex digits, high digit first: 00e9 gives 0xe9. On a bad digit p stays on
    // it for the error offset.
    bool readHex4 (std::uint32_t& unit)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++p)
        {
            if (atEnd())
                return fail ("short \\u escape");
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)*p);
            if (digit < 0)
                return fail ("short \\u escape");
            unit = (unit << 4) | (std::uint32_t)digit;
        }
        return true;
    }

    /** The code point of a \u escape (p after the "u"), a surrogate pair taken as one. */
    bool readUnicodeEscape (std::uint32_t& codePoint)
    {
        std::uint32_t high = 0;
        if (! readHex4 (high))
            return false;
        // A low surrogate is valid only as the second half of a pair, which is read further down.
        if (high >= 0xdc00 && high <= 0xdfff)
            return fail ("lone surrogate escape");
        if (high < 0xd800 || high > 0xdbff)
        {
            codePoint = high;
            return true;
        }
        // The order matters: at() proves there is a byte at p, and the next test that there is one
        // at p + 1, before p[1] is read.
        if (! at ('\\') || p + 1 == end || p[1] != 'u')
            return fail ("lone surrogate escape");
        p += 2;
        std::uint32_t low = 0;
        if (! readHex4 (low))
            return false;
        if (low < 0xdc00 || low > 0xdfff)
            return fail ("lone surrogate escape");
        // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
        codePoint = 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
        return true;
    }

    // Expects a code point up to 0x10ffff that is no surrogate, as readUnicodeEscape guarantees.
    // For example, 0xe9 becomes c3 a9.
    static void appendUtf8 (std::string& out, std::uint32_t c)
    {
        if (c < 0x80)
        {
            out += (char)c;
        }
        else if (c < 0x800)
        {
            out += (char)(0xc0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char)(0xe0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3f));
            out += (char)(0x80 | (c & 0x3f));
        }
        else
        {
            out += (char)(0xf0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3f));
            out += (char)(0x80 | ((c >> 6) & 0x3f));
            out += (char)(0x80 | (c & 0x3f));
        }
    }

    bool readEscape (std::string& out)
    {
        ++p; // the backslash
        if (atEnd())
            return fail ("unterminated string");
        const auto c = *p++;
        switch (c)
        {
            case '"':
            case '\\':
            case '/':
                out += (char)c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
            {
                std::uint32_t codePoint = 0;
                if (! readUnicodeEscape (codePoint))
                    return false;
                // A juce::String ends at NUL, so the escape would cut the text short. A raw NUL
                // byte is caught as a control character in readString.
                if (codePoint == 0)
                    return fail ("NUL in a string");
                appendUtf8 (out, codePoint);
                return true;
            }
            default:
                // Steps back so that the reported offset is that of the unknown character.
                --p;
                return fail ("unknown escape");
        }
    }

    bool readString (juce::String& text)
    {
        ++p; // the opening quote
        std::string bytes;
        for (;;)
        {
            // Copies each stretch of ordinary bytes in one piece, up to a quote, a backslash, a
            // control character or the end; the tests below tell which of them stopped it.
            const auto* run = p;
            while (p != end && *p != '"' && *p != '\\' && *p >= 0x20)
                ++p;
            bytes.append (reinterpret_cast<const char*> (run), (std::size_t) (p - run));
            if (atEnd())
                return fail ("unterminated string");
            if (*p == '"')
            {
                ++p;
                break;
            }
            if (*p < 0x20)
                return fail ("control character in a string");
            if (! readEscape (bytes))
                return false;
        }
        // The length fits an int because parseStrictJson bounds the input to that size and an
        // escape is always longer than the bytes it yields.
        text = juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
        return true;
    }

    bool readDigits()
    {
        if (atEnd() || ! isDigit (*p))
            return fail ("expected a digit");
        while (p != end && isDigit (*p))
            ++p;
        return true;
    }

    bool readNumber (juce::var& value)
    {
        const auto* start = p;
        const bool negative = at ('-');
        if (negative)
            ++p;
        const auto* digits = p;
        // A leading zero stands alone. In "01" the number ends after the 0, and the caller then
        // refuses the 1.
        if (at ('0'))
            ++p;
        else if (! readDigits())
            return false;
        const auto* digitsEnd = p;

        bool integral = true;
        if (at ('.'))
        {
            ++p;
            if (! readDigits())
                return false;
            integral = false;
        }
        if (at ('e') || at ('E'))
        {
            ++p;
            if (at ('+') || at ('-'))
                ++p;
            if (atEnd() || ! isDigit (*p))
                return fail ("expected a digit");
            std::uint32_t exponent = 0;
            for (; p != end && isDigit (*p); ++p)
            {
                exponent = exponent * 10 + (std::uint32_t) (*p - '0');
                // Checked after each digit, so exponent never exceeds 10009 and cannot wrap,
                // however many digits follow.
                if (exponent > maxExponent)
                    return fail ("exponent out of bounds");
            }
            // An exponent makes the value a double even when it is whole: 1e2 becomes 100.0, not
            // an int.
            integral = false;
        }

        if (integral)
            return integerValue (digits, digitsEnd, negative, value);

        double d = 0.0;
        // Converts from start, so the minus sign is included. The grammar has been checked by now,
        // and the conversion must end exactly at p.
        const auto converted = std::from_chars (reinterpret_cast<const char*> (start), reinterpret_cast<const char*> (p), d);
        if (converted.ec != std::errc() || converted.ptr != reinterpret_cast<const char*> (p) || ! std::isfinite (d))
            return fail ("number out of range");
        value = d;
        return true;
    }

    bool integerValue (const std::uint8_t* digits, const std::uint8_t* digitsEnd, bool negative, juce::var& value)
    {
        // The negative range reaches one further than the positive one.
        const std::uint64_t bound = negative ? (std::uint64_t)std::numeric_limits<std::int64_t>::max() + 1
                                             : (std::uint64_t)std::numeric_limits<std::int64_t>::max();
        std::uint64_t magnitude = 0;
        for (const auto* d = digits; d != digitsEnd; ++d)
        {
            const auto digit = (std::uint64_t) (*d - '0');
            // Asks whether magnitude * 10 + digit would pass the bound, without computing it.
            // After 922337203685477580, a final 7 fits; a final 8 fits only for a negative number.
            if (magnitude > (bound - digit) / 10)
            {
                // Moves p back to the digit that overflows, so the error offset points there.
                p = d;
                return fail ("integer does not fit in 64 bits");
            }
            magnitude = magnitude * 10 + digit;
        }
        // Negating in unsigned arithmetic lets the smallest 64-bit value through without signed
        // overflow. "-0" becomes the int 0.
        const auto number = negative ? (std::int64_t) (0 - magnitude) : (std::int64_t)magnitude;
        // 2147483647 is stored as an int, 2147483648 as an int64, so a reader of the var must
        // expect both types.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            value = (int)number;
        else
            value = (juce::int64)number;
        return true;
    }

    // Kept only to turn p into a byte offset for the error.
    const std::uint8_t* begin;
    const std::uint8_t* p;
    const std::uint8_t* end;
    const StrictJsonLimits& limits;
    // Points to a string literal; null means nothing has been refused yet.
    const char* reason = nullptr;
    std::ptrdiff_t offset = 0;
};
} // namespace

juce::Result parseStrictJson (const void* utf8, std::size_t numBytes, juce::var& value, const StrictJsonLimits& limits)
{
    // The second bound holds whatever limit the caller sets, because juce::String lengths are
    // ints.
    if (numBytes > limits.maxBytes || numBytes > (std::size_t)std::numeric_limits<int>::max())
        return juce::Result::fail ("JSON refused: the text is larger than its limit.");
    // Empty input skips this check and is refused by the Reader as a missing value at byte 0.
    if (numBytes > 0 && ! isStrictUtf8 (utf8, numBytes))
        return juce::Result::fail ("JSON refused: the text is not UTF-8.");
    const auto* bytes = static_cast<const std::uint8_t*> (utf8);
    return Reader (bytes, numBytes, limits).read (value);
}

juce::Result parseStrictJson (const juce::String& text, juce::var& value, const StrictJsonLimits& limits)
{
    // The pointer belongs to text, which outlives the call. Error offsets count UTF-8 bytes, not
    // characters of the string.
    const auto* utf8 = text.toRawUTF8();
    return parseStrictJson (utf8, text.getNumBytesAsUTF8(), value, limits);
}
} // namespace rvl
