/*
 * Decodes legacy memory-block text in stages: nesting, declared size, character count, alphabet
 * and last-character bits are all checked before the framework decodes anything. The result is
 * then encoded again and compared with the input, and it reaches the caller by a swap only after
 * that last check.
 */
#include "storage/LegacyStateBlock.h"

namespace rvl
{
namespace
{
const char* const legacyAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

int legacyValue (juce::juce_wchar c) noexcept
{
    for (int i = 0; i < 64; ++i)
        if ((juce::juce_wchar)legacyAlphabet[i] == c)
            return i;
    return -1;
}

bool readDeclaredSize (const juce::String& digits, std::uint64_t& size) noexcept
{
    const auto length = digits.length();
    if (length < 1 || length > 19 || (length > 1 && digits[0] == '0'))
        return false;

    std::uint64_t value = 0;
    for (auto p = digits.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < '0' || c > '9')
            return false;
        const auto digit = (std::uint64_t) (c - '0');
        // Tests before multiplying, so value stays within the signed 64-bit range: after
        // 922337203685477580 a final 7 passes and a final 8 is refused.
        if (value > (9223372036854775807ull - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}
} // namespace

juce::Result readLegacyStateBlock (const juce::XmlElement& element, std::uint64_t sizeLimit, juce::MemoryBlock& block)
{
    const auto failure = juce::Result::fail ("Invalid/truncated/oversized legacy state");

    // getAllSubText would join in the text of nested elements, so these are refused first.
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement())
            return failure;

    const auto text = element.getAllSubText();
    const auto dot = text.indexOfChar ('.');
    if (dot < 0)
        return failure;

    std::uint64_t size = 0;
    if (! readDeclaredSize (text.substring (0, dot), size) || size > sizeLimit || size > 2147483647ull)
        return failure;

    const auto encoded = text.substring (dot + 1);
    // Six bits per character, rounded up: 1 byte needs 2 characters, 3 bytes need 4.
    const auto expectedChars = (size * 8 + 5) / 6;
    if ((std::uint64_t)encoded.length() != expectedChars)
        return failure;

    int lastValue = 0;
    for (auto p = encoded.getCharPointer(); ! p.isEmpty();)
    {
        lastValue = legacyValue (p.getAndAdvance());
        if (lastValue < 0)
            return failure;
    }
    // The data bits left for the last character: 1 byte leaves 2, so that character's value must
    // be below 4. Zero means the last character is full.
    const auto spareBits = (int)((size * 8) % 6);
    if (spareBits != 0 && lastValue >= (1 << spareBits))
        return failure;

    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (text) || (std::uint64_t)decoded.getSize() != size)
        return failure;
    if (decoded.toBase64Encoding() != text)
        return failure;

    block.swapWith (decoded);
    return juce::Result::ok();
}
} // namespace rvl
