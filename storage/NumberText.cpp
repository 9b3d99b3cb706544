/*  Implementation notes

    The framework's number readers accumulate exponents and digits in plain ints, which
    overflows (undefined behaviour) on texts such as "0.0e999999932944775". Here the text is
    checked against the grammar first, bounded in length, and only then converted with
    std::from_chars, which is locale-independent and reports a range error instead.
*/

#include "storage/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace rvl
{
namespace
{
constexpr int maxNumberChars = 64;

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

/** Copies the text into buffer when it is plain ASCII of at most maxNumberChars. */
bool copyAscii (const juce::String& text, char (&buffer)[maxNumberChars + 1], size_t& length)
{
    const auto* raw = text.toRawUTF8();
    length = 0;
    for (; raw[length] != 0; ++length)
    {
        if (length == (size_t)maxNumberChars || (unsigned char)raw[length] >= 0x80)
            return false;
        buffer[length] = raw[length];
    }
    buffer[length] = 0;
    return length > 0;
}
} // namespace

std::optional<double> parseNumberText (const juce::String& text)
{
    char buffer[maxNumberChars + 1] {};
    size_t length = 0;
    if (! copyAscii (text, buffer, length))
        return std::nullopt;

    size_t i = 0;
    const bool negative = buffer[i] == '-';
    if (buffer[i] == '-' || buffer[i] == '+')
        ++i;
    const auto numberStart = i;
    size_t digits = 0;
    for (; isDigit (buffer[i]); ++i)
        ++digits;
    if (buffer[i] == '.')
        for (++i; isDigit (buffer[i]); ++i)
            ++digits;
    if (digits == 0)
        return std::nullopt;

    bool negativeExponent = false;
    if (buffer[i] == 'e' || buffer[i] == 'E')
    {
        ++i;
        negativeExponent = buffer[i] == '-';
        if (buffer[i] == '-' || buffer[i] == '+')
            ++i;
        if (! isDigit (buffer[i]))
            return std::nullopt;
        while (isDigit (buffer[i]))
            ++i;
    }
    if (i != length)
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars (buffer + numberStart, buffer + length, value, std::chars_format::general);
    if (end != buffer + length)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
    {
        // 64 characters cannot leave the range without an exponent pointing the same way.
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (error != std::errc())
    {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> parseIntegerText (const juce::String& text)
{
    char buffer[maxNumberChars + 1] {};
    size_t length = 0;
    if (! copyAscii (text, buffer, length))
        return std::nullopt;

    // from_chars takes a minus sign but no plus sign.
    const char* first = buffer[0] == '+' ? buffer + 1 : buffer;
    const size_t start = (size_t)(first - buffer) + (buffer[0] == '-' ? 1 : 0);
    if (length == start || length - start > 19)
        return std::nullopt;
    for (size_t i = start; i < length; ++i)
        if (! isDigit (buffer[i]))
            return std::nullopt;

    std::int64_t value = 0;
    const auto [end, error] = std::from_chars (first, buffer + length, value, 10);
    if (error != std::errc() || end != buffer + length)
        return std::nullopt;
    return value;
}

double readNumberAttribute (const juce::XmlElement& element, const juce::Identifier& name, double fallback)
{
    return parseNumberText (element.getStringAttribute (name)).value_or (fallback);
}

std::int64_t readInt64Attribute (const juce::XmlElement& element, const juce::Identifier& name, std::int64_t fallback)
{
    return parseIntegerText (element.getStringAttribute (name)).value_or (fallback);
}

int readIntAttribute (const juce::XmlElement& element, const juce::Identifier& name, int fallback)
{
    const auto value = parseIntegerText (element.getStringAttribute (name));
    if (! value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return fallback;
    return (int)*value;
}
} // namespace rvl
