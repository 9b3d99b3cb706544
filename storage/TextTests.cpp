/*
 * Tests and makes the small texts that preset documents and file names rely on: ids, numbers and
 * attribute sets. Both id makers draw 16 bytes through fillRandom and spell them with hexOf. The
 * two parsers check the length first, then build the value digit by digit in a local, so a refused
 * text leaves the caller's variable untouched.
 */
#include "storage/TextTests.h"

#include <random>

namespace rvl
{
namespace
{
int hexValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A') + 10;
    return -1;
}

void fillRandom (std::uint8_t* bytes, size_t count)
{
    // random_device reads the kernel's generator; identities must not repeat across
    // processes started in the same millisecond.
    thread_local std::random_device device;
    for (size_t i = 0; i < count; i += 4)
    {
        const auto word = device();
        // One 32-bit word yields four bytes, lowest first, so 16 bytes take four draws. The test
        // on i + k cuts the last word short when count is not a multiple of 4.
        for (size_t k = 0; k < 4 && i + k < count; ++k)
            bytes[i + k] = (std::uint8_t) (word >> (8 * k));
    }
}

juce::String hexOf (const std::uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    juce::String text;
    text.preallocateBytes (count * 2 + 1);
    for (size_t i = 0; i < count; ++i)
    {
        text += (juce::juce_wchar)digits[bytes[i] >> 4];
        text += (juce::juce_wchar)digits[bytes[i] & 15];
    }
    return text;
}
} // namespace

bool isValidUuidText (const juce::String& text)
{
    // The nil UUID has a valid shape, so it needs its own test. Upper case is refused below, which
    // lets ids be compared as plain text.
    if (text.length() != 36 || text == "00000000-0000-0000-0000-000000000000")
        return false;

    auto p = text.getCharPointer();
    for (int i = 0; i < 36; ++i)
    {
        const auto c = p.getAndAdvance();
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        {
            return false;
        }
    }
    return true;
}

juce::String makeRandomUuidText()
{
    std::uint8_t bytes[16];
    fillRandom (bytes, sizeof (bytes));
    // Sets the version to 4 and the variant bits to binary 10: 0xff becomes 0x4f in byte 6 and
    // 0xbf in byte 8. These fixed bits also mean that the nil UUID can never come out.
    bytes[6] = (std::uint8_t) ((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (std::uint8_t) ((bytes[8] & 0x3f) | 0x80);
    const auto hex = hexOf (bytes, sizeof (bytes));
    return hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
           + hex.substring (16, 20) + "-" + hex.substring (20);
}

juce::String makeRandomHexId()
{
    std::uint8_t bytes[16];
    fillRandom (bytes, sizeof (bytes));
    return hexOf (bytes, sizeof (bytes));
}

bool parseDecimalU64 (const juce::String& text, std::uint64_t& value)
{
    const auto length = text.length();
    if (length < 1 || length > 19)
        return false;

    constexpr std::uint64_t maximum = 9223372036854775807ull;
    std::uint64_t result = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < '0' || c > '9')
            return false;
        const auto digit = (std::uint64_t) (c - '0');
        // Tests before multiplying, so result cannot pass the maximum. After 922337203685477580 a
        // 7 is accepted, as the bound is that same number, but an 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (result > (maximum - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool parseHexU64 (const juce::String& text, std::uint64_t& value)
{
    const auto length = text.length();
    if (length < 1 || length > 16)
        return false;

    std::uint64_t result = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto digit = hexValue (p.getAndAdvance());
        if (digit < 0)
            return false;
        // Sixteen digits of four bits fill the word exactly, so the length limit is what keeps
        // this shift from losing bits. "1F" gives 1, then 16 + 15 = 31.
        result = (result << 4) | (std::uint64_t)digit;
    }
    value = result;
    return true;
}

juce::String toHexWord (std::uint64_t value)
{
    return juce::String::toHexString ((juce::int64)value);
}

bool hasExactAttributes (const juce::XmlElement& element, const juce::StringArray& names)
{
    if (element.getNumAttributes() != names.size())
        return false;
    for (const auto& name : names)
        if (! element.hasAttribute (name))
            return false;
    // A name listed twice with one attribute missing would pass the two tests above.
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.contains (element.getAttributeName (i), false))
            return false;
    return true;
}

bool hasNoChildElements (const juce::XmlElement& element)
{
    return element.getFirstChildElement() == nullptr;
}
} // namespace rvl
