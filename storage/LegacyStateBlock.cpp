#include "storage/LegacyStateBlock.h"

#include <cstring>

namespace rvl
{
namespace
{
constexpr const char* legacyAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// A table rather than a search: project files carry megabytes of this text. Bytes of
// multi-byte characters map to -1 like any other character outside the alphabet.
struct LegacyAlphabetTable
{
    signed char values[256];

    constexpr LegacyAlphabetTable()
        : values()
    {
        for (auto& v : values)
            v = -1;
        for (int i = 0; legacyAlphabet[i] != 0; ++i)
            values[(unsigned char)legacyAlphabet[i]] = (signed char)i;
    }
};

constexpr LegacyAlphabetTable legacyTable;

bool readDeclaredSize (const char* digits, const char* end, std::uint64_t& size) noexcept
{
    const auto length = end - digits;
    if (length < 1 || length > 19 || (length > 1 && digits[0] == '0'))
        return false;

    std::uint64_t value = 0;
    for (auto* p = digits; p != end; ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            return false;
        const auto digit = (std::uint64_t) (c - '0');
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

    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement())
            return failure;

    // Decoded here in one pass over the bytes. With the size, the length, the alphabet and
    // the spare bits checked, the framework's encoder would write exactly this text, so no
    // second encoding is needed to compare.
    const auto text = element.getAllSubText();
    const auto* const start = text.toRawUTF8();
    const auto* const dot = std::strchr (start, '.');
    if (dot == nullptr)
        return failure;

    std::uint64_t size = 0;
    if (! readDeclaredSize (start, dot, size) || size > sizeLimit || size > 2147483647ull)
        return failure;

    const auto* const encoded = dot + 1;
    const auto encodedChars = std::strlen (encoded);
    const auto expectedChars = (size * 8 + 5) / 6;
    if ((std::uint64_t)encodedChars != expectedChars)
        return failure;

    juce::MemoryBlock decoded ((size_t)size, true);
    auto* const out = static_cast<std::uint8_t*> (decoded.getData());
    size_t written = 0;
    std::uint32_t bits = 0;
    int numBits = 0;
    int lastValue = 0;
    for (size_t i = 0; i < encodedChars; ++i)
    {
        lastValue = legacyTable.values[(unsigned char)encoded[i]];
        if (lastValue < 0)
            return failure;
        // Bits fill each byte from its lowest, as MemoryBlock::setBitRange does.
        bits |= (std::uint32_t)lastValue << numBits;
        numBits += 6;
        if (numBits >= 8)
        {
            out[written++] = (std::uint8_t) (bits & 0xff);
            bits >>= 8;
            numBits -= 8;
        }
    }
    const auto spareBits = (int)((size * 8) % 6);
    if (spareBits != 0 && lastValue >= (1 << spareBits))
        return failure;

    block.swapWith (decoded);
    return juce::Result::ok();
}
} // namespace rvl
